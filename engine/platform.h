// The contract between the app and a backend (headless, desktop, web).
// The engine and the app talk to the device only through this interface;
// every backend implements it. Methods have safe defaults so a backend that
// lacks a feature warns and carries on.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/audio/decoder.h"
#include "engine/render/image_io.h"

namespace nb {

// What the device says about itself.
struct DeviceInfo {
  std::string platformName = "simulator"; // "ios", "android", "simulator" or any other name
  bool isSimulator = true;                // runs in the desktop simulator
  bool isAndroid = false;
  bool isTall = false;                    // screen counts as tall
  int pixelWidth = 768, pixelHeight = 1024; // screen size in device pixels
  float pixelsPerPoint = 1;               // device pixels per CSS pixel (point), for finger-sized targets
  // Device pixels at the screen's edges that its notch, corners or home
  // indicator take (see SafeArea).
  int safeTop = 0, safeRight = 0, safeBottom = 0, safeLeft = 0;
  // The screen less those edges.
  int safeWidth() const { return pixelWidth - safeLeft - safeRight; }
  int safeHeight() const { return pixelHeight - safeTop - safeBottom; }
};

// A local reminder notification. `at` is seconds since the epoch (UTC).
struct Notification {
  double at = 0;
  std::string alert;
  int badge = 0;
  std::string sound;
  nlohmann::json data;
};

// An alert on screen: the callback gets the 1-based index of the pressed button.
struct AlertRequest {
  std::string title, message;
  std::vector<std::string> buttons;
  std::function<void(int button)> onButton;
};

// Where a picture for a card comes from.
enum class PhotoSource { Camera, Library };

// A file attached to a mail: its absolute path and its MIME type
// ("image/jpg", "audio/aif", "audio/wav"); the mail names it by the path's
// last component.
struct MailAttachment {
  std::string path;
  std::string type;
};

// The device mail form. With isBodyHtml the body is a whole HTML document
// and must reach the mail client as HTML (not as its source text).
struct MailRequest {
  std::vector<std::string> to;
  std::string subject, body;
  bool isBodyHtml = false;
  std::vector<MailAttachment> attachments; // in this order
};

class Platform {
public:
  virtual ~Platform() = default;

  virtual DeviceInfo device() const { return {}; }
  // Seconds since the epoch, wall clock.
  virtual double wallClock() const = 0;
  // Folder for the app's files (saved state, recordings, cards). No trailing slash.
  virtual std::string documentsDir() const = 0;
  // Folder of the asset tree (imgs/, sounds/, music/, fonts/, sheets/).
  virtual std::string assetsDir() const = 0;
  // Console sink; the engine keeps its own copy of every line too.
  virtual void print(const std::string& line) = 0;

  virtual void setStatusBarHidden(bool) {}

  // A value of the app's settings ("displayName", "iosStoreLink",
  // "androidStoreLink"); "" when the backend has none, and the app uses
  // its own default.
  virtual std::string setting(const std::string& /*key*/) const { return ""; }

  // Copies a rectangle of the frame on screen (canvas units) into `out`.
  // False when the backend cannot.
  virtual bool captureScreen(float /*x*/, float /*y*/, float /*w*/, float /*h*/, Image& /*out*/) { return false; }

  // Local notifications.
  virtual void scheduleNotification(const Notification&) {}
  virtual void cancelAllNotifications() {}
  virtual std::vector<Notification> pendingNotifications() const { return {}; }

  // Alerts, camera/photo library, photo-library writes, mail.
  //
  // showAlert: the callback gets the 1-based button; an alert closed
  // without a button (a back key, Escape) reports 0.
  virtual void showAlert(AlertRequest req) { if (req.onButton) req.onButton(1); }
  virtual bool hasCamera() const { return false; }
  // Asks for a picture; the callback receives the path of a picture file
  // (any format, untrusted: the app decodes it with its bounded decoder) or
  // "" when cancelled. It may run before pickPhoto returns or frames later,
  // always on the app thread.
  virtual void pickPhoto(PhotoSource, std::function<void(std::string path)> done) { done(""); }
  // Adds a JPEG file (the caller keeps it) to the user's photo library.
  virtual bool saveToPhotoLibrary(const std::string& /*jpegPath*/) { return false; }
  virtual bool canSendMail() const { return false; }
  // Hands the mail to the user's mail client: recipients, subject, the
  // body (HTML when isBodyHtml) and the attachments with their types.
  virtual void showMail(const MailRequest&) {}

  // Whether every file that the scene of that name needs is in the asset
  // tree. A backend that fetches files while the app runs (the web app)
  // answers false until they are in, and the engine waits for them before
  // it builds the scene; one that has every file at once keeps this.
  virtual bool sceneReady(const std::string& /*scene*/) { return true; }

  // A sound file of the asset tree that the backend decodes itself (the
  // web app, through the browser's own decoders). Null with `err` empty
  // leaves the file to the engine's decoders; null with `err` set means
  // it cannot be decoded. Desktop builds may call it from the mixer's
  // decoding threads.
  virtual std::unique_ptr<Decoder> openSound(const std::string& /*path*/, std::string& /*err*/) { return nullptr; }
  // Pictures of the asset tree that the backend decodes itself (the web
  // page, with the browser's own decoders, from files the app never
  // reads). pictureSize: the size in pixels of the picture at that path
  // (the path the app would open), false when the backend has no such
  // picture (the file is read as usual). picturePixels: its top-left
  // width x height pixels, premultiplied RGBA8, into `out`; false when it
  // cannot. App thread; asked again whenever the pixels are needed again.
  virtual bool pictureSize(const std::string& /*path*/, int& /*width*/, int& /*height*/) { return false; }
  virtual bool picturePixels(const std::string& /*path*/, int /*width*/, int /*height*/,
                             std::vector<uint8_t>& /*out*/) {
    return false;
  }

  // Ratio of device pixels to canvas units, for "@2x"/"@4x" picks.
  virtual float pixelsPerUnit() const {
    DeviceInfo d = device();
    float a = d.pixelWidth / 768.0f, b = d.pixelHeight / 1024.0f;
    return a > b ? a : b;
  }
};

} // namespace nb
