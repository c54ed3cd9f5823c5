// The runner's script language: every command parses, every mistake names its line.
#include <gtest/gtest.h>

#include "platform/headless/runner.h"

using namespace nb;

TEST(Script, ParsesEveryCommand) {
  const char* text =
      "# a comment\n"
      "wait 500\nframes 3\ntouch began 10 20\ntouch moved 11 21 2\ntap 1 2\n"
      "drag 1 2 3 4 100  # trailing comment\n\n"
      "suspend\nresume\nclock +3600\nclock =1767225600\nmic in.wav\ncamera none\ncamera absent\n"
      "camera pic.jpg\nlibrary none\nalert 1\nscreenshot a.png\ndump a.json\n";
  std::vector<Command> cmds;
  std::string err;
  ASSERT_TRUE(parseScript(text, cmds, err)) << err;
  ASSERT_EQ(cmds.size(), 18u);
  EXPECT_EQ(cmds[0].op, "wait");
  EXPECT_EQ(cmds[0].line, 2);
  EXPECT_EQ(cmds[3].word, "moved");
  EXPECT_EQ(cmds[3].num, (std::vector<double>{11, 21, 2}));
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
    std::vector<Command> cmds;
    std::string err;
    EXPECT_FALSE(parseScript(c.text, cmds, err)) << c.text;
    EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
  }
}
