// The device as the desktop app sees it: the real wall clock, the XDG
// documents folder, console on standard output, SDL message boxes for
// alerts, notifications kept in memory (a desktop has no notification
// centre: scheduling and delivery are console lines), the photo library as
// a folder of pictures (the user's pictures folder, a "Nubik" folder in
// it), and the mail as a complete MIME message written to the documents
// folder's "mail" folder and handed to the mail program (xdg-email, else
// xdg-open), saying where the file is when no program takes it.
//
// In scripted mode (the desktop test mode) the clock is virtual, advanced
// by the runner one frame at a time, and alerts, the camera and the photo
// library are answered by the script instead of by a person.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/render/image_io.h"
#include "platform/sdl/settings.h"

namespace nb {

struct DesktopConfig {
  std::string docs;       // documents folder (made if missing)
  std::string assets;     // asset tree
  std::string pictures;   // the "photo library" folder (made on first save)
  // Empty pictures: the "Nubik" folder in the user's pictures folder, asked
  // of the system at the first save (not at start-up); else docs/photos.
  bool userPictures = false;
  int pixelWidth = 768, pixelHeight = 1024;  // the window's drawable size at start-up
  AppSettings settings;
  bool scripted = false;
  double epoch = 1767225600;  // scripted: wall clock at launch
};

class DesktopPlatform : public Platform {
 public:
  explicit DesktopPlatform(DesktopConfig c);
  ~DesktopPlatform() override;

  DeviceInfo device() const override;
  double wallClock() const override;
  std::string documentsDir() const override { return cfg_.docs; }
  std::string assetsDir() const override { return cfg_.assets; }
  void print(const std::string& line) override;

  void scheduleNotification(const Notification& n) override;
  void cancelAllNotifications() override;
  std::vector<Notification> pendingNotifications() const override { return notes_; }

  // Alerts are queued here and shown by the runner between frames, so the
  // app's handler has returned before the box (which blocks) comes up.
  void showAlert(AlertRequest req) override;
  // A camera where Video4Linux has one (scripted: the script's fake). The
  // library is the user's pictures folder, picked with a file chooser
  // (zenity) or, without one, from a list of its newest pictures.
  bool hasCamera() const override;
  void pickPhoto(PhotoSource src, std::function<void(std::string)> done) override;
  bool saveToPhotoLibrary(const std::string& jpegPath) override;
  bool canSendMail() const override;
  void showMail(const MailRequest& m) override;

  // --- Desktop extras --------------------------------------------------
  // A setting of the settings file by key: "displayName", "iosStoreLink",
  // "androidStoreLink".
  std::string setting(const std::string& key) const override { return cfg_.settings.get(key); }
  const AppSettings& settings() const { return cfg_.settings; }
  // The rectangle (x, y, w, h) in canvas units of what the screen shows
  // now, read back from the GPU. Set up by the runner.
  bool captureScreen(float x, float y, float w, float h, Image& out) override {
    return capture ? capture(x, y, w, h, out) : false;
  }
  std::function<bool(float, float, float, float, Image&)> capture;

  // --- For the runner -------------------------------------------------
  // Takes the alert waiting to be shown, if any.
  std::optional<AlertRequest> takeAlert();
  // Scripted mode: presses button n (1-based) of the waiting alert.
  bool pressAlert(int n, std::string& why);
  // Writes a console line for each notification that has come due and
  // drops it; reaps finished helper processes.
  void poll();
  void advance(double seconds) { wall_ += seconds; }
  void setWall(double epoch) { wall_ = epoch; }

  // Scripted fakes, as in the headless backend.
  bool cameraPresent = true;
  std::string cameraPicture, libraryPicture;  // "" = the user cancels
  std::vector<std::string> photoWrites;
  std::vector<MailRequest> mails;
  std::vector<AlertRequest> alertsShown;

 private:
  DesktopConfig cfg_;
  double wall_;
  std::vector<Notification> notes_;
  std::optional<AlertRequest> alert_;
  struct Helper {
    int pid;
    std::string onFailure;  // said when it exits with an error
    int outFd = -1;         // its standard output, when it is read
    std::string out;
    std::function<void(bool ok, const std::string& out)> done; // on the app thread, from poll()
  };
  std::vector<Helper> children_;  // helper processes (mail program, file chooser)
  // Starts a helper; false when it cannot be started.
  bool spawn(const std::vector<std::string>& args, const std::string& onFailure,
             std::function<void(bool, const std::string&)> done = {});
  // The newest pictures of a folder, offered in a message box.
  void pickFromList(const std::string& folder, std::function<void(std::string)> done);
};

// The user's pictures folder: what `xdg-user-dir PICTURES` says, else
// $HOME/Pictures.
std::string picturesFolder();

// The mail body as plain text: <br> as line breaks, a link as "text: target".
std::string htmlToText(const std::string& html);
// The folder for the app's files: $XDG_DATA_HOME/nubik, else
// $HOME/.local/share/nubik.
std::string defaultDocumentsDir();
// Makes the folder and its parents; false when it cannot.
bool makeDirs(const std::string& path);

}  // namespace nb
