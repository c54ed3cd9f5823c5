/*
 * Carries one app through its life on top of the engine and turns the engine's state into pictures
 * or JSON. launch builds and starts the app; from then on frame steps the engine and, when
 * headless audio was asked for, the mixer after it. Pictures start as a draw list from the engine,
 * which the software renderer draws into an Image to be saved as a PNG or cut to a canvas
 * rectangle. The app and the headless audio may both be absent, so methods test for them before
 * use.
 */
#include "engine/host.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/headless_audio.h"
#include "engine/render/image_io.h"
#include "engine/render/soft.h"
#include "engine/utc.h"

namespace nb {

// The log callback keeps `this`. That holds because a Host can be neither copied nor moved: it has
// unique_ptr members and a declared destructor.
Host::Host(Platform& p, HostOptions o) : platform(p), eng(p), opt_(std::move(o)) {
  eng.rng.reseed(opt_.seed);
  if (opt_.headlessAudio) {
    HeadlessAudioDef d;
    d.log = [this](const std::string& l) { eng.print(l); };
    audio_ = std::make_unique<HeadlessAudio>(eng.audio(), eng.capture(), d);
    if (!opt_.audioOut.empty()) audio_->openOutput(opt_.audioOut);
  }
}

// Defined here because unique_ptr needs HeadlessAudio and SoftRenderer to be complete types to
// delete them. Left to member order, audio_ and soft_ would be destroyed before the app; the reset
// puts the app first.
Host::~Host() {
  // The app's scenes and objects go before the engine that holds them.
  app.reset();
}

void Host::launch(AppFactory make, const LaunchOptions& lo) {
  if (!make) return;
  app = make(eng);
  if (!app) return;
  app->start(lo);
  app->systemEvent("applicationStart");
}

// The engine goes first, so the audio frame is made after the step has had its say about sounds.
void Host::frame() {
  eng.step();
  if (audio_) audio_->frame();
}

// The app hears of the suspension before its sounds are paused; resume runs in the opposite order.
// A repeated call does nothing, so the app gets one event per change.
void Host::suspend() {
  if (suspended_) return;
  suspended_ = true;
  if (app) app->systemEvent("applicationSuspend");
  eng.audio().pauseAll();
}

void Host::resume() {
  if (!suspended_) return;
  suspended_ = false;
  eng.audio().resumeAll();
  if (app) app->systemEvent("applicationResume");
}

bool Host::setMicInput(const std::string& wavPath) {
  if (!audio_) return false;
  if (wavPath.empty()) {
    audio_->clearMic();
    return true;
  }
  return audio_->setMic(wavPath);
}

void Host::render(int w, int h, Image& out) {
  if (!soft_) soft_ = std::make_unique<SoftRenderer>();
  DrawList dl;
  eng.buildDrawList(dl, w, h);
  out.resize(w, h);
  soft_->draw(dl, out);
}

bool Host::screenshot(const std::string& path, int w, int h) {
  Image img;
  render(w, h, img);
  return writePng(img, path);
}

PixelRect canvasPixels(const Viewport& v, float x, float y, float cw, float ch, int w, int h) {
  // A pixel belongs to the rectangle when its centre does, so an edge on a
  // half pixel leaves out the row the rectangle only half covers.
  const double sx = v.w / double(kCanvasW), sy = v.h / double(kCanvasH);
  // Pixel n has its centre at n + 0.5, so the first pixel at or past p is ceil(p - 0.5): 10.5
  // gives 10, 10.6 gives 11. Near and far edges round alike, so rectangles that share an edge
  // share no pixel. Clamping before the cast keeps a far-off edge from overflowing the int.
  auto edge = [](double p, int n) { return (int)std::clamp(std::ceil(p - 0.5), 0.0, double(n)); };
  PixelRect r;
  r.x0 = edge(v.x + x * sx, w);
  r.y0 = edge(v.y + y * sy, h);
  r.x1 = edge(v.x + (double(x) + cw) * sx, w);
  r.y1 = edge(v.y + (double(y) + ch) * sy, h);
  return r;
}

bool Host::capture(float x, float y, float cw, float ch, int w, int h, Image& out) {
  Image img;
  // A picture held from an earlier capture goes before the new one is made.
  out = Image{};
  // The same viewport that buildDrawList uses, so the rectangle lands where the canvas is drawn.
  // An empty one returns before the cost of rendering.
  PixelRect p = canvasPixels(eng.viewport(w, h), x, y, cw, ch, w, h);
  if (p.empty()) return false;
  render(w, h, img);
  const int x0 = p.x0, y0 = p.y0, x1 = p.x1, y1 = p.y1;
  if (x0 == 0 && y0 == 0 && x1 == w && y1 == h) {
    out = std::move(img); // the whole frame: no second copy of it
    return true;
  }
  out.resize(x1 - x0, y1 - y0);
  for (int r = y0; r < y1; ++r) std::copy(img.at(x0, r), img.at(x0, r) + (x1 - x0) * 4, out.at(0, r - y0));
  return true;
}

nlohmann::json Host::channelsJson() const {
  nlohmann::json out = nlohmann::json::array();
  // Sounds are named as the app names them: relative to the asset tree or,
  // for the voice recording, to the documents folder.
  const std::string prefixes[] = {platform.assetsDir() + "/", platform.documentsDir() + "/"};
  for (const ChannelInfo& c : const_cast<Engine&>(eng).audio().channelsInfo()) {
    if (c.path.empty()) continue;
    std::string p = c.path;
    // The slash that ends each prefix keeps a sibling folder whose name merely begins the same
    // from matching. A path under neither folder stays whole.
    for (const std::string& prefix : prefixes)
      if (p.compare(0, prefix.size(), prefix) == 0) {
        p = p.substr(prefix.size());
        break;
      }
    out.push_back({{"channel", c.channel}, {"sound", p}, {"playing", c.playing},
                   {"volume", c.volume}, {"pitch", c.pitch}, {"loops", c.loops}});
  }
  return out;
}

nlohmann::json Host::dump() const {
  const Engine& e = eng;
  nlohmann::json d;
  d["scene"] = e.currentSceneName();
  d["clock"] = {{"ms", e.nowMs()}, {"epoch", platform.wallClock()}};
  d["globals"] = app ? app->globals() : nlohmann::json::object();
  nlohmann::json objs = nlohmann::json::array();
  for (auto& o : e.namedObjects()) {
    nlohmann::json j = {{"name", o->name},     {"x", o->x},         {"y", o->y},
                        {"xScale", o->xScale}, {"yScale", o->yScale}, {"alpha", o->alpha},
                        {"visible", o->visibleInTree()}};
    if (o->kind != Kind::Group) {
      j["width"] = o->width;
      j["height"] = o->height;
    }
    if (o->kind == Kind::Rect || o->kind == Kind::RoundRect || o->kind == Kind::Circle)
      j["fill"] = {o->fill.r, o->fill.g, o->fill.b, o->fill.a};
    if (o->kind == Kind::Text) j["text"] = o->text;
    // How a picture is coloured, outlined and filtered, where it is.
    const Color& t = o->tint;
    if (o->kind != Kind::Group && (t.r != 1 || t.g != 1 || t.b != 1 || t.a != 1)) j["tint"] = {t.r, t.g, t.b, t.a};
    if (o->strokeWidth > 0 && o->stroke.a > 0) {
      j["stroke"] = {o->stroke.r, o->stroke.g, o->stroke.b, o->stroke.a};
      j["strokeWidth"] = o->strokeWidth;
    }
    if (o->emboss > 0) j["emboss"] = o->emboss;
    if (o->sheet) j["sheet"] = o->sheet->path;
    if (o->sprite) {
      // `frame` is the 1-based place within the sequence, not the frame's number in the sheet.
      j["sequence"] = o->sequenceName();
      j["frame"] = o->framePlace();
      j["playing"] = o->isPlaying();
    }
    Bounds b = o->contentBounds();
    j["bounds"] = {b.xMin, b.yMin, b.xMax, b.yMax};
    objs.push_back(j);
  }
  d["objects"] = objs;
  d["channels"] = channelsJson();
  d["timers"] = e.pendingTimers();
  nlohmann::json notes = nlohmann::json::array();
  for (auto& n : platform.pendingNotifications())
    notes.push_back({{"at", isoUtc(n.at)}, {"alert", n.alert}, {"badge", n.badge}, {"sound", n.sound}, {"data", n.data}});
  d["notifications"] = notes;
  d["alert"] = nullptr;
  d["console"] = e.console();
  if (app) app->dumpExtra(d);
  return d;
}

void Host::finish() {
  if (audio_) audio_->closeOutput();
}

} // namespace nb
