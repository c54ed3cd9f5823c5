// The greeting scene: its screen, the backgrounds and objects pickers, the
// photos from the camera and the library, the card gesture on Nubik, the
// suspend handler and the way back.
#include "greetings/greeting_scene.h"

#include <algorithm>
#include <cmath>

#include "core/sequences.h"
#include "engine/render/picture.h"
#include "kit/back_key.h"
#include "kit/console.h"
#include "kit/placement.h"

namespace nb {

// create() gives entry k the frame k + 1 of the picker's sheet, so "pasqua" at index 3 shows frame
// 4. The same string is also the sequence name and the poster's file name, so an entry can't be
// moved or renamed by itself, and openBackgrounds() counts to ten on its own.
const std::array<const char*, 10> kBackgrounds = {"neutral", "befana1", "estate",  "pasqua",   "halloween",
                                                  "natale",  "neve",    "cuori",   "carnevale", "compleanno"};
// Same order as kBackgrounds. The numbers in the names skip 0001, so from index 1 on an entry
// carries its index plus one: "befana1" is at index 1 and numbered 0002.
const std::array<const char*, 10> kBackgroundFrames = {
    "back_0000_nessun-fondale", "back_0002_befana1", "back_0003_estate",   "back_0004_pasqua",
    "back_0005_halloween",      "back_0006_natale",  "back_0007_neve",     "back_0008_cuori",
    "back_0009_carnevale",      "back_0010_compleanno"};

namespace {

// The size of a poster, and the limit that onPhoto() fits and cuts a photo to.
constexpr float kPosterW = 768, kPosterH = 577;

} // namespace

// Null when no scene has that name or when it is of another type. Callbacks that may come late ask
// again through here instead of keeping a scene pointer.
GreetingScene* greetingScene(Engine& e) { return dynamic_cast<GreetingScene*>(e.scene("scena_auguri")); }

GreetingScene::GreetingScene(Nubik& a) : app(a) {}

// The name alone isn't enough, because another scene object may stand under it; the id must match
// too.
GreetingScene* GreetingScene::alive() const {
  GreetingScene* s = greetingScene(app.eng);
  return s && s->id == id ? s : nullptr;
}

// The order matters: the card's edges are measured before the icons are placed from them, the
// sheets are loaded before the sprites that use them, and the touch areas grow only once every
// button exists.
void GreetingScene::create() {
  Engine& e = app.eng;
  const PictureScale sc = pictureScale(app);
  // A zero width means the screen size isn't set yet; the canvas size then serves for both sides.
  if (app._W == 0) app._W = kCanvasW, app._H = kCanvasH;
  const float W = app._W, H = app._H;

  // 1. Two fingers, at every visit.
  e.setMultitouch(true);
  // 2. The home scene goes; the random numbers start from the clock.
  e.removeScene("menu");
  e.rng.reseed((uint64_t)app.now());

  // 3. The screen background (past the canvas, the colours of its top and
  // bottom edges) and the plain poster; the card's edges and the drag box.
  screenBack = newBackdrop(app, view, "imgs/auguri/auguri_back.png", 768, 1064,
                           rgb255(253, 232, 241), rgb255(227, 220, 255), "screenBackground");
  posterName = "neutral";
  poster = e.newImage(view, "imgs/auguri/fondali/neutral.jpg", kPosterW, kPosterH);
  // At a height of 1024 the centre is at 472. replacePoster() repeats this position, so the edges
  // measured below stay true for later posters.
  place(app, *poster, W / 2, H / 2 - 40);
  poster->name = "poster";
  // Measured after place(), since the bounds depend on where the poster stands.
  Bounds pb = poster->contentBounds();
  cardTop = pb.yMin;
  cardBottom = pb.yMax;
  // Her drag box: her own margins, scaled as her picture is.
  xMax = W - 100 * sc.x, yMax = cardBottom - 220 * sc.y, xMin = 80 * sc.x, yMin = cardTop + 200 * sc.y;

  // 4. The sheets and their tables.
  iconAuguriImageSheet = e.loadSheet("imgs/auguri/icon_auguri2.png");
  sequenceData_IconAuguri = {seqStill("accessori", 1), seqStill("fondali", 2), seqStill("gallery", 3), seqStill("foto", 4),
                             seqStill("registra", 5),  seqStill("save", 6),    seqStill("send", 7)};
  bgPulsImageSheet = e.loadSheet("imgs/auguri/popFondali.png");
  // Filled by push_back, so it is emptied first; a leftover entry would stay ahead of the new
  // ones.
  sequenceData_BgPulsInfo.clear();
  for (size_t k = 0; k < kBackgrounds.size(); ++k) sequenceData_BgPulsInfo.push_back(seqStill(kBackgrounds[k], int(k) + 1));
  ogPulsImageSheet = e.loadSheet("imgs/auguri/popOggetti.png");
  sequenceData_OgPulsInfo.clear();
  for (size_t k = 0; k < kThemes.size(); ++k) sequenceData_OgPulsInfo.push_back(seqStill(kThemes[k].name, int(k) + 1));
  micHiliteImageSheet = e.loadSheet("imgs/micHilite.png");
  playImageSheet = e.loadSheet("imgs/playBtn.png");

  // 5. The icons, the message controls and the back key, bottom to top.
  auto icon = [&](const char* seq, float x, float y, float w, float h, bool (GreetingScene::*fn)(const TouchEvent&)) {
    Ref s = e.newSprite(view, iconAuguriImageSheet, sequenceData_IconAuguri);
    s->setSequence(seq);
    // Without a sheet the sprite has no frame to take a size from, so it gets one by hand.
    if (!iconAuguriImageSheet) s->width = w, s->height = h;
    place(app, *s, x, y, 0.9f);
    s->name = seq;
    // The four lower icons pass a null fn and have this handler replaced straight after; calling
    // it with a null fn would be undefined behaviour.
    s->onTouch = [this, fn](const TouchEvent& t) { return (this->*fn)(t); };
    return s;
  };
  // At a width of 768 the centre is x = 687; the save icon stands 150 to the left, at 537.
  sendIcon = icon("send", W - 111 + 30, cardTop - 77.5f, 111, 145, &GreetingScene::onSend);
  // Needs the microphone and play sheets loaded above, and makes the two buttons that
  // growTouchTargets() is given below.
  buildMessage();
  auto iconTouch = [this](const char* which) {
    return [this, which](const TouchEvent& t) {
      if (t.phase != Phase::Began) return true;
      if (popup) return true; // a picker is open: only its choice counts
      std::string n = which;
      if (n == "accessori") openObjects();
      else if (n == "fondali") openBackgrounds();
      else if (n == "foto") {
        app.eng.play(app.clickSnd);
        bloccaRec();
        // The photo is only set aside here; onPhoto() or the branch without a camera settles what
        // becomes of it.
        removePhoto();
        if (app.eng.platform.hasCamera()) {
          GreetingScene* me = this;
          uint64_t myId = id;
          Engine* eng = &app.eng;
          // The answer may come after the scene has gone. `me` is only compared, never followed,
          // and the id guards against a new scene at the same address.
          app.eng.platform.pickPhoto(PhotoSource::Camera, [eng, myId, me](std::string path) {
            GreetingScene* s = greetingScene(*eng);
            if (s && s == me && s->id == myId) s->onPhoto(path);
          });
        } else {
          // No pick starts, so onPhoto() won't come to settle the photo set aside; it is dropped
          // here and the poster shown.
          dropPhotoBefore();
          poster->isVisible = true;
          AlertRequest a;
          a.title = setting("displayName", "Nubik");
          a.message = "Camera not found.";
          a.buttons = {"OK"};
          app.eng.platform.showAlert(std::move(a));
        }
      } else if (n == "gallery") {
        app.eng.play(app.clickSnd);
        removePhoto();
        // A second tap before the timer fires replaces the first, so the two open the library
        // once.
        app.eng.cancel(tmr_gallery);
        tmr_gallery = app.eng.after(100, [this] {
          // The timer has fired; a zero handle keeps a later cancel from naming a spent one.
          tmr_gallery = 0;
          GreetingScene* me = this;
          uint64_t myId = id;
          Engine* eng = &app.eng;
          app.eng.platform.pickPhoto(PhotoSource::Library, [eng, myId, me](std::string path) {
            GreetingScene* s = greetingScene(*eng);
            if (s && s == me && s->id == myId) s->onPhoto(path);
          });
        });
      }
      return true;
    };
  };
  objectsIcon = icon("accessori", 110, cardBottom + 97, 168, 164, nullptr);
  objectsIcon->onTouch = iconTouch("accessori");
  backgroundsIcon = icon("fondali", 306, cardBottom + 102, 174, 173, nullptr);
  backgroundsIcon->onTouch = iconTouch("fondali");
  cameraIcon = icon("foto", 499, cardBottom + 113, 156, 195, nullptr);
  cameraIcon->onTouch = iconTouch("foto");
  galleryIcon = icon("gallery", 679, cardBottom + 103, 154, 172, nullptr);
  galleryIcon->onTouch = iconTouch("gallery");
  saveIcon = icon("save", W - 111 + 30 - 150, cardTop - 77.5f, 111, 145, &GreetingScene::onSave);
  backKey = newBackKey(app, view, [this] { leave(); });
  // A fingertip at least, where the neighbours leave room; the pictures
  // keep their size.
  growTouchTargets({backKey, micBtn, playBtn, saveIcon, sendIcon, objectsIcon, backgroundsIcon, cameraIcon, galleryIcon},
                   (float)app.fingerW, (float)app.fingerH);

  // 6. Nubik, plain, from the start of her pattern.
  app.randomCount = 0;
  buildCostume("neutral");

  // 7. The suspend handler; it finds the scene again by id.
  Engine* eng = &e;
  uint64_t me = id;
  // The handler holds the engine and the id, not the scene, so an event that comes after the scene
  // has gone finds no match and does nothing.
  app.systemEvents.registerHandler([eng, me](const std::string& type) {
    GreetingScene* s = greetingScene(*eng);
    if (s && s->id == me) s->onSystemEvent(type);
  });
}

void GreetingScene::show(ScenePhase ph) {
  if (ph == ScenePhase::Will) app.eng.print("RIMOSSA SCENA MENU");
}

// Repeats much of leave(), which runs for the back key. Both may run in turn: handles are set to
// 0, and the recorder and the focus are tested before use.
void GreetingScene::destroy() {
  Engine& e = app.eng;
  endGesture();
  e.setMultitouch(false);
  cancelIdle();
  e.cancel(tmr_gallery);
  tmr_gallery = 0;
  e.cancel(tmr_rec);
  tmr_rec = 0;
  if (r) r->stop();
  stopPlayback();
  r.reset();
  iconAuguriImageSheet = nubikImageSheet = bgPulsImageSheet = ogPulsImageSheet = nullptr;
  micHiliteImageSheet = playImageSheet = nullptr;
  sequenceData_nubik.clear();
}

// The photo shares the poster's centre and is cut to at most its size, so these bounds serve for
// both.
Bounds GreetingScene::cardArea() const { return poster->contentBounds(); }

void GreetingScene::onSystemEvent(const std::string& type) {
  if (type != kApplicationSuspend) return;
  app.eng.print("applicationSuspend SCENA AUGURI");
  // The lifting of the fingers may not be reported after a suspend, and the focus would then stay
  // on Nubik.
  endGesture();
  bloccaRec();
}

// Gesture, sound and timers are stopped before gotoScene(), which comes last so that nothing here
// touches the scene after the change.
void GreetingScene::leave() {
  Engine& e = app.eng;
  endGesture();
  e.setMultitouch(false);
  // The message's stop steps.
  if (r) r->stop();
  stoRegistrando = false;
  stopPlayback();
  app.systemEvents.unregisterHandler();
  // The click has been played by the back key.
  cancelIdle();
  e.cancel(tmr_rec);
  tmr_rec = 0;
  e.cancel(tmr_gallery);
  tmr_gallery = 0;
  if (barGroup) barGroup->removeSelf();
  e.gotoScene("menu");
}

// ---- poster and photo -----------------------------------------------------

void GreetingScene::replacePoster(const std::string& name) {
  Engine& e = app.eng;
  Ref next = e.newImage(view, "imgs/auguri/fondali/" + name + ".jpg", kPosterW, kPosterH);
  place(app, *next, app._W / 2, app._H / 2 - 40);
  next->name = "poster";
  poster->removeSelf();
  poster = next;
  posterName = name;
  // Just above the screen background, below every control; Nubik on top.
  view->insertAt(1, poster);
  if (nubik) nubik->toFront();
}

void GreetingScene::removePhoto() {
  // At most one photo is kept aside, so an older one goes first, even when there is no current
  // photo to take its place.
  dropPhotoBefore();
  if (!photo) return;
  // Hidden, not removed, so that onPhoto() can bring it back if the new picture is refused.
  photo->isVisible = false;
  photoBefore = photo;
  photo = nullptr;
}

void GreetingScene::dropPhotoBefore() {
  if (photoBefore) photoBefore->removeSelf();
  photoBefore = nullptr;
}

void GreetingScene::onPhoto(const std::string& path) {
  Engine& e = app.eng;
  // No picture came: the photo set aside is given up and the plain poster returns. A refused
  // picture, below, restores that photo instead.
  if (path.empty()) {
    dropPhotoBefore();
    poster->isVisible = true;
    return;
  }
  PictureLimits lim;
  std::string why;
  TextureRef tex = loadOutsidePicture(path, lim, why);
  if (!tex) {
    // Refused: the card stays as it was before the pick.
    e.print("photo: " + path + ": " + why);
    if (photoBefore) {
      photo = photoBefore;
      photoBefore = nullptr;
      photo->isVisible = true;
      // openBackgrounds() may have shown the poster while the pick was under way.
      poster->isVisible = false;
    } else {
      poster->isVisible = true;
    }
    AlertRequest a;
    a.title = setting("displayName", "Nubik");
    a.message = "This picture cannot be used: " + why + ".";
    a.buttons = {"OK"};
    e.platform.showAlert(std::move(a));
    return;
  }
  dropPhotoBefore();
  // The picture arrives at one canvas unit per pixel.
  float w = (float)tex->width, h = (float)tex->height;
  float dw, dh;
  // A wide or square picture gets the card's width and a height in proportion: 1600 x 1200 becomes
  // 768 x 576, and 1000 x 1000 becomes 768 x 768, which is cut below. On Android it is stretched
  // to the whole card instead. A tall one gets the card's height: 1200 x 1600 becomes about 433 x
  // 577.
  if (w >= h) {
    if (app.isAndroid) dw = kPosterW, dh = kPosterH;
    else dw = w * (kPosterW / w), dh = h * (kPosterW / w);
  } else {
    dw = w * (kPosterH / h), dh = h * (kPosterH / h);
  }
  // What lies outside the card is cut off, so the photo never covers the
  // controls above and below it and the capture holds the card alone.
  if (dw > kPosterW + 0.01f || dh > kPosterH + 0.01f) {
    // The part to keep is worked out in the picture's own pixels, around its middle. For 1000 x
    // 1000 shown at 768 x 768, 577 of 768 units are kept, so ph is 751 rows, starting at py0 =
    // 124.
    float keepW = std::min(dw, kPosterW), keepH = std::min(dh, kPosterH);
    int pw = std::max(1, (int)std::lround(tex->width * keepW / dw));
    int ph = std::max(1, (int)std::lround(tex->height * keepH / dh));
    int px0 = (tex->width - pw) / 2, py0 = (tex->height - ph) / 2;
    auto cut = std::make_shared<Texture>();
    cut->width = pw;
    cut->height = ph;
    // Four bytes to a pixel. The rows are copied one by one, since a row of the source may be
    // longer than a row of the cut; the casts come before the products so that they don't overflow
    // an int.
    cut->pixels.resize(size_t(pw) * size_t(ph) * 4);
    for (int y = 0; y < ph; ++y)
      std::copy_n(&tex->pixels[(size_t(py0 + y) * size_t(tex->width) + size_t(px0)) * 4], size_t(pw) * 4,
                  &cut->pixels[size_t(y) * size_t(pw) * 4]);
    tex = cut;
    dw = keepW;
    dh = keepH;
  }
  // Hidden but kept in the view: its position centres the photo and cardArea() reads its bounds.
  poster->isVisible = false;
  photo = e.newImage(view, tex, dw, dh);
  place(app, *photo, poster->x, poster->y);
  photo->name = "photo";
  // Just above the poster, below the controls; Nubik on top.
  int at = 1;
  // With the poster at index 1 the photo goes in at 2.
  for (int i = 0; i < view->numChildren(); ++i)
    if (view->children[size_t(i)] == poster) at = i + 1;
  view->insertAt(at, photo);
  if (nubik) nubik->toFront();
  if (popup) popup->toFront(); // a picker opened while the picture was coming
}

// ---- pickers ----------------------------------------------------------------

void GreetingScene::closePopup() {
  // Removing the group takes the veil, panel and buttons with it; a null `popup` lets the icons
  // below the card answer again.
  if (popup) popup->removeSelf();
  popup = nullptr;
  popupKind.clear();
}

namespace {

// The veil and the panel of a picker, in a group on top of everything.
Ref pickerBase(Engine& e, const Ref& view, float W, float H, Color fill) {
  Ref g = e.newGroup(view);
  g->name = "popup";
  Ref veil = e.newRect(g, W / 2, H / 2, W, H);
  veil->fill = rgb(0, 0, 0, 1);
  veil->alpha = 0.7f;
  veil->name = "blackRect";
  // Takes touches that miss the buttons, so they don't reach the scene under the veil.
  veil->onTouch = [](const TouchEvent&) { return true; };
  Ref base = e.newRoundedRect(g, W / 2, H / 2, 700, 900, 20);
  base->fill = fill;
  base->stroke = rgb(0, 0, 1, 1);
  base->strokeWidth = 3;
  base->name = "base";
  return g;
}

} // namespace

void GreetingScene::openBackgrounds() {
  Engine& e = app.eng;
  e.play(app.clickSnd);
  bloccaRec();
  poster->isVisible = true;
  popup = pickerBase(e, view, app._W, app._H, rgb(191 / 255.f, 211 / 255.f, 237 / 255.f));
  popupKind = "fondali";
  popupChosen = false;
  std::vector<Ref> keys;
  for (int k = 1; k <= 10; ++k) {
    Ref b = e.newSprite(popup, bgPulsImageSheet, sequenceData_BgPulsInfo);
    std::string n = kBackgrounds[size_t(k - 1)];
    b->setSequence(n);
    if (!bgPulsImageSheet) b->width = 212, b->height = 208;
    if (k == 1) {
      place(app, *b, app._W / 2, 110, 0.4f);
    } else {
      // The other nine form a grid of three columns. For k = 6, row and col are both 2, which
      // gives x = 384, y = 500.
      int row = (k - 2) / 3 + 1, col = (k - 2) % 3 + 1;
      place(app, *b, 156 + 228.f * (col - 1), 250 + 250.f * (row - 1), 0.92f);
    }
    b->name = "bg_" + n;
    b->onTouch = [this, n](const TouchEvent& t) {
      if (t.phase != Phase::Began || popupChosen) return true;
      popupChosen = true;
      app.eng.play(app.clickSnd);
      closePopup();
      // removePhoto() only sets the photo aside. No pick follows to settle it, so the next call
      // removes it for good.
      removePhoto();
      dropPhotoBefore();
      replacePoster(n);
      poster->isVisible = true;
      return true;
    };
    keys.push_back(b);
  }
  growTouchTargets(keys, (float)app.fingerW, (float)app.fingerH);
}

void GreetingScene::openObjects() {
  Engine& e = app.eng;
  e.play(app.clickSnd);
  popup = pickerBase(e, view, app._W, app._H, rgb(1, 1, 1, 1));
  popupKind = "accessori";
  popupChosen = false;
  for (int k = 1; k <= (int)kThemes.size(); ++k) {
    Ref b = e.newSprite(popup, ogPulsImageSheet, sequenceData_OgPulsInfo);
    std::string n = kThemes[size_t(k - 1)].name;
    b->setSequence(n);
    if (!ogPulsImageSheet) b->width = 212, b->height = 208;
    // The same three-column grid, without a separate first button. For k = 11, row is 4 and col is
    // 2: x = 384, y = 810.
    int row = (k - 1) / 3 + 1, col = (k - 1) % 3 + 1;
    place(app, *b, 156 + 228.f * (col - 1), 210 + 200.f * (row - 1));
    b->name = "og_" + n;
    b->onTouch = [this, n](const TouchEvent& t) {
      if (t.phase != Phase::Began || popupChosen) return true;
      popupChosen = true;
      app.eng.play(app.clickSnd);
      // Recording and playback stop on the choice here, not on opening as in openBackgrounds().
      bloccaRec();
      closePopup();
      swapTheme(n);
      return true;
    };
  }
}

// ---- the card gesture ---------------------------------------------------------

std::optional<GreetingScene::Finger> GreetingScene::calculateDelta(const TouchEvent& t) const {
  // The map is ordered by id, so with three fingers the lowest other id is taken. Callers use only
  // the length of the result, so its sign doesn't matter.
  for (auto& [tid, f] : gestureTouches)
    if (tid != t.id) return Finger{f.x - t.x, f.y - t.y};
  return std::nullopt;
}

// May be called with no gesture under way; the focus is given back only if it was taken.
void GreetingScene::endGesture() {
  if (gestureFocus) app.eng.setFocusAll(nullptr);
  gestureFocus = false;
  refDistance.reset();
  gestureTouches.clear();
  gestureCount = 0;
}

// gestureFocus and refDistance hold the state: no focus is idle, focus alone is a drag, and both
// together are a pinch.
bool GreetingScene::pinchZP(const TouchEvent& t) {
  Engine& e = app.eng;
  // Counts the finger of this event as down even before record() has stored it, which a second
  // finger's Began relies on.
  auto twoDown = [&] {
    int others = 0;
    for (auto& [tid, f] : gestureTouches)
      if (tid != t.id) ++others;
    return 1 + others >= 2;
  };
  auto record = [&] {
    if (!gestureTouches.count(t.id)) ++gestureCount;
    gestureTouches[t.id] = Finger{t.x, t.y};
  };
  if (t.phase == Phase::Began) {
    if (!gestureFocus) {
      e.setFocusAll(nubik);
      gestureFocus = true;
      // Keeps the distance from finger to centre, so she doesn't jump: touched at x = 400 while at
      // 380, she goes to 430 when the finger reaches 450.
      offX = t.x - nubik->x;
      offY = t.y - nubik->y;
      gestureTouches.clear();
      gestureCount = 0;
    } else if (!refDistance && twoDown()) {
      auto d = calculateDelta(t);
      float dist = d ? std::sqrt(d->x * d->x + d->y * d->y) : 0;
      // Two fingers on one point give no reference, because a zero distance would later be divided
      // by; the drag then goes on.
      if (dist > 0) {
        refDistance = dist;
        startXScale = nubik->xScale;
        startYScale = nubik->yScale;
        e.print("distance = " + consoleNumber(dist));
      }
    }
    record();
    return true;
  }
  // A move or lift left over from a gesture already ended, as by a suspend, is ignored.
  if (!gestureFocus) return true;
  if (t.phase == Phase::Moved) {
    if (refDistance && twoDown()) {
      auto d = calculateDelta(t);
      float dist = d ? std::sqrt(d->x * d->x + d->y * d->y) : 0;
      // Measured from the start of the pinch, not from the last move, so it doesn't build up: 200
      // apart at first and 100 now gives 0.5 of the starting scale.
      float scale = dist / *refDistance;
      if (scale > 0) {
        float xs = startXScale * scale, ys = startYScale * scale;
        // Both limits keep her shape: the smaller scale stops at 0.3 and
        // the other stays in proportion to it, as scX and scY are.
        if (xs > 1 || ys > 1) {
          // Past 1 on either axis she returns to the screen's own picture scale, not to 1.
          xs = (float)app.scX;
          ys = (float)app.scY;
        } else if (xs < 0.3f || ys < 0.3f) {
          // With xs = 0.2 and ys = 0.25, least is 0.2, so xs becomes 0.3 and ys 0.375.
          const float least = std::min(xs, ys);
          const bool xLeast = xs <= least, yLeast = ys <= least;
          xs = xLeast ? 0.3f : xs * 0.3f / least;
          ys = yLeast ? 0.3f : ys * 0.3f / least;
        }
        nubik->xScale = xs;
        nubik->yScale = ys;
        // The drag box follows her new size: at xs = 0.5 and a width of 768 it runs from 40 to
        // 718. She isn't moved here; the next drag applies the limits.
        xMax = app._W - 100 * xs;
        yMax = cardBottom - 220 * ys;
        xMin = 80 * xs;
        yMin = cardTop + 200 * ys;
      }
    } else if (!refDistance) {
      float x = t.x - offX, y = t.y - offY;
      if (x > xMax) x = xMax;
      else if (x < xMin) x = xMin;
      if (y > yMax) y = yMax;
      else if (y < yMin) y = yMin;
      nubik->x = x;
      nubik->y = y;
    }
    // Stores the latest position, which calculateDelta() needs when the other finger moves next.
    record();
    return true;
  }
  // Ended or cancelled.
  if (gestureTouches.erase(t.id)) --gestureCount;
  if (gestureTouches.empty()) {
    endGesture();
  } else if (refDistance) {
    // One finger of a pinch lifted: the pinch is over and the finger that
    // stays drags her from where she is.
    refDistance.reset();
    // The last recorded position of the finger that stays; if more than one stays, the lowest id
    // leads.
    const Finger& f = gestureTouches.begin()->second;
    offX = f.x - nubik->x;
    offY = f.y - nubik->y;
  }
  return true;
}

void registerGreetings(Nubik& app) {
  Nubik* a = &app;
  app.eng.addScene("scena_auguri", [a](Engine&) { return std::make_unique<GreetingScene>(*a); });
  Engine* e = &app.eng;
  // The hook stays registered between visits, so it looks the scene up at each call and adds
  // nothing when there is none.
  app.globalsHooks.push_back([e](nlohmann::json& g) {
    GreetingScene* s = greetingScene(*e);
    if (!s) return;
    g["theme"] = s->theme;
    // posterName keeps its value under a photo, so the photo is tested first.
    g["poster"] = s->photo ? "photo" : s->posterName;
    g["message"] = s->messageState();
    g["audioF"] = s->audioF;
    g["tipoF"] = s->tipoF;
  });
}

} // namespace nb
