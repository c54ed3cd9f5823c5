#include "platform/web/web_platform.h"

#include <emscripten.h>

#include "core/device.h"
#include "engine/utc.h"

namespace nb {

std::string platformFromUserAgent(const std::string& ua, int maxTouchPoints) {
  auto has = [&ua](const char* s) { return ua.find(s) != std::string::npos; };
  if (has("Android")) return "android";
  if (has("iPhone") || has("iPad") || has("iPod")) return "ios";
  if (has("Macintosh") && maxTouchPoints > 1) return "ios";  // an iPad asking for desktop pages
  return "web";
}

DeviceInfo WebPlatform::device() const {
  DeviceInfo d;
  d.platformName = platformFromUserAgent(cfg_.userAgent, cfg_.maxTouchPoints);
  d.isSimulator = false;
  d.isAndroid = d.platformName == "android";
  d.pixelWidth = cfg_.pixelWidth;
  d.pixelHeight = cfg_.pixelHeight;
  d.isTall = isTallScreen(d.platformName, d.pixelWidth, d.pixelHeight);
  return d;
}

double WebPlatform::wallClock() const {
  if (cfg_.scripted) return wall_;
  return EM_ASM_DOUBLE({ return Date.now(); }) / 1000.0 + cfg_.clockOffset;
}

void WebPlatform::print(const std::string& line) {
  EM_ASM({ console.log(UTF8ToString($0)); }, line.c_str());
}

void WebPlatform::scheduleNotification(const Notification& n) {
  notes_.push_back(n);
  // The page gets the delay from now on the browser's own clock.
  double delay = n.at - wallClock();
  nlohmann::json j = {{"delay", delay}, {"alert", n.alert}, {"badge", n.badge}, {"sound", n.sound}, {"data", n.data}};
  std::string s = j.dump();
  EM_ASM({ NubikPage.schedule(JSON.parse(UTF8ToString($0))); }, s.c_str());
}

void WebPlatform::cancelAllNotifications() {
  notes_.clear();
  EM_ASM({ NubikPage.cancelReminders(); });
}

void WebPlatform::poll() {
  double now = wallClock();
  for (size_t i = 0; i < notes_.size();) {
    if (notes_[i].at <= now) notes_.erase(notes_.begin() + long(i));
    else ++i;
  }
}

void WebPlatform::showAlert(AlertRequest req) {
  if (req.buttons.empty()) req.buttons.push_back("OK");
  waiting_ = std::move(req);
}

void WebPlatform::showPendingAlert() {
  if (!waiting_ || open_) return;
  open_ = std::move(waiting_);
  waiting_.reset();
  nlohmann::json j = {{"title", open_->title}, {"message", open_->message}, {"buttons", open_->buttons}};
  std::string s = j.dump();
  EM_ASM({ NubikPage.showAlert(JSON.parse(UTF8ToString($0))); }, s.c_str());
}

void WebPlatform::answerAlert(int n) {
  if (!open_) return;
  AlertRequest a = std::move(*open_);
  open_.reset();
  int count = int(a.buttons.size());
  if (n < 1 || n > count) n = count;  // closed: as the last button
  if (a.onButton) a.onButton(n);
}

}  // namespace nb
