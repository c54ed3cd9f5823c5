// The script language and its player: every command parses, every mistake
// names its line, and every backend gets the same frames and calls.
#include <gtest/gtest.h>

#include "engine/script.h"

using namespace nb;

TEST(Script, ParsesEveryCommand) {
  const char* text =
      "# a comment\n"
      "wait 500\nframes 3\ntouch began 10 20\ntouch moved 11 21 2\ntap 1 2\n"
      "drag 1 2 3 4 100  # trailing comment\n\n"
      "suspend\nresume\nclock +3600\nclock =1767225600\nmic in.wav\ncamera none\ncamera absent\n"
      "camera pic.jpg\nlibrary none\nalert 1\nscreenshot a.png\ndump a.json\n";
  std::vector<ScriptCommand> cmds;
  std::string err;
  ASSERT_TRUE(parseScript(text, cmds, err)) << err;
  // Eighteen commands come from the text; the comment line and the blank line after "drag" add
  // none.
  ASSERT_EQ(cmds.size(), 18u);
  EXPECT_EQ(cmds[0].op, "wait");
  EXPECT_EQ(cmds[0].line, 2);
  EXPECT_EQ(cmds[3].word, "moved");
  // The phase goes to word and the figures after it to num, in script order: x, y, then the
  // optional touch id.
  EXPECT_EQ(cmds[3].num, (std::vector<double>{11, 21, 2}));
  // The comment after the five numbers of "drag" must be cut off before arguments are counted.
  EXPECT_EQ(cmds[5].num.size(), 5u);
}

TEST(Script, BadLinesAreNamed) {
  struct Case { const char* text; const char* mentions; } cases[] = {
      {"wait 1\njump 3\n", "line 2: unknown command \"jump\""},
      {"wait\n", "line 1: \"wait\" takes 1 arguments"},
      {"wait abc\n", "\"abc\" is not a number"},
      {"wait -5\n", "negative time"},
      {"touch poke 1 2\n", "touch phase"},
      {"tap 1 2 3\n", "takes 2 arguments"},
      {"clock 5\n", "clock takes"},
      {"alert 0\n", "alert button"},
      {"\n\ndrag 1 2 3 4\n", "line 3"},
      {"frames 1e999\n", "is not a number"},
  };
  for (auto& c : cases) {
    std::vector<ScriptCommand> cmds;
    std::string err;
    EXPECT_FALSE(parseScript(c.text, cmds, err)) << c.text;
    // A substring is enough, so a case can check the line number, the reason or both without
    // fixing the whole wording.
    EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
  }
}

// --- The player ------------------------------------------------------------

namespace {

// Writes down every call; `devices` false leaves the fake devices to the
// base class ("not on this backend"); `refuse` makes the alert, the
// screenshot and the dump fail; `closeAfter` frames later it is closed.
struct LogTarget : ScriptTarget {
  bool devices = true, refuse = false;
  // The count of frames is at least 1 when it is compared, so -1 means the window stays open.
  int closeAfter = -1;
  std::vector<std::string> log;
  int frames = 0;

  void put(const std::string& s) { log.push_back(s); }
  // std::to_string gives six decimals, so 5 arrives as "5.000000"; cutting the zeros leaves "5."
  // and then the point goes too. The point also stops the cut, so 10 keeps its own zero.
  static std::string n(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  }
  // The frame is logged before the answer is given, so the frame that closes the window is in the
  // log: closeAfter 2 leaves two "frame" entries.
  bool frame() override {
    put("frame");
    return ++frames != closeAfter;
  }
  // The id is logged ahead of the position, so the script's "touch began 5 6 2" reads "began 2 5
  // 6".
  void touch(Phase ph, int id, float x, float y) override {
    put(std::string(phaseName(ph)) + " " + std::to_string(id) + " " + n(x) + " " + n(y));
  }
  void suspend() override { put("suspend"); }
  void resume() override { put("resume"); }
  void moveClock(double s) override { put("move " + n(s)); }
  void setClock(double e) override { put("set " + n(e)); }
  ScriptAnswer screenshot(const std::string& p) override { return answer("screenshot " + p); }
  ScriptAnswer dump(const std::string& p) override { return answer("dump " + p); }
  // Without devices the base class answers and nothing is logged here, which leaves the player's
  // own report as the only trace of the command.
  ScriptAnswer mic(const std::string& p) override { return devices ? answer("mic " + p) : ScriptTarget::mic(p); }
  // "camera none" and "camera absent" both come with an empty path; only `present` tells them
  // apart.
  ScriptAnswer camera(const std::string& p, bool present) override {
    return devices ? answer("camera '" + p + "' " + (present ? "present" : "absent")) : ScriptTarget::camera(p, present);
  }
  ScriptAnswer library(const std::string& p) override {
    return devices ? answer("library '" + p + "'") : ScriptTarget::library(p);
  }
  // "dismiss" arrives here as button 0, a number the parser refuses for "alert".
  ScriptAnswer pressAlert(int b) override {
    return devices ? answer("press " + std::to_string(b)) : ScriptTarget::pressAlert(b);
  }
  void report(const std::string& line) override { put("report: " + line); }
  // The call is logged before it is refused, so a failing case expects the call first and the
  // player's report after it.
  ScriptAnswer answer(const std::string& s) {
    put(s);
    return refuse ? ScriptAnswer::failed("refused") : ScriptAnswer::done();
  }
};

// Joining the lines lets gtest show a mismatch as a line-by-line difference, and the newline after
// each entry keeps neighbouring entries from running together.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (auto& l : v) s += l + "\n";
  return s;
}

}  // namespace

TEST(ScriptPlayer, CommandsBecomeFramesAndCallsInOrder) {
  // Frames last a sixtieth of a second. A drag of 34 ms needs a little over two, so it takes three
  // moves, each a third of the way: 10 20, 20 40, 30 60. A tap spends one frame on its press and
  // one on its release.
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> want;
    int status = 0;
    bool devices = true, refuse = false;
    int closeAfter = -1;
  } cases[] = {
      {"a touch and a tap, each followed by its frame; a wait of 50 ms is three frames",
       "touch began 5 6 2\ntap 10 20\nwait 50\nframes 0\n",
       {"began 2 5 6", "frame", "began 1 10 20", "frame", "ended 1 10 20", "frame", "frame", "frame", "frame"}},
      {"a drag: began, a moved per frame of its time, ended",
       "drag 0 0 30 60 34\n",
       {"began 1 0 0", "frame", "moved 1 10 20", "frame", "moved 1 20 40", "frame", "moved 1 30 60", "frame",
        "ended 1 30 60", "frame"}},
      {"a drag of no time still moves once",
       "drag 0 0 8 8 0\n", {"began 1 0 0", "frame", "moved 1 8 8", "frame", "ended 1 8 8", "frame"}},
      {"everything else acts between frames",
       "suspend\nclock +5\nclock -7\nclock =100\nresume\ncamera absent\ncamera none\ncamera a.jpg\n"
       "library none\nmic in.wav\nalert 2\ndismiss\nframes 1\nscreenshot s.png\ndump d.json\n",
       {"suspend", "move 5", "move -7", "set 100", "resume", "camera '' absent", "camera '' present",
        "camera 'a.jpg' present", "library ''", "mic in.wav", "press 2", "press 0", "frame", "screenshot s.png",
        "dump d.json"}},
      {"a backend without the fake devices names each one and plays on",
       "mic in.wav\ncamera none\nlibrary x.jpg\ndismiss\nframes 1\n",
       {"report: script line 1: \"mic\" is not on this backend (no microphone file); skipped",
        "report: script line 2: \"camera\" is not on this backend (no scripted camera); skipped",
        "report: script line 3: \"library\" is not on this backend (no scripted photo library); skipped",
        "report: script line 4: \"dismiss\" is not on this backend (no scripted alerts); skipped", "frame"},
       0, false},
      {"an alert that cannot be pressed ends the script with status 2",
       "frames 1\nalert 1\nframes 1\n", {"frame", "press 1", "report: script line 2: alert 1: refused"}, 2, true, true},
      {"so does a microphone file that cannot be read",
       "mic a.wav\nframes 1\n", {"mic a.wav", "report: script line 1: cannot read microphone input a.wav"}, 2, true,
       true},
      {"a file that cannot be written ends it with status 1",
       "dump d.json\nframes 1\n", {"dump d.json", "report: script line 1: cannot write d.json"}, 1, true, true},
      {"a closed window ends it where it is, without a failure",
       "wait 1000\ndump d.json\n", {"frame", "frame"}, 0, true, false, 2},
  };
  // The outcome of a case is its whole log plus the player's status, so an extra call, a missing
  // frame or a changed order fails it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptCommand> cmds;
    std::string err;
    // A script that does not parse ends the whole test here, and the cases after it do not run.
    ASSERT_TRUE(parseScript(c.script, cmds, err)) << err;
    LogTarget t;
    t.devices = c.devices, t.refuse = c.refuse, t.closeAfter = c.closeAfter;
    EXPECT_EQ(ScriptPlayer(cmds, t).playAll(), c.status);
    EXPECT_EQ(joined(t.log), joined(c.want));
  }
}

// A backend that gives the browser its turn plays one frame per call.
TEST(ScriptPlayer, AdvancesOneFrameAtATime) {
  std::vector<ScriptCommand> cmds;
  std::string err;
  ASSERT_TRUE(parseScript("frames 2\nsuspend\ntap 1 1\nresume\n", cmds, err)) << err;
  LogTarget t;
  ScriptPlayer p(cmds, t);
  std::vector<size_t> after;
  while (p.advance()) after.push_back(t.log.size());
  // The sizes show where each call stopped. Two calls play the two frames (1, 2); the third runs
  // suspend, the press and its frame (5); the fourth runs the release and its frame (7). The fifth
  // runs only resume, plays no frame and returns false, so its size of 8 is not recorded.
  EXPECT_EQ(after, (std::vector<size_t>{1, 2, 5, 7}));
  EXPECT_EQ(t.log.back(), "resume");
  EXPECT_TRUE(p.over());
  // Asking again after the end must be harmless: still false, with the status left at 0.
  EXPECT_FALSE(p.advance());
  EXPECT_EQ(p.status(), 0);
}
