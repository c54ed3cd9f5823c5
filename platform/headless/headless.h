// The headless backend: a virtual device with a settable wall clock and fake
// camera, photo library, mail form, alerts and notifications that record
// what the app asked of them.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform.h"

namespace nb {

struct HeadlessConfig {
  std::string docs = ".";         // documents folder
  std::string assets = "assets";  // asset tree
  int screenW = 768, screenH = 1024; // device pixels
  std::optional<bool> tall;       // overrides the device's own rule
  float pixelsPerPoint = 1;       // device pixels per CSS pixel
  std::string platform = "simulator"; // ios, android, simulator or other
  double epoch = 1767225600;      // wall clock at launch, seconds (2026-01-01T00:00:00Z)
  bool echo = true;               // print console lines to standard output
};

// For the process that runs the headless app: one heap for every thread.
// The threads that decode pictures and sounds at start-up would otherwise
// each get a heap of their own, whose freed blocks stay resident for good.
void shareOneHeap();

class HeadlessPlatform : public Platform {
public:
  explicit HeadlessPlatform(HeadlessConfig c);

  DeviceInfo device() const override;
  double wallClock() const override { return wall_; }
  std::string documentsDir() const override { return cfg_.docs; }
  std::string assetsDir() const override { return cfg_.assets; }
  void print(const std::string& line) override;
  void setStatusBarHidden(bool h) override { statusBarHidden = h; }

  void scheduleNotification(const Notification& n) override { notifications.push_back(n); }
  void cancelAllNotifications() override { notifications.clear(); }
  std::vector<Notification> pendingNotifications() const override { return notifications; }

  void showAlert(AlertRequest req) override;
  bool hasCamera() const override { return cameraPresent; }
  void pickPhoto(PhotoSource src, std::function<void(std::string)> done) override;
  bool saveToPhotoLibrary(const std::string& path) override;
  bool canSendMail() const override { return true; }
  void showMail(const MailRequest& m) override;

  // Renders the current frame with the software renderer; set by the runner.
  bool captureScreen(float x, float y, float w, float h, Image& out) override {
    return capture ? capture(x, y, w, h, out) : false;
  }
  std::function<bool(float, float, float, float, Image&)> capture;

  // Virtual time: the runner advances it with each frame. A reminder whose
  // date the clock reaches is delivered: it leaves the pending list for
  // `delivered`, as the device shows it while the app is in the background.
  void advance(double seconds) { setWall(wall_ + seconds); }
  void setWall(double epoch);
  // Presses button n (1-based) of the alert on screen, or closes it without
  // a button when n is 0; false when none or out of range.
  bool pressAlert(int n, std::string& why);

  // What the app asked for, for dumps and tests.
  bool statusBarHidden = false;
  std::vector<Notification> notifications; // pending, in scheduling order
  std::vector<Notification> delivered;     // in delivery order
  std::optional<AlertRequest> alert;     // the alert on screen
  std::vector<AlertRequest> alertsShown;
  // Each mail as handed over, with the size of each attachment at that
  // moment (-1: the file was missing).
  struct SentMail {
    MailRequest req;
    std::vector<long long> sizes;
  };
  std::vector<SentMail> mails;
  // Pictures added to the photo library: the app's file is copied into
  // <docs>/photo-library/ (the app may delete its own at once).
  struct PhotoWrite {
    std::string from, kept;
    long long size = -1;
    int width = 0, height = 0; // of the JPEG, 0 when it cannot be read
  };
  std::vector<PhotoWrite> photoWrites;
  std::vector<std::string> photoRequests; // "camera" / "library"
  // Fake devices, set by the script.
  bool cameraPresent = true;
  std::string cameraPicture;  // "" = the user cancels
  std::string libraryPicture; // "" = the user cancels

private:
  HeadlessConfig cfg_;
  double wall_;
};

} // namespace nb
