// Animated sprites: timing of frames, loops, bounce, events, silent switches,
// and where trimmed frames are drawn.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/fake_platform.h"

using namespace nb;


TEST(Sprite, FrameKOfNIsShownFromKMinusOneTimesTOverN) {
  // 21 frames over 600 ms, and 16 over 2000 ms.
  struct Case { std::vector<int> frames; double time; } cases[] = {
      {{1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1}, 600},
      {{1, 2, 3, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 3, 2, 1}, 2000},
  };
  for (auto& c : cases) {
    FakePlatform p;
    Engine e(p);
    Sequence q;
    q.name = "s";
    q.frames = c.frames;
    q.time = c.time;
    // With a single pass, the last place must hold once the time is up.
    q.loopCount = 1;
    Ref s = e.newSprite(nullptr, fakeSheet(6), {q});
    s->play();
    int n = (int)c.frames.size();
    double per = c.time / n;
    int ended = -1;
    s->addListener([&](const SpriteEvent& ev) {
      if (ev.phase == "ended") ended = (int)e.frameCount();
    });
    // 200 steps are about 3333 ms, enough to run past the end of the longer sequence.
    for (int f = 1; f <= 200; ++f) {
      e.step();
      double t = f * kFrameMs;
      // The small addition keeps a time that falls exactly on a frame's start from rounding down
      // to the frame before. With 21 frames in 600 ms each lasts about 28.6 ms, so step 2, at 33.3
      // ms, expects place 2. The minimum holds the last place after the end.
      int expect = std::min(n, (int)std::floor(t / per + 1e-6) + 1);
      ASSERT_EQ(s->framePlace(), expect) << "at " << t << " ms";
      // framePlace counts from 1 within the sequence, while frame is the number in the sheet: in
      // the first list place 7 shows frame 5.
      ASSERT_EQ(s->frame, c.frames[expect - 1]);
    }
    // "ended" is due on the first step at or past the full time: step 36 for 600 ms, step 120 for
    // 2000. The small subtraction keeps an exact quotient from rounding up one step.
    EXPECT_EQ(ended, (int)std::ceil(c.time / kFrameMs - 1e-6));
  }
}

TEST(Sprite, StartCountBounceAndLoops) {
  FakePlatform p;
  Engine e(p);
  auto sheet = fakeSheet(8);
  // With an empty frame list the sequence runs from its start for its count: start 3 and count 3
  // give frames 3, 4 and 5. Then come the time of one pass and the number of passes.
  Sequence range{"range", nullptr, 3, 3, {}, 300, 2, ""};
  Sequence bounce{"bounce", nullptr, 1, 4, {}, 400, 1, "bounce"};
  Sequence forever{"forever", nullptr, 1, 2, {}, 200, 0, ""};
  Ref s = e.newSprite(nullptr, sheet, {range, bounce, forever});
  int ends = 0, nexts = 0;
  s->addListener([&](const SpriteEvent& ev) { ev.phase == "ended" ? ++ends : ++nexts; });

  // 3 frames of 100 ms, two passes: 3 4 5 3 4 5, then "ended" once.
  s->setSequence("range");
  s->play();
  std::vector<int> seen{s->frame};
  for (int i = 0; i < 60; ++i) {
    e.step();
    // Six steps are 100 ms, one frame of this sequence, so each sample is taken just as the next
    // frame is due.
    if (i % 6 == 5) seen.push_back(s->frame);
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 4, 5, 3, 4, 5, 5, 5, 5, 5, 5}));
  EXPECT_EQ(ends, 1);
  // Six frames shown make five changes, the wrap from 5 back to 3 included; the end sends "ended"
  // and no further change.
  EXPECT_EQ(nexts, 5);
  EXPECT_FALSE(s->isPlaying());

  // Bounce goes forward then back: 1 2 3 4 3 2 1.
  ends = 0;
  s->setSequence("bounce");
  s->play();
  std::vector<int> frames{s->frame};
  for (int i = 0; i < 120; ++i) {
    e.step();
    // Only changes are recorded, so this checks the order of the frames and not how long each is
    // shown.
    if (s->frame != frames.back()) frames.push_back(s->frame);
  }
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 3, 2, 1}));
  EXPECT_EQ(ends, 1);

  // loopCount 0 never ends.
  ends = 0;
  s->setSequence("forever");
  s->play();
  // 600 steps are ten seconds, or fifty passes of 200 ms.
  steps(e, 600);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(ends, 0);
}

TEST(Sprite, SwitchingEndsSilentlyAndShowsTheFirstFrame) {
  FakePlatform p;
  Engine e(p);
  // A sequence without a sheet uses the sprite's own; "b" brings another, so switching must change
  // the sheet as well as the frame.
  auto own = fakeSheet(4), other = fakeSheet(9, "imgs/other.png");
  Sequence a{"a", nullptr, 1, 4, {}, 400, 1, ""};
  Sequence b{"b", other, 7, 3, {}, 300, 1, ""};
  Ref s = e.newSprite(nullptr, own, {a, b});
  bool aEnded = false;
  s->setSequence("a");
  s->play();
  s->addListener([&](const SpriteEvent& ev) {
    if (ev.phase == "ended" && s->sequenceName() == "a") aEnded = true;
  });
  // Ten steps are about 167 ms, so "a" is still in the middle of its 400 ms when it is replaced.
  steps(e, 10);
  s->setSequence("b");
  EXPECT_EQ(s->sequenceName(), "b");
  EXPECT_EQ(s->frame, 7);
  EXPECT_EQ(s->sheet, other);
  EXPECT_FALSE(s->isPlaying());
  // A full second, well past the time at which "a" would have ended.
  steps(e, 60);
  EXPECT_FALSE(aEnded);
  // setFrame takes a place in the sequence, not a sheet number: "b" starts at 7, so place 3 is
  // frame 9.
  s->setFrame(3);
  EXPECT_EQ(s->frame, 9);
  EXPECT_EQ(s->framePlace(), 3);
  s->setSequence("missing"); // warns, keeps the current one
  EXPECT_EQ(s->sequenceName(), "b");
  EXPECT_FALSE(p.lines.empty());
}

TEST(Sprite, ListenersMayDetachAndRemoveTheSpriteInsideEvents) {
  FakePlatform p;
  Engine e(p);
  Sequence a{"a", nullptr, 1, 4, {}, 100, 0, ""};
  Ref s = e.newSprite(nullptr, fakeSheet(4), {a});
  s->play();
  int first = 0, second = 0;
  // Declared before the first listener because that one captures it by reference; the real id is
  // filled in before any step sends an event.
  uint64_t id2 = 0;
  s->addListener([&](const SpriteEvent&) {
    ++first;
    s->removeListener(id2); // the later listener must not run for this event
  });
  id2 = s->addListener([&](const SpriteEvent&) { ++second; });
  // Each frame lasts 25 ms, so three steps, 50 ms, are enough for at least one event.
  steps(e, 3);
  EXPECT_GE(first, 1);
  EXPECT_EQ(second, 0);
  // The test's own reference keeps the sprite usable after it has left the scene, as the calls at
  // the end need.
  s->addListener([&](const SpriteEvent&) { s->removeSelf(); });
  int before = first;
  steps(e, 20);
  EXPECT_EQ(first, before + 1); // removed: no more events
  s->play();
  // Setting a sequence stops playback even when it is the current one, and this holds for a
  // removed sprite too.
  s->setSequence("a");
  EXPECT_FALSE(s->isPlaying());
}

TEST(Sprite, TrimmedFramesDrawAtTheirPlaceAndSpritesCentreOnThePicture) {
  FakePlatform p;
  Engine e(p);
  auto sheet = fakeSheet(2);
  auto tex = std::make_shared<Texture>();
  tex->width = 512, tex->height = 512;
  sheet->tex = tex;
  Sequence a{"a", nullptr, 1, 2, {}, 100, 1, ""};
  Ref s = e.newSprite(nullptr, sheet, {a});
  s->x = 384, s->y = 532;
  // The size is that of the untrimmed picture, not of the 100 x 200 frame cut from it.
  EXPECT_FLOAT_EQ(s->width, 720);
  EXPECT_FLOAT_EQ(s->height, 960);
  DrawList dl;
  e.buildDrawList(dl, 768, 1024);
  ASSERT_EQ(dl.quads.size(), 1u);
  const Quad& q = dl.quads[0];
  // Picture's top-left is (384-360, 532-480) = (24, 52); the frame sits 300, 400 into it.
  EXPECT_FLOAT_EQ(q.x[0], 324);
  EXPECT_FLOAT_EQ(q.y[0], 452);
  // Corner 2 lies opposite corner 0, so these two give the frame's size: 100 wide and 200 high.
  EXPECT_FLOAT_EQ(q.x[2], 424);
  EXPECT_FLOAT_EQ(q.y[2], 652);
  EXPECT_FLOAT_EQ(q.u[0], 0);
  // Texture coordinates are in texels here, not in the range 0 to 1.
  EXPECT_FLOAT_EQ(q.u[2], 100);
  // Mirrored: the frame flips about the picture's centre.
  s->xScale = -1;
  e.buildDrawList(dl, 768, 1024);
  // Corner 0 was 60 left of the centre at 384, so mirrored it lands 60 to the right, at 444.
  EXPECT_FLOAT_EQ(dl.quads[0].x[0], 444);
  // A 2x device doubles every coordinate; a 2x texture doubles the texels.
  tex->scale = 2;
  s->xScale = 1;
  e.buildDrawList(dl, 1536, 2048);
  // The canvas position stays 324; the doubled screen width makes it 648.
  EXPECT_FLOAT_EQ(dl.quads[0].x[0], 648);
  EXPECT_FLOAT_EQ(dl.quads[0].u[2], 200);
}

TEST(Sheets, DescriptorParsesLooksUpAndRejectsBadInput) {
  auto j = nlohmann::json::parse(R"({"sheet":{"frames":[
      {"x":0,"y":0,"width":10,"height":20},
      {"x":10,"y":0,"width":5,"height":5,"sourceX":1,"sourceY":2,"sourceWidth":720,"sourceHeight":960}],
      "sheetContentWidth":64,"sheetContentHeight":32},
      "frameIndex":{"antenne.002":1,"antenne.008":2}})");
  SheetDescriptor d = SheetDescriptor::parse(j);
  ASSERT_EQ(d.frames.size(), 2u);
  EXPECT_FALSE(d.frames[0].trimmed);
  // The source fields are what mark a frame as trimmed; the first frame has none.
  EXPECT_TRUE(d.frames[1].trimmed);
  EXPECT_EQ(d.getFrameIndex("antenne.008"), 2);
  // An unknown name gives an empty result, not an index that could be mistaken for a frame.
  EXPECT_FALSE(d.getFrameIndex("antenne.007").has_value());
  // The JSON array counts from 0, while the indices found by name start at 1.
  EXPECT_EQ(d.getSheet()["frames"][1]["sourceHeight"], 960);
  EXPECT_FALSE(d.getSheet()["frames"][0].contains("sourceX"));
  // The inputs are valid JSON with a wrong shape: no sheet, a frame lacking fields, a width given
  // as a string. The library's own exceptions do not derive from std::runtime_error, so letting
  // one through would fail the check.
  for (const char* bad : {R"({})", R"({"sheet":{"frames":[{"x":0}],"sheetContentWidth":1,"sheetContentHeight":1}})",
                          R"({"sheet":{"frames":[],"sheetContentWidth":"1","sheetContentHeight":1}})"})
    EXPECT_THROW(SheetDescriptor::parse(nlohmann::json::parse(bad)), std::runtime_error) << bad;
}
