/*
 * Stands in for a device by recording what the app asks for in public lists and answering from the
 * configuration and from fields a script can set. A photo request calls back before it returns,
 * while an alert waits in a single slot for pressAlert. Clock moves go through setWall, which also
 * turns due reminders into delivered ones. Saving a photo writes a real copy under the documents
 * folder and records the attempt whether or not it worked.
 */
#include "platform/headless/headless.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <system_error>

#include "engine/files.h"
#include "engine/render/picture.h"
#include "engine/script.h"
#include "engine/viewport.h"

namespace nb {

void shareOneHeap() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 1);
#endif
}

// wall_ reads cfg_ because c has been moved from by then; this relies on cfg_ being declared
// before wall_.
HeadlessPlatform::HeadlessPlatform(HeadlessConfig c) : cfg_(std::move(c)), wall_(cfg_.epoch) {}

DeviceInfo HeadlessPlatform::device() const {
  DeviceInfo d;
  d.platformName = cfg_.platform;
  d.isSimulator = cfg_.platform == "simulator";
  d.isAndroid = cfg_.platform == "android";
  d.pixelWidth = cfg_.screenW;
  d.pixelHeight = cfg_.screenH;
  d.pixelsPerPoint = cfg_.pixelsPerPoint;
  d.isTall = cfg_.tall ? *cfg_.tall : isTallScreen(cfg_.platform, cfg_.screenW, cfg_.screenH);
  return d;
}

void HeadlessPlatform::setWall(double epoch) {
  wall_ = epoch;
  std::vector<Notification> due, left;
  // The split keeps scheduling order in both lists, and the stable sort keeps it among equal
  // times. With the clock set to 100, reminders at 90, 50 and 120 deliver 50, then 90, and leave
  // 120 pending. Setting the clock back later does not make delivered ones pending again.
  for (Notification& n : notifications) (n.at <= wall_ ? due : left).push_back(std::move(n));
  std::stable_sort(due.begin(), due.end(), [](const Notification& a, const Notification& b) { return a.at < b.at; });
  notifications = std::move(left);
  for (Notification& n : due) delivered.push_back(std::move(n));
}

void HeadlessPlatform::print(const std::string& line) {
  if (cfg_.echo) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
}

void HeadlessPlatform::showAlert(AlertRequest req) {
  alertsShown.push_back(req);
  // A new alert replaces one still on screen; alertsShown keeps both.
  alert = std::move(req);
}

bool HeadlessPlatform::pressAlert(int n, std::string& why) {
  return nb::pressAlert(alert, n, why);
}

void HeadlessPlatform::pickPhoto(PhotoSource src, std::function<void(std::string)> done) {
  photoRequests.push_back(src == PhotoSource::Camera ? "camera" : "library");
  const std::string& pic = src == PhotoSource::Camera ? cameraPicture : libraryPicture;
  if (done) done(src == PhotoSource::Camera && !cameraPresent ? "" : pic);
}

static long long fileSize(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : (long long)n;
}

void HeadlessPlatform::showMail(const MailRequest& m) {
  SentMail s{m, {}};
  for (auto& a : m.attachments) s.sizes.push_back(fileSize(a.path));
  mails.push_back(std::move(s));
}

bool HeadlessPlatform::saveToPhotoLibrary(const std::string& path) {
  namespace fs = std::filesystem;
  PhotoWrite w;
  w.from = path;
  w.size = fileSize(path);
  std::error_code ec;
  std::string dir = cfg_.docs + "/photo-library";
  fs::create_directories(dir, ec);
  // The number counts attempts, failed ones included: after one failed save the next file is
  // card-2.jpg.
  w.kept = dir + "/card-" + std::to_string(photoWrites.size() + 1) + ".jpg";
  // Whole or not at all, and never through a link at the kept name.
  std::string bytes, why;
  bool ok = readRegularFile(path, size_t(64) << 20, bytes, why) == FileRead::Ok;
  if (ok) why = writeFileReplacing(w.kept, bytes);
  ok = ok && why.empty();
  if (!ok) print("photo library: " + w.kept + " not saved (" + why + ")");
  if (ok) {
    PictureLimits lim;
    lim.maxWidth = lim.maxHeight = 1 << 15;
    std::string why;
    // A copy that cannot be decoded still counts as saved; its width and height stay 0.
    if (TextureRef t = loadOutsidePicture(w.kept, lim, why)) w.width = t->width, w.height = t->height;
  } else {
    w.kept.clear();
  }
  photoWrites.push_back(std::move(w));
  return ok;
}

} // namespace nb
