// Runs the app on a backend: owns the engine and the app, steps frames,
// passes lifecycle events, and renders screenshots. Every backend (headless,
// desktop, web) drives the app through one Host.
#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/app.h"
#include "engine/engine.h"

namespace nb {

struct HostOptions {
  uint64_t seed = 1;         // random seed of the engine
  bool headlessAudio = false; // mix in virtual time (one frame of audio per frame)
  std::string audioOut;      // headless: WAV file of everything the mixer played
};

class HeadlessAudio;
class SoftRenderer;

// The pixels [x0, x1) x [y0, y1) of a w x h screen that a canvas rectangle
// covers: those whose centres lie inside it, as every renderer fills them,
// clipped to the screen.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
PixelRect canvasPixels(const Viewport& v, float x, float y, float cw, float ch, int w, int h);

class Host {
public:
  Host(Platform& p, HostOptions o);
  ~Host();

  Platform& platform;
  Engine eng;
  std::unique_ptr<App> app;

  // Start-up, then the application start event.
  void launch(AppFactory make, const LaunchOptions& lo);
  // One frame: the engine's step, then (headless) one frame of audio.
  void frame();
  void suspend();
  void resume();
  // Headless: the recorder's input from now on (a WAV file; "" = silence).
  bool setMicInput(const std::string& wavPath);
  // Renders the current frame with the software renderer and writes a PNG.
  bool screenshot(const std::string& path, int w, int h);
  // Renders the current frame at w x h pixels and copies the canvas
  // rectangle (x, y, cw, ch) of it into `out`.
  bool capture(float x, float y, float cw, float ch, int w, int h, Image& out);
  nlohmann::json channelsJson() const;
  // What every backend's dump holds: scene, clock, globals, named objects,
  // channels, timers, pending notifications, alert (null here; a backend
  // that shows one fills it in) and console. The app adds its own keys last.
  nlohmann::json dump() const;
  // Flushes outputs (the audio file) before exit.
  void finish();

private:
  HostOptions opt_;
  std::unique_ptr<HeadlessAudio> audio_;
  std::unique_ptr<SoftRenderer> soft_; // kept: it remembers where textures are opaque
  // Renders the current frame at w x h with the software renderer.
  void render(int w, int h, Image& out);
  bool suspended_ = false;
};

} // namespace nb
