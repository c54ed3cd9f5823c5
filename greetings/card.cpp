// The finished card leaves the app: saved to the photo library, or sent by
// mail as "postcard.jpg" with the voice message when the user wants it.
// Both take the picture from the screen: the card area as shown now.
#include "greetings/greeting_scene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine/render/image_io.h"

namespace nb {

namespace {

std::string htmlEscape(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
    case '&': o += "&amp;"; break;
    case '<': o += "&lt;"; break;
    case '>': o += "&gt;"; break;
    case '"': o += "&quot;"; break;
    case '\'': o += "&#39;"; break;
    default: o += c;
    }
  }
  return o;
}

bool nonEmptyFile(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  return !ec && n > 0;
}

// The type of a recording by its file name; the recorder writes WAV unless
// the name ends in ".aif".
std::string audioType(const std::string& name) {
  auto ends = [&](const char* x) {
    std::string e = x;
    return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  return ends(".aif") || ends(".aiff") ? "audio/aif" : "audio/wav";
}

} // namespace

std::string GreetingScene::setting(const char* key, const char* fallback) const {
  std::string v = app.eng.platform.setting(key);
  return v.empty() ? fallback : v;
}

std::string GreetingScene::mailBody() const {
  std::string name = htmlEscape(setting("displayName", "Nubik"));
  std::string ios = htmlEscape(setting("iosStoreLink", "https://nubik.example/ios"));
  std::string android = htmlEscape(setting("androidStoreLink", "https://nubik.example/android"));
  return "<html><body>Created with '" + name + "' app. Download it now !<br><a href=\"" + ios +
         "\">iOS version</a><br><a href=\"" + android + "\">Android version</a></body></html>";
}

bool GreetingScene::captureCard(const std::string& path, bool* writeFailed) {
  Bounds b = cardArea();
  // A card wider than the canvas (a tall phone's scale) is cut at its edges.
  float x0 = std::max(0.f, b.xMin), y0 = std::max(0.f, b.yMin);
  float x1 = std::min(kCanvasW, b.xMax), y1 = std::min(kCanvasH, b.yMax);
  if (x1 <= x0 || y1 <= y0) return false;
  Image img;
  if (!app.eng.platform.captureScreen(x0, y0, x1 - x0, y1 - y0, img)) {
    app.eng.print("card: this device cannot capture the screen");
    return false;
  }
  std::string why;
  if (!writeJpeg(img, 0, 0, img.width, img.height, path, 90, &why)) {
    if (writeFailed) *writeFailed = true;
    tellNotSaved("cannot write " + path + (why.empty() ? "" : " (" + why + ")"));
    return false;
  }
  return true;
}

void GreetingScene::tellNotSaved(const std::string& why) {
  app.eng.print("card: " + why + "; the card was not saved");
  AlertRequest a;
  a.title = setting("displayName", "Nubik");
  a.message = "The card could not be saved. There may be no room left on this device.";
  a.buttons = {"OK"};
  app.eng.platform.showAlert(std::move(a));
}

void GreetingScene::sendMail(bool withAudio) {
  Engine& e = app.eng;
  std::string docs = e.platform.documentsDir();
  MailRequest m;
  m.subject = "Greetings from Nubik";
  m.isBodyHtml = true;
  m.body = mailBody();
  std::string card = docs + "/postcard.jpg";
  if (nonEmptyFile(card)) m.attachments.push_back({card, "image/jpg"});
  std::string audio = docs + "/" + audioF;
  if (withAudio && recordingUsable() && nonEmptyFile(audio)) m.attachments.push_back({audio, tipoF});
  e.platform.showMail(m);
}

bool GreetingScene::onSend(const TouchEvent& t) {
  if (t.phase != Phase::Began || popup) return true;
  Engine& e = app.eng;
  e.play(app.clickSnd);
  bloccaRec();
  std::string card = e.platform.documentsDir() + "/postcard.jpg";
  std::error_code ec;
  std::filesystem::remove(card, ec); // a failed capture must not send the last card
  bool writeFailed = false;
  // A card that could not be written is not sent (the user has been told);
  // one this device cannot take from the screen leaves the mail without it.
  if (!captureCard(card, &writeFailed) && writeFailed) return true;
  // The file the message was recorded into, with its own type.
  audioF = app.dataFileName;
  tipoF = audioType(audioF);
  if (playBtn->sequenceName() == "playON" && recordingUsable()) {
    AlertRequest a;
    a.title = setting("displayName", "Nubik");
    a.message = "Do you want to attach the audio file?";
    a.buttons = {"OK", "No"};
    Engine* eng = &e;
    uint64_t me = id;
    a.onButton = [eng, me](int button) {
      GreetingScene* s = greetingScene(*eng);
      if (!s || s->id != me) return;
      // Closed without a button counts as "No".
      s->sendMail(button == 1);
    };
    e.platform.showAlert(std::move(a));
  } else {
    sendMail(false);
  }
  return true;
}

bool GreetingScene::onSave(const TouchEvent& t) {
  if (t.phase != Phase::Began || popup) return true;
  Engine& e = app.eng;
  e.play(app.clickSnd);
  AlertRequest a;
  a.title = setting("displayName", "Nubik");
  a.message = "Do you want add this image to Gallery?";
  a.buttons = {"Yes", "No"};
  Engine* eng = &e;
  uint64_t me = id;
  a.onButton = [eng, me](int button) {
    GreetingScene* s = greetingScene(*eng);
    if (!s || s->id != me) return;
    if (button < 1) return; // closed without a button: no button was pressed, nothing clicks
    eng->play(s->app.clickSnd);
    if (button != 1) return; // "No"
    std::string tmp = eng->platform.documentsDir() + "/card-for-library.jpg";
    if (s->captureCard(tmp) && !eng->platform.saveToPhotoLibrary(tmp))
      s->tellNotSaved("the photo library did not take the card");
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
  };
  e.platform.showAlert(std::move(a));
  return true;
}

} // namespace nb
