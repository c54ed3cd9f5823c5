/*
 * Reads a text script into checked commands and plays them on a backend. parseScript() splits
 * lines into words, matches them against a table of argument shapes and bounds the numbers, so the
 * player can convert them without checking again. ScriptPlayer keeps its place as a command index
 * plus the frames stepped within that command. advance() runs commands that take no frames through
 * act(), and sends touches through touchBefore() ahead of each frame of the others. A failed
 * command sets the exit status, which ends the play.
 */
#include "engine/script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "engine/options.h"

namespace nb {

namespace {

// Argument shapes: N = number, W = word.
const std::map<std::string, std::pair<std::string, std::string>> kShapes = {
    // op        required  optional
    {"wait", {"N", ""}},      {"frames", {"N", ""}},    {"touch", {"WNN", "N"}},
    {"tap", {"NN", ""}},      {"drag", {"NNNNN", ""}},  {"suspend", {"", ""}},
    {"resume", {"", ""}},     {"clock", {"W", ""}},     {"mic", {"W", ""}},
    {"camera", {"W", ""}},    {"library", {"W", ""}},   {"alert", {"N", ""}},
    {"screenshot", {"W", ""}}, {"dump", {"W", ""}},    {"dismiss", {"", ""}},
};

// Bounds of script numbers, so every conversion to a frame count, a
// coordinate or a clock reading stays defined.
constexpr double kMaxMs = 1e8;          // a wait or a drag: about 28 hours
constexpr double kMaxFrames = 6e6;      // the same in frames
constexpr double kMaxCoord = 1e6;       // touch positions, screen units
constexpr double kMaxTouchId = 1e6;
constexpr double kMaxAlertButton = 1000;
constexpr double kMaxEpoch = kMaxEpochOption;

// Any other word counts as Cancelled; the parser lets only the four phase names through.
Phase phaseOf(const std::string& w) {
  return w == "began" ? Phase::Began : w == "moved" ? Phase::Moved : w == "ended" ? Phase::Ended : Phase::Cancelled;
}

}  // namespace

// The small subtraction keeps rounding noise from adding a frame to an exact multiple: 50 ms is 3
// frames, 51 ms is 3.06 and so 4. The longest allowed wait gives 6000000, well within an int.
int framesForMs(double ms) { return (int)std::ceil(ms * 60.0 / 1000.0 - 1e-9); }

// Commands are appended to `out`, which is not cleared; after a failure it still holds those read
// before the bad line.
bool parseScript(const std::string& text, std::vector<ScriptCommand>& out, std::string& err) {
  std::istringstream in(text);
  std::string raw;
  int ln = 0;
  while (std::getline(in, raw)) {
    ++ln;
    // A "#" cuts the line even inside a word, so no argument can contain one. Error messages quote
    // the line as it is after this cut.
    auto hash = raw.find('#');
    if (hash != std::string::npos) raw.erase(hash);
    std::istringstream ls(raw);
    std::vector<std::string> tok;
    // Splitting at white space also drops a trailing carriage return, and means a file name cannot
    // contain spaces.
    for (std::string t; ls >> t;) tok.push_back(t);
    if (tok.empty()) continue;
    auto fail = [&](const std::string& why) {
      err = "script line " + std::to_string(ln) + ": " + why + ": " + raw;
      return false;
    };
    auto it = kShapes.find(tok[0]);
    if (it == kShapes.end()) return fail("unknown command \"" + tok[0] + "\"");
    const std::string& req = it->second.first;
    const std::string& opt = it->second.second;
    size_t nargs = tok.size() - 1;
    // Each letter of a shape is one argument, so touch, with "WNN" and "N", takes 3 or 4.
    if (nargs < req.size() || nargs > req.size() + opt.size())
      return fail("\"" + tok[0] + "\" takes " + std::to_string(req.size()) +
                  (opt.empty() ? "" : " or " + std::to_string(req.size() + opt.size())) + " arguments");
    ScriptCommand c;
    c.line = ln;
    c.op = tok[0];
    std::string shape = req + opt;
    // Numbers and the word go to separate places, so indexes into `num` do not count the word:
    // "touch began 10 20 2" gives word "began" and num 10, 20, 2, with the id at num[2].
    for (size_t i = 0; i < nargs; ++i) {
      if (shape[i] == 'N') {
        double v;
        if (!parseNumber(tok[i + 1], v)) return fail("\"" + tok[i + 1] + "\" is not a number");
        c.num.push_back(v);
      } else {
        c.word = tok[i + 1];
      }
    }
    if (c.op == "touch" && c.word != "began" && c.word != "moved" && c.word != "ended" && c.word != "cancelled")
      return fail("touch phase must be began, moved, ended or cancelled");
    if ((c.op == "wait" || c.op == "frames") && c.num[0] < 0) return fail("negative time");
    if (c.op == "drag" && c.num[4] < 0) return fail("negative time");
    if (c.op == "wait" && c.num[0] > kMaxMs) return fail("wait is at most " + std::to_string(long(kMaxMs)) + " ms");
    if (c.op == "frames" && c.num[0] > kMaxFrames)
      return fail("frames is at most " + std::to_string(long(kMaxFrames)));
    if (c.op == "drag" && c.num[4] > kMaxMs) return fail("a drag lasts at most " + std::to_string(long(kMaxMs)) + " ms");
    if (c.op == "touch" || c.op == "tap" || c.op == "drag") {
      // A drag's first four numbers are its two end points; the fifth is its time, bounded above.
      size_t coords = c.op == "drag" ? 4 : 2;
      for (size_t i = 0; i < coords; ++i)
        if (std::fabs(c.num[i]) > kMaxCoord) return fail("positions lie within -1000000 to 1000000");
      if (c.op == "touch" && c.num.size() > 2 &&
          (c.num[2] < 0 || c.num[2] > kMaxTouchId || c.num[2] != std::floor(c.num[2])))
        return fail("touch id must be a whole number from 0 to 1000000");
    }
    if (c.op == "alert" && (c.num[0] < 1 || c.num[0] > kMaxAlertButton || c.num[0] != std::floor(c.num[0])))
      return fail("alert button must be a whole number from 1 to 1000");
    if (c.op == "clock") {
      double v;
      // The length is tested first, so a sign and at least one more character exist. Refusing a
      // negative rest rules out double signs such as "+-5".
      if (c.word.size() < 2 || (c.word[0] != '+' && c.word[0] != '=' && c.word[0] != '-') ||
          !parseNumber(c.word.substr(1), v) || v < 0)
        return fail("clock takes +SECONDS, -SECONDS or =EPOCH");
      if (v > kMaxEpoch) return fail("clock values are at most 100000000000 seconds");
    }
    out.push_back(c);
  }
  return true;
}

bool readScript(const std::string& path, std::vector<ScriptCommand>& out, std::string& err) {
  std::stringstream ss;
  if (path == "-") {
    ss << std::cin.rdbuf();
  } else {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      err = "cannot read script " + path;
      return false;
    }
    ss << f.rdbuf();
  }
  // An empty input parses to no commands and counts as success.
  return parseScript(ss.str(), out, err);
}

bool pressAlert(std::optional<AlertRequest>& alert, int n, std::string& why) {
  if (!alert) {
    why = "no alert on screen";
    return false;
  }
  // Buttons count from 1, so n equal to the size is the last one, and 0 passes as closing without
  // a button.
  if (n < 0 || n > (int)alert->buttons.size()) {
    why = "the alert has " + std::to_string(alert->buttons.size()) + " buttons";
    return false;
  }
  // The alert is moved out and its slot emptied before the handler runs, so a handler that puts up
  // a new alert in the same slot does not have it wiped afterwards.
  AlertRequest a = std::move(*alert);
  alert.reset();
  if (a.onButton) a.onButton(n);
  return true;
}

// --- The fake devices a backend may lack ---------------------------------

ScriptAnswer ScriptTarget::mic(const std::string&) { return ScriptAnswer::notHere("no microphone file"); }
// These defaults answer NotHere rather than Failed, so a script using a device the backend lacks
// plays on with its status unchanged.
ScriptAnswer ScriptTarget::camera(const std::string&, bool) { return ScriptAnswer::notHere("no scripted camera"); }
ScriptAnswer ScriptTarget::library(const std::string&) {
  return ScriptAnswer::notHere("no scripted photo library");
}
ScriptAnswer ScriptTarget::pressAlert(int) { return ScriptAnswer::notHere("no scripted alerts"); }

// --- The player ----------------------------------------------------------

long ScriptPlayer::framesOf(const ScriptCommand& c) {
  if (c.op == "wait") return framesForMs(c.num[0]);
  // A fraction is cut off: 2.7 steps 2 frames, and 0.5 steps none, so the command is passed over
  // at once.
  if (c.op == "frames") return long(c.num[0]);
  if (c.op == "touch") return 1;
  if (c.op == "tap") return 2;
  // The 2 extra frames are for began and ended: 100 ms gives 6 + 2 = 8, and 0 ms still gives 1 + 2
  // = 3. touchBefore() takes the 2 off again, so both must change together.
  if (c.op == "drag") return std::max(1, framesForMs(c.num[4])) + 2;
  return 0;
}

void ScriptPlayer::touchBefore(const ScriptCommand& c, long k) {
  if (c.op != "touch" && c.op != "tap" && c.op != "drag") return; // wait and frames only step
  float x = float(c.num[0]), y = float(c.num[1]);
  if (c.op == "touch") {
    t_.touch(phaseOf(c.word), c.num.size() > 2 ? int(c.num[2]) : 1, x, y);
  } else if (c.op == "tap") {
    t_.touch(k == 0 ? Phase::Began : Phase::Ended, 1, x, y);
  } else if (c.op == "drag") {
    float x2 = float(c.num[2]), y2 = float(c.num[3]);
    long n = framesOf(c) - 2;
    if (k == 0) {
      t_.touch(Phase::Began, 1, x, y);
    } else if (k <= n) {
      // n is at least 1, so the division is defined. Over 100 ms from x 0 to 60, k runs from 1 to
      // 6 and x is 10, 20 and so on to 60; the last move reaches the end point, and k = 7 lifts
      // the finger there.
      float f = float(k) / float(n);
      t_.touch(Phase::Moved, 1, x + (x2 - x) * f, y + (y2 - y) * f);
    } else {
      t_.touch(Phase::Ended, 1, x2, y2);
    }
  }
}

void ScriptPlayer::act(const ScriptCommand& c) {
  auto say = [&](const std::string& what) { t_.report("script line " + std::to_string(c.line) + ": " + what); };
  // A backend's answer: a failure ends the script with `code`; a command
  // the backend does not have is named and skipped.
  auto answer = [&](const ScriptAnswer& a, int code, const std::string& failure) {
    if (a.kind == ScriptAnswer::Failed) {
      say(failure);
      // Only the status is set here; advance() sees it after act() returns and stops.
      status_ = code;
    } else if (a.kind == ScriptAnswer::NotHere) {
      say("\"" + c.op + "\" is not on this backend (" + a.why + "); skipped");
    }
  };
  if (c.op == "suspend") t_.suspend();
  else if (c.op == "resume") t_.resume();
  else if (c.op == "clock") {
    // Skips the sign; the parser has already checked that the rest is a number that is not
    // negative.
    double v = std::strtod(c.word.c_str() + 1, nullptr);
    if (c.word[0] == '=') t_.setClock(v);
    else t_.moveClock(c.word[0] == '+' ? v : -v);
  } else if (c.op == "mic") {
    answer(t_.mic(c.word), 2, "cannot read microphone input " + c.word);
  } else if (c.op == "camera") {
    // Both words pass an empty picture; "none" means the user cancels, while "absent" also says
    // there is no camera.
    bool none = c.word == "none" || c.word == "absent";
    answer(t_.camera(none ? "" : c.word, c.word != "absent"), 2, "camera " + c.word);
  } else if (c.op == "library") {
    answer(t_.library(c.word == "none" ? "" : c.word), 2, "library " + c.word);
  } else if (c.op == "alert" || c.op == "dismiss") {
    // The parser refuses "alert 0", so n is 0 only for dismiss, which the message below relies on.
    int n = c.op == "alert" ? int(c.num[0]) : 0;
    ScriptAnswer a = t_.pressAlert(n);
    answer(a, 2, (n ? "alert " + std::to_string(n) : std::string("dismiss")) + ": " + a.why);
  } else if (c.op == "screenshot") {
    answer(t_.screenshot(c.word), 1, "cannot write " + c.word);
  } else if (c.op == "dump") {
    answer(t_.dump(c.word), 1, "cannot write " + c.word);
  }
}

// Commands without frames at the end of a script run in the call after its last frame, so a caller
// must go on until this returns false, or they are lost.
bool ScriptPlayer::advance() {
  while (!over_ && next_ < cmds_.size()) {
    const ScriptCommand& c = cmds_[next_];
    long n = framesOf(c);
    // A command that steps no frames is done here and the loop goes on, so several can run before
    // one frame.
    if (frame_ == 0 && n == 0) {
      act(c);
      ++next_;
      if (status_) over_ = true;
      continue;
    }
    touchBefore(c, frame_);
    // The place moves on before the frame is stepped; `c` still refers to the command just served,
    // as the list does not change.
    if (++frame_ >= n) ++next_, frame_ = 0;
    // A target that stops ends the play without touching the status, so a closed window still
    // exits with 0.
    if (!t_.frame()) over_ = true;
    return !over_;
  }
  over_ = true;
  return false;
}

int ScriptPlayer::playAll() {
  while (advance()) {
  }
  return status_;
}

}  // namespace nb
