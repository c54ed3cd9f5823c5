/*
 * Carries the app's requests to the browser page through inline JavaScript, mostly calls on
 * NubikPage, with structured data sent as JSON text. Answers that come later are parked in
 * members: a picked photo waits in picked_ until poll() delivers it, and an alert moves from
 * waiting_ to open_ in showPendingAlert() and leaves in answerAlert(). Reminders go to the page at
 * once, while notes_ keeps a copy for the pending list. wallClock() times the reminders and stamps
 * saved pictures, so a scripted run affects both.
 */
#include "platform/web/web_platform.h"

#include <emscripten.h>

#include <cstring>

#include "engine/script.h"
#include "engine/files.h"
#include "engine/utc.h"
#include "engine/viewport.h"

namespace nb {

// The match is case-sensitive, and an agent that matches nothing, even an empty one, gives "web".
// A Macintosh with 0 or 1 touch points also stays "web".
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
  d.pixelsPerPoint = cfg_.pixelsPerPoint;
  d.safeTop = cfg_.safeTop;
  d.safeRight = cfg_.safeRight;
  d.safeBottom = cfg_.safeBottom;
  d.safeLeft = cfg_.safeLeft;
  // Needs the platform name and pixel size, so it comes after they are filled in.
  d.isTall = isTallScreen(d.platformName, d.pixelWidth, d.pixelHeight);
  return d;
}

double WebPlatform::wallClock() const {
  // A scripted clock moves only through advance() and setWall(), and clockOffset has no part in
  // it.
  if (cfg_.scripted) return wall_;
  return EM_ASM_DOUBLE({ return Date.now(); }) / 1000.0 + cfg_.clockOffset;
}

std::string WebPlatform::setting(const std::string& key) const {
  const std::string& u = cfg_.appUrl;
  bool web = u.compare(0, 8, "https://") == 0 || u.compare(0, 7, "http://") == 0;
  if (web && (key == "iosStoreLink" || key == "androidStoreLink")) return u;
  return "";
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
  if (picked_ && pickDone_) {
    auto done = std::move(pickDone_);
    // Cleared before the call because done may itself call pickPhoto(), which would take a
    // leftover callback for an open picker and answer it "".
    pickDone_ = nullptr;
    std::string path = std::move(*picked_);
    picked_.reset();
    done(path);
  }
  double now = wallClock();
  for (size_t i = 0; i < notes_.size();) {
    // Erasing slides the next reminder into place i, so i moves on only when nothing was removed.
    // One due exactly now goes too.
    if (notes_[i].at <= now) notes_.erase(notes_.begin() + long(i));
    else ++i;
  }
}

bool WebPlatform::hasCamera() const { return EM_ASM_INT({ return NubikPage.hasCamera() ? 1 : 0; }) != 0; }

void WebPlatform::pickPhoto(PhotoSource src, std::function<void(std::string)> done) {
  // A picker still open is answered "nothing" first: one request at a time.
  if (pickDone_) {
    auto old = std::move(pickDone_);
    pickDone_ = nullptr;
    old("");
  }
  pickDone_ = std::move(done);
  picked_.reset();
  // A new number for each request lets photoPicked() tell a late answer to an earlier picker from
  // the current one.
  ++pickToken_;
  std::string path = pickedPhotoPath();
  EM_ASM({ NubikPage.pickPhoto($0, $1, UTF8ToString($2)); }, src == PhotoSource::Camera ? 1 : 0, pickToken_,
         path.c_str());
}

void WebPlatform::photoPicked(int token, bool got) {
  if (token != pickToken_ || !pickDone_) return;  // an answer to a picker given up
  // An empty string still counts as an answer, "nothing chosen"; an empty optional means none has
  // come yet. The callback waits for poll().
  picked_ = got ? pickedPhotoPath() : std::string();
}

bool WebPlatform::saveToPhotoLibrary(const std::string& jpegPath) {
  // The page copies the bytes at once: the caller may remove the file.
  std::string stamp = isoUtc(wallClock());
  // Colons are not allowed in file names on some systems: 12:30:05 becomes 12-30-05.
  for (char& c : stamp)
    if (c == ':') c = '-';
  std::string name = "nubik-" + stamp + ".jpg";
  int ok = EM_ASM_INT({ return NubikPage.savePicture(UTF8ToString($0), UTF8ToString($1)) ? 1 : 0; }, jpegPath.c_str(),
                      name.c_str());
  if (!ok) print("photo library: cannot read " + jpegPath);
  return ok != 0;
}

void WebPlatform::showMail(const MailRequest& m) {
  nlohmann::json att = nlohmann::json::array();
  // Attachments travel as paths and types, without their bytes.
  for (const MailAttachment& a : m.attachments) att.push_back({{"path", a.path}, {"type", a.type}});
  nlohmann::json j = {{"to", m.to}, {"subject", m.subject}, {"body", m.body}, {"html", m.isBodyHtml}, {"attachments", att}};
  std::string line = "mail: \"" + m.subject + "\"";
  for (auto& a : m.attachments) line += " + " + a.path + " (" + a.type + ")";
  print(line);
  std::string s = j.dump();
  EM_ASM({ NubikPage.sendMail(JSON.parse(UTF8ToString($0))); }, s.c_str());
}

void WebPlatform::showAlert(AlertRequest req) {
  if (req.buttons.empty()) req.buttons.push_back("OK");
  waiting_ = std::move(req);
}

void WebPlatform::showPendingAlert() {
  if (!waiting_ || open_) return;
  open_ = std::move(waiting_);
  // A moved-from optional still holds a value, so without this reset the same alert would be shown
  // again.
  waiting_.reset();
  nlohmann::json j = {{"title", open_->title}, {"message", open_->message}, {"buttons", open_->buttons}};
  std::string s = j.dump();
  EM_ASM({ NubikPage.showAlert(JSON.parse(UTF8ToString($0))); }, s.c_str());
}

void WebPlatform::answerAlert(int n) {
  if (!open_) return;
  AlertRequest a = std::move(*open_);
  // Closed before onButton runs, so the handler sees no alert open.
  open_.reset();
  int count = int(a.buttons.size());
  if (n < 1 || n > count) n = 0;  // closed without a button
  if (a.onButton) a.onButton(n);
}

bool WebPlatform::pressAlert(int n, std::string& why) {
  // The nb:: is needed: inside the class the plain name finds this member and hides the free
  // function.
  return nb::pressAlert(open_, n, why);
}

namespace {

// A sound file the page holds, read through NubikPage.sound.
class PageSound final : public Decoder {
 public:
  PageSound(int id) : id_(id) {
    rate_ = EM_ASM_INT({ return NubikPage.sound.rate($0); }, id_);
    chans_ = EM_ASM_INT({ return NubikPage.sound.channels($0); }, id_);
    // Fetched as a double, which holds whole counts beyond the 32-bit range of EM_ASM_INT.
    frames_ = EM_ASM_DOUBLE({ return NubikPage.sound.frames($0); }, id_);
  }
  // The object owns the page's id and gives it back here.
  ~PageSound() override { EM_ASM({ NubikPage.sound.close($0); }, id_); }
  int rate() const override { return rate_; }
  int channels() const override { return chans_; }
  int64_t frames() const override { return frames_; }
  int read(float* out, int frames) override {
    // HEAPF32 is indexed in floats, so the byte address is divided by 4: 4096 becomes 1024.
    return EM_ASM_INT({ return NubikPage.sound.read($0, HEAPF32, $1 >> 2, $2); }, id_, out, frames);
  }
  bool rewind() override { return EM_ASM_INT({ return NubikPage.sound.rewind($0); }, id_) != 0; }

 private:
  int id_, rate_ = 44100, chans_ = 1;
  int64_t frames_ = -1;
};

}  // namespace

std::unique_ptr<Decoder> WebPlatform::openSound(const std::string& path, std::string& err) {
  std::string root = cfg_.assets + "/";
  // A path outside the assets or not an MP3 returns null with err untouched; a failed open below
  // also fills err.
  if (path.compare(0, root.size(), root) != 0 || !endsWithNoCase(path, ".mp3")) return nullptr;
  std::string rel = path.substr(root.size());
  int id = EM_ASM_INT({ return NubikPage.sound.open(UTF8ToString($0)); }, rel.c_str());
  if (id > 0) return std::make_unique<PageSound>(id);
  char why[256] = {};
  EM_ASM({ stringToUTF8(NubikPage.sound.why() || 'not in memory', $0, $1); }, why, int(sizeof why));
  err = why;
  return nullptr;
}

bool WebPlatform::sceneReady(const std::string& scene) {
  return EM_ASM_INT({ return NubikPage.sceneReady(UTF8ToString($0)) ? 1 : 0; }, scene.c_str()) != 0;
}

bool WebPlatform::pictureSize(const std::string& path, int& width, int& height) {
  // The slash is part of the comparison, so with "/assets" a path in "/assets2" is refused.
  if (path.compare(0, cfg_.assets.size() + 1, cfg_.assets + "/") != 0) return false;
  int wh[2] = {0, 0};
  int got = EM_ASM_INT({
    const s = NubikPage.pictureSize(UTF8ToString($0));
    if (!s) return 0;
    HEAP32[$1 >> 2] = s[0];
    HEAP32[($1 >> 2) + 1] = s[1];
    return 1;
  }, path.c_str(), wh);
  if (!got) return false;
  width = wh[0], height = wh[1];
  return true;
}

bool WebPlatform::picturePixels(const std::string& path, int width, int height, std::vector<uint8_t>& out) {
  if (width <= 0 || height <= 0) return false;
  // Sized before the call because the page writes straight into this memory, 4 bytes a pixel: 2 x
  // 3 takes 24.
  out.assign(size_t(width) * size_t(height) * 4, 0);
  int ok = EM_ASM_INT({
    return NubikPage.picturePixels(UTF8ToString($0), $1, $2, HEAPU8.subarray($3, $3 + $1 * $2 * 4)) ? 1 : 0;
  }, path.c_str(), width, height, out.data());
  if (!ok) {
    // Swapping with an empty vector frees the memory, which clear() would keep.
    std::vector<uint8_t>().swap(out);
    return false;
  }
  // Takes a count of pixels, not bytes.
  premultiply(out.data(), size_t(width) * size_t(height));
  return true;
}

}  // namespace nb
