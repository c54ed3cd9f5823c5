// The greeting card, scene `scena_auguri`: a poster (one of ten backgrounds,
// or a photo from the camera or the library) with Nubik in the costume of an
// occasion on it, dragged with one finger and pinched smaller with two; a
// voice message recorded above the card; and the card saved to the photo
// library or sent by mail with the message attached.
//
// Everything the scene owns lives in one GreetingScene; its parts are in
// greeting_scene.cpp (screen, pickers, photos, the gesture), themes.cpp (the
// costumes), message.cpp (the voice message) and card.cpp (save and send).
// Positions are canvas units (768 x 1024); pictures are scaled by scX, scY.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "engine/engine.h"

namespace nb {

// An occasion theme: its sheet "imgs/auguri/<name>.png" (descriptor <name>)
// and the frame of its button in the objects picker.
struct Theme {
  const char* name;
  const char* pickerFrame;
};
extern const std::array<Theme, 11> kThemes;

// The ten backgrounds, in the order of the backgrounds picker's sheet; the
// poster is "imgs/auguri/fondali/<name>.jpg".
extern const std::array<const char*, 10> kBackgrounds;
extern const std::array<const char*, 10> kBackgroundFrames;

// The card's idle pattern: entry k names the sequence "idle<k>".
inline constexpr std::array<int, 28> randomListCard = {1, 2, 2, 1, 2, 1, 1, 2, 1, 2, 1, 2, 1, 2,
                                                         1, 1, 2, 1, 2, 1, 1, 1, 2, 1, 1, 2, 1, 2};

class GreetingScene : public Scene {
public:
  explicit GreetingScene(Nubik& a);
  void create() override;
  void show(ScenePhase ph) override;
  void destroy() override;

  Nubik& app;

  // ---- screen, poster and photo ----------------------------------------
  Ref screenBack, poster, photo;
  Ref photoBefore;             // the photo taken off for a pick, until it is settled
  std::string posterName = "neutral";
  float cardTop = 0, cardBottom = 0;
  float xMax = 0, yMax = 0, xMin = 0, yMin = 0; // where a drag may put Nubik's centre
  Ref sendIcon, saveIcon, objectsIcon, backgroundsIcon, cameraIcon, galleryIcon, backKey;
  SheetRef iconAuguriImageSheet, bgPulsImageSheet, ogPulsImageSheet;
  std::vector<Sequence> sequenceData_IconAuguri, sequenceData_BgPulsInfo, sequenceData_OgPulsInfo;
  Handle tmr_gallery = 0;

  // The card area on the canvas: the poster's bounds.
  Bounds cardArea() const;
  void replacePoster(const std::string& name);
  void removePhoto();          // keeps it aside in photoBefore
  void dropPhotoBefore();
  void onPhoto(const std::string& path);
  void onSystemEvent(const std::string& type);
  void leave();                // the back key

  // ---- pickers ---------------------------------------------------------
  Ref popup;                   // the open picker (veil, panel, buttons), or null
  std::string popupKind;       // "fondali" or "accessori"
  bool popupChosen = false;    // the first choice wins
  void openBackgrounds();
  void openObjects();
  void closePopup();

  // ---- the card gesture on Nubik -----------------------------------------
  struct Finger {
    float x, y;
  };
  bool gestureFocus = false;
  float offX = 0, offY = 0;
  std::map<int, Finger> gestureTouches;
  int gestureCount = 0;
  std::optional<float> refDistance;
  float startXScale = 1, startYScale = 1;
  bool pinchZP(const TouchEvent& t);
  // The other finger of the gesture minus this one, if there is one.
  std::optional<Finger> calculateDelta(const TouchEvent& t) const;
  void endGesture();

  // ---- costume (themes.cpp) ---------------------------------------------
  Ref nubik;
  std::string theme;
  SheetRef nubikImageSheet;
  std::vector<Sequence> sequenceData_nubik;
  Handle tmr_idleCard = 0;
  uint64_t idleListener = 0;
  void buildCostume(const std::string& name);
  void swapTheme(const std::string& name);
  void manageIdleAuguri(const SpriteEvent& ev);
  void cancelIdle();

  // ---- voice message (message.cpp) --------------------------------------
  SheetRef micHiliteImageSheet, playImageSheet;
  std::vector<Sequence> sequenceMicHilite, sequencePlay;
  std::unique_ptr<Recorder> r;
  bool stoRegistrando = false, sonoInPlay = false;
  Ref micBtn, playBtn, barGroup, barra, baseBarra;
  int playChannel = 0;
  SoundRef playbackSoundHandle;
  uint64_t playSerial = 0;
  Handle tmr_rec = 0;
  void buildMessage();
  bool onMic(const TouchEvent& t);
  bool onPlay(const TouchEvent& t);
  void finishRecording();      // a message ends: by the microphone or the bar
  void bloccaRec();
  void stopPlayback();
  bool recordingUsable() const; // the recording file exists and holds sound
  std::string messageState() const;

  // ---- saving and sending (card.cpp) -----------------------------------
  std::string audioF, tipoF;
  bool onSend(const TouchEvent& t);
  bool onSave(const TouchEvent& t);
  // Captures the card area into a JPEG file; false when it cannot.
  // Writes the card area as a JPEG at `path`, whole or not at all; a write
  // that fails (a full disk) tells the user the card was not saved.
  bool captureCard(const std::string& path, bool* writeFailed = nullptr);
  void tellNotSaved(const std::string& why);
  void sendMail(bool withAudio);
  std::string setting(const char* key, const char* fallback) const;
  std::string mailBody() const;

private:
  // Handlers hold the scene by id, so a late callback never reaches a scene
  // that is gone.
  GreetingScene* alive() const;
};

// The greeting scene of the running app, if it exists.
GreetingScene* greetingScene(Engine& e);

void registerGreetings(Nubik& app);

} // namespace nb
