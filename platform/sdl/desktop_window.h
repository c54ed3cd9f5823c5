// The desktop app's window: SDL2 with an OpenGL ES 2.0 context, the GL
// renderer, input, audio and lifecycle around one Host, and the loop that
// runs it live. The test mode (desktop_script.h) plays a script through
// the same window with the members at the end.
#pragma once
#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/app.h"
#include "engine/draw.h"
#include "engine/host.h"
#include "engine/render/damage.h"
#include "platform/gl/gl_renderer.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/desktop_options.h"
#include "platform/sdl/desktop_platform.h"
#include "platform/sdl/input.h"

namespace nb {

class Desktop {
 public:
  explicit Desktop(const DesktopOptions& o) : opt_(o) {}
  ~Desktop();

  // Opens the window and launches the app in it: 0, or the exit status
  // when the window cannot be made.
  int open(AppFactory make);
  // Runs live (real time, real input) until the window is closed.
  void loop();

  // --- For the test mode ------------------------------------------------
  const DesktopOptions& options() const { return opt_; }
  Host& host() { return *host_; }
  DesktopPlatform& platform() { return *plat_; }
  GlRenderer& gl() { return *gl_; }
  DesktopAudio& audio() { return *audio_; }
  SDL_Window* window() { return win_; }
  InputGeom geom() const;
  // Hands every event waiting on to the app.
  void pump();
  // One engine frame (on the virtual clock in test mode).
  void stepOnce();
  // Draws and presents the frame when it differs from the one on screen
  // (or the window needs it again); true when it presented.
  bool render();
  bool closed() const { return quit_; }
  bool suspended() const { return suspended_; }
  // Pictures decoded when the first frame was presented.
  uint64_t firstFrameBytes() const { return firstFrameBytes_; }
  // After a script: the person at the window takes over, live.
  void goLive();

 private:
  int makeWindow(int w, int h);
  void makeHost(int pixelWidth, int pixelHeight);
  void launch(AppFactory make);
  void decodeFirstFrame(int pixelWidth, int pixelHeight);
  void handle(const SDL_Event& e);
  void present() { SDL_GL_SwapWindow(win_); }
  void suspend();
  void resume();
  void showAlert(AlertRequest a);
  bool capture(float x, float y, float w, float h, Image& out);

  DesktopOptions opt_;
  std::string title_;
  SDL_Window* win_ = nullptr;
  SDL_GLContext ctx_ = nullptr;
  bool sdl_ = false;
  std::unique_ptr<GlRenderer> gl_;
  std::unique_ptr<DesktopPlatform> plat_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<DesktopAudio> audio_;
  TouchInput input_;
  std::vector<TouchOut> touches_;
  DrawList list_;
  DamageTracker damage_;
  int quiet_ = 0;  // frames known to be quiet when the loop went to sleep
  bool quit_ = false, suspended_ = false, exposed_ = true;
  bool live_ = false;  // test mode: the script has run (--stay), real input counts again
  bool firstFrameShown_ = false;
  uint64_t firstFrameBytes_ = 0;
  double acc_ = 0, last_ = 0;
};

}  // namespace nb
