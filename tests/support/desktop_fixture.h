// What the desktop tests and benchmarks share: a home-like scene built
// through the engine from pictures written here, a private X server, and
// child processes with a time limit.
#pragma once
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace nb::fixture {

// Writes the scene's pictures, sheets and sound into `dir` (imgs/,
// sheets/, sounds/): an opaque 768 x 1064 background, a sheet with one
// 600 x 800 frame trimmed from a 720 x 960 picture of the pet, a sheet of
// 14 buttons at the home bar's sizes, and "sounds/tone.wav" (0.8 s of
// 440 Hz). False with `err` on a write error.
bool writeAssets(const std::string& dir, std::string& err);

// The home-like scene in `parent`: background, the 13 bar buttons and the
// help key, 4 meters (a bar under its frame button, a rounded track with an
// outline), the jigsaw badge (circle with an outline and a number), two
// lines of text, and the pet's frame. `extras` adds what the plain scene
// lacks: a mirrored, rotated, faded, tinted and embossed copy of things.
void buildScene(Engine& e, const Ref& parent, bool extras);

// A bare-bones X server on a display nobody uses (Xvfb -displayfd).
class Xvfb {
 public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb();
  static std::string program();  // its path, "" when not installed
  // `untilLastClient`: the server ends by itself when its last client
  // disconnects (for a process that keeps its connection to the end);
  // otherwise it lives until this object goes.
  bool start(std::string& why, int width = 1280, int height = 1024, bool untilLastClient = false);
  const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = 0;
  std::string display_;
};

struct Child {
  int status = -1;        // exit status, -1 when killed or not started
  bool timedOut = false;
  double seconds = 0;     // wall time it ran
  std::string out, err;   // what it wrote
};

// A program's arguments and environment as posix_spawn takes them: this
// process's environment changed by `env` (a value sets, nullopt unsets).
// The pointers stay valid while the Spawn lives.
struct Spawn {
  Spawn(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env);
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;
  std::vector<std::string> args, envs;
  std::vector<char*> argv, envp;  // null-terminated
};

// Runs argv[0] (a path) with the environment changed by `env` (a value
// sets, nullopt unsets), killing it after `timeout` seconds.
Child run(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
          double timeout);

// A fresh folder under $TMPDIR (or /tmp).
std::string tempDir(const std::string& tag);

}  // namespace nb::fixture
