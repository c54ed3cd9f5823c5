// The touch script: one reader and one player for every backend.
//
// A script is lines of commands (see README: wait, frames, touch, tap,
// drag, suspend, resume, clock, mic, camera, library, alert, dismiss,
// screenshot, dump; "#" starts a comment). The reader refuses the first bad
// line, naming it, and bounds every number so that each conversion to a
// frame count, a coordinate or a clock reading is defined.
//
// The player turns the commands into frames and calls on a ScriptTarget,
// the backend's side: a backend steps frames, hands touches on, moves its
// virtual clock and writes screenshots and dumps; the fake devices (the
// microphone file, the camera and photo library pictures, the alert's
// buttons) it answers where it has them, and "not on this backend" where
// it does not: the player then says so on one line and plays on.
//
// Timing, the same everywhere: `wait MS` is ceil(MS * 60 / 1000) frames;
// `touch` is the touch, then one frame; `tap` is touch 1 began, a frame,
// ended, a frame; `drag` is began, a frame, then one moved and a frame per
// frame of its time (at least one), then ended and a frame. Every other
// command acts at once, between two frames.
//
// Exit status: 0 the script was played; 2 a command that could not be
// done (no alert on screen, a microphone file that cannot be read); 1 a
// screenshot or dump that could not be written. Playing stops at the first
// failure.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/platform.h"

namespace nb {

// One command, read. `line` is 1-based in the script.
struct ScriptCommand {
  int line = 0;
  std::string op;            // wait, frames, touch, tap, drag, ...
  std::vector<double> num;   // numeric arguments
  std::string word;          // phase, file name or clock form
};

// Reads a whole script; on the first bad line returns false and sets `err`
// to "script line N: ...".
bool parseScript(const std::string& text, std::vector<ScriptCommand>& out, std::string& err);
// Reads and parses a script file ("-" = standard input).
bool readScript(const std::string& path, std::vector<ScriptCommand>& out, std::string& err);

// A backend's answer to one command.
struct ScriptAnswer {
  enum Kind { Done, Failed, NotHere } kind = Done;
  std::string why;  // Failed: what went wrong; NotHere: what the backend does instead

  static ScriptAnswer done() { return {}; }
  static ScriptAnswer failed(std::string why) { return {Failed, std::move(why)}; }
  static ScriptAnswer notHere(std::string why) { return {NotHere, std::move(why)}; }
};

// What a backend does for the player. The first group every backend has;
// the fake devices default to "not on this backend".
class ScriptTarget {
 public:
  virtual ~ScriptTarget() = default;

  // One engine frame, with what the backend does around it (drawing,
  // pacing); false when the backend can play no further (its window was
  // closed): the player stops there, as after the last command.
  virtual bool frame() = 0;
  // A touch, as the device reports one; touch 1 is the mouse or first
  // finger, the others are further fingers.
  virtual void touch(Phase ph, int id, float x, float y) = 0;
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // The virtual wall clock: moved by `seconds` (either way), or set.
  virtual void moveClock(double seconds) = 0;
  virtual void setClock(double epoch) = 0;
  virtual ScriptAnswer screenshot(const std::string& path) = 0;
  virtual ScriptAnswer dump(const std::string& path) = 0;

  // The microphone's input from now on (a WAV file).
  virtual ScriptAnswer mic(const std::string& wavPath);
  // The picture the next camera request hands over ("" = the user
  // cancels); `present` false: the device has no camera.
  virtual ScriptAnswer camera(const std::string& picture, bool present);
  // The picture the next photo library request hands over ("" = cancels).
  virtual ScriptAnswer library(const std::string& picture);
  // Presses button n (1-based) of the alert on screen; 0 closes it
  // without a button, as a back key does.
  virtual ScriptAnswer pressAlert(int n);

  // A line from the player: a failure or a command skipped.
  virtual void report(const std::string& line) = 0;
};

// Plays commands on a target, one frame at a time, so that a backend that
// must give the browser its turn between frames can play a script across
// many calls; others call playAll().
class ScriptPlayer {
 public:
  ScriptPlayer(std::vector<ScriptCommand> cmds, ScriptTarget& target)
      : cmds_(std::move(cmds)), t_(target) {}

  // Does the commands due before the next frame, then steps that frame:
  // true when a frame was stepped, false when the script is over (played
  // to its end, failed, or the target stopped).
  bool advance();
  // Plays to the end; the exit status.
  int playAll();

  bool over() const { return over_; }
  int status() const { return status_; }

 private:
  // Frames that command `c` steps (0: it acts at once).
  static long framesOf(const ScriptCommand& c);
  void act(const ScriptCommand& c);
  // The touch due before frame `k` of a touch, tap or drag.
  void touchBefore(const ScriptCommand& c, long k);

  std::vector<ScriptCommand> cmds_;
  ScriptTarget& t_;
  size_t next_ = 0;  // the command in progress
  long frame_ = 0;   // frames of it stepped
  int status_ = 0;
  bool over_ = false;
};

// Frames of a wait of `ms` milliseconds at 60 frames per second.
int framesForMs(double ms);

// A script's press on the alert a backend keeps on its screen: button n
// (1-based), or 0 to close it without one; the alert is gone and its
// handler has run. False with `why` when there is none or n is past its
// buttons.
bool pressAlert(std::optional<AlertRequest>& alert, int n, std::string& why);

}  // namespace nb
