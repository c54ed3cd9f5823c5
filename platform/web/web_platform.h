// The device as the web app sees it: the browser's clock, the documents
// folder kept in the page's IndexedDB (mounted by the page before the app
// starts), console lines on the browser's console, alerts as an in-page
// dialog, and reminders handed to the page, which shows one that falls due
// while the page is still alive through the service worker.
// Pictures for a card come through the browser's picture input; saved
// cards and mails go through the share sheet where the browser can share
// files, else as downloads (and a mail link for the mail).
// The page's side of each of these is in page/nubik-page.js.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform.h"

namespace nb {

struct WebConfig {
  std::string docs = "/documents";  // IndexedDB-backed folder
  std::string assets = "/assets";   // the asset tree, fetched by the page
  int pixelWidth = 768, pixelHeight = 1024;  // the canvas in device pixels at start-up
  // Device pixels of its edges taken by a notch, corners or home indicator.
  int safeTop = 0, safeRight = 0, safeBottom = 0, safeLeft = 0;
  float pixelsPerPoint = 1;                  // the page's device pixel ratio
  std::string userAgent;
  std::string appUrl;  // where the page is served from: the card's store links
  int maxTouchPoints = 0;
  double clockOffset = 0;  // seconds added to the browser's clock (tests)
  bool scripted = false;   // replaying a script: the wall clock is virtual
  double epoch = 1767225600;  // scripted: the wall clock at launch, as the headless app's
};

class WebPlatform : public Platform {
 public:
  explicit WebPlatform(WebConfig c) : cfg_(std::move(c)), wall_(cfg_.epoch) {}

  DeviceInfo device() const override;
  double wallClock() const override;
  std::string documentsDir() const override { return cfg_.docs; }
  std::string assetsDir() const override { return cfg_.assets; }
  void print(const std::string& line) override;
  // The card's links to get the app lead to where the web app is served.
  std::string setting(const std::string& key) const override;

  void scheduleNotification(const Notification& n) override;
  void cancelAllNotifications() override;
  std::vector<Notification> pendingNotifications() const override { return notes_; }

  // Shown between frames by the loop, after the app's handler has returned.
  void showAlert(AlertRequest req) override;
  bool captureScreen(float x, float y, float w, float h, Image& out) override {
    return capture ? capture(x, y, w, h, out) : false;
  }
  std::function<bool(float, float, float, float, Image&)> capture;

  bool hasCamera() const override;
  // The page writes the chosen file to pickedPhotoPath(); the answer
  // reaches `done` at the next frame ("" when the picker was cancelled).
  void pickPhoto(PhotoSource src, std::function<void(std::string path)> done) override;
  bool saveToPhotoLibrary(const std::string& jpegPath) override;
  bool canSendMail() const override { return true; }
  // The page fetches the asset tree while the app runs: a scene waits for
  // its files (the page shows a veil meanwhile and fetches them first).
  bool sceneReady(const std::string& scene) override;
  // The asset tree's MP3 files: decoded by the browser, a short sound
  // whole when its scene opens, music a few seconds at a time as it plays
  // (the page's side: NubikPage.sound).
  std::unique_ptr<Decoder> openSound(const std::string& path, std::string& err) override;
  // The asset tree's pictures are the browser's: the page decodes them as
  // they come and hands their pixels over when the app first draws them.
  bool pictureSize(const std::string& path, int& width, int& height) override;
  bool picturePixels(const std::string& path, int width, int height, std::vector<uint8_t>& out) override;
  void showMail(const MailRequest& m) override;
  std::string pickedPhotoPath() const { return cfg_.docs + "/picked-photo"; }

  // --- For the loop ---------------------------------------------------
  // Hands a waiting alert to the page.
  void showPendingAlert();
  // The page's answer: button n (1-based) of the alert on screen, 0 when
  // it was closed without one.
  void answerAlert(int n);
  // The page's answer to pick `token`: a picture written, or none.
  void photoPicked(int token, bool got);
  bool alertOpen() const { return bool(open_); }
  // A script's press: button n (1-based) of the alert on screen, 0 to
  // close it without one; false with `why` when none is open or n is
  // past its buttons.
  bool pressAlert(int n, std::string& why);
  // Drops the reminders whose date has passed (the page has shown them).
  void poll();
  // Scripted: the virtual wall clock.
  void advance(double seconds) { wall_ += seconds; }
  void setWall(double epoch) { wall_ = epoch; }

 private:
  WebConfig cfg_;
  double wall_;
  std::vector<Notification> notes_;
  std::optional<AlertRequest> waiting_, open_;
  std::function<void(std::string)> pickDone_;  // the picker on screen
  int pickToken_ = 0;
  std::optional<std::string> picked_;  // its answer, for the next frame
};

// "ios", "android" or "web" from a user agent; iPads that call themselves
// Macs are told apart by their touch points.
std::string platformFromUserAgent(const std::string& ua, int maxTouchPoints);

}  // namespace nb
