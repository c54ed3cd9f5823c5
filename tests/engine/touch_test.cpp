// Touch dispatch: topmost first, refusal and consumption, hidden groups,
// invisible-but-hit-testable objects, focus, multi-touch.
#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"

using namespace nb;

namespace {

struct Board {
  FakePlatform p;
  Engine e{p};
  std::string log;
  // A handler that logs its tag and the phase, and consumes when told.
  Ref add(const Ref& parent, const std::string& tag, float x, float y, float w, float h, bool consume) {
    Ref r = e.newRect(parent, x, y, w, h);
    r->onTouch = [this, tag, consume](const TouchEvent& ev) {
      log += tag + phaseName(ev.phase)[0];
      return consume;
    };
    return r;
  }
  void touch(Phase ph, float x, float y, int id = 1) {
    e.touch(ph, id, x, y);
    e.step();
  }
};

} // namespace

TEST(Touch, TopmostFirstRefusedTouchesFallThrough) {
  struct Case { bool topConsumes; const char* expect; } cases[] = {{true, "Tb"}, {false, "TbBb"}};
  for (auto c : cases) {
    Board b;
    b.add(nullptr, "B", 100, 100, 100, 100, true);
    b.add(nullptr, "T", 100, 100, 50, 50, c.topConsumes);
    b.touch(Phase::Began, 100, 100);
    EXPECT_EQ(b.log, c.expect);
    b.log.clear();
    b.touch(Phase::Began, 140, 140); // outside the top one
    EXPECT_EQ(b.log, "Bb");
  }
}

TEST(Touch, HiddenGroupsDisableAndHitTestableInvisiblesReceive) {
  Board b;
  Ref g = b.e.newGroup(nullptr);
  b.add(nullptr, "U", 100, 100, 200, 200, true);
  b.add(g, "G", 100, 100, 50, 50, true);
  Ref zone = b.add(nullptr, "Z", 300, 300, 50, 50, true);
  zone->isVisible = false;
  g->isVisible = false;
  b.touch(Phase::Began, 100, 100);
  EXPECT_EQ(b.log, "Ub"); // the hidden group's child is skipped
  b.log.clear();
  b.touch(Phase::Began, 300, 300);
  EXPECT_EQ(b.log, ""); // invisible and not hit-testable
  zone->isHitTestable = true;
  b.touch(Phase::Began, 300, 300);
  EXPECT_EQ(b.log, "Zb");
  b.log.clear();
  zone->isVisible = true;
  zone->alpha = 0;
  zone->isHitTestable = false;
  b.touch(Phase::Began, 300, 300);
  EXPECT_EQ(b.log, "");
}

TEST(Touch, RotatedObjectsHitInTheirOwnFrame) {
  Board b;
  Ref r = b.add(nullptr, "R", 200, 200, 200, 20, true);
  r->rotation = 90; // now tall and thin
  b.touch(Phase::Began, 200, 290);
  b.touch(Phase::Began, 290, 200);
  EXPECT_EQ(b.log, "Rb");
}

TEST(Touch, FocusSendsEveryPhaseToTheOwnerUntilTheEnd) {
  Board b;
  Ref under = b.add(nullptr, "U", 400, 400, 800, 800, true);
  Ref drag = b.e.newRect(nullptr, 100, 100, 50, 50);
  std::vector<std::pair<float, float>> starts;
  drag->onTouch = [&](const TouchEvent& ev) {
    b.log += std::string("D") + phaseName(ev.phase)[0];
    starts.push_back({ev.xStart, ev.yStart});
    if (ev.phase == Phase::Began) b.e.setFocus(drag, ev.id);
    return true;
  };
  b.touch(Phase::Began, 100, 100);
  b.touch(Phase::Moved, 600, 600); // far outside the object: still its touch
  b.touch(Phase::Ended, 610, 610);
  b.touch(Phase::Began, 600, 600); // focus is released after the end
  EXPECT_EQ(b.log, "DbDmDeUb");
  for (auto& s : starts) EXPECT_EQ(s, (std::pair<float, float>{100, 100}));
  // A removed focus owner releases the touch to normal dispatch.
  b.log.clear();
  b.touch(Phase::Began, 100, 100);
  drag->removeSelf();
  b.touch(Phase::Moved, 120, 120);
  EXPECT_EQ(b.log, "DbUm");
}

TEST(Touch, SecondFingerIgnoredUnlessMultitouch) {
  for (bool multi : {false, true}) {
    Board b;
    b.e.setMultitouch(multi);
    b.add(nullptr, "A", 100, 100, 100, 100, true);
    b.touch(Phase::Began, 100, 100, 1);
    b.touch(Phase::Began, 110, 110, 2);
    b.touch(Phase::Ended, 110, 110, 2);
    b.touch(Phase::Ended, 100, 100, 1);
    b.touch(Phase::Began, 100, 100, 2); // after the first finger lifts, a new one counts
    EXPECT_EQ(b.log, multi ? "AbAbAeAeAb" : "AbAeAb") << multi;
  }
}

TEST(Touch, HandlerRemovingItselfAndOthersMidDispatch) {
  Board b;
  Ref low = b.add(nullptr, "L", 100, 100, 100, 100, true);
  Ref top = b.e.newRect(nullptr, 100, 100, 100, 100);
  top->onTouch = [&](const TouchEvent&) {
    b.log += "T";
    top->removeSelf();
    low->removeSelf();
    return false; // refuse: the next candidate is gone too
  };
  b.touch(Phase::Began, 100, 100);
  b.touch(Phase::Began, 100, 100);
  EXPECT_EQ(b.log, "T");
}

// A sprite marked hitTrimmed takes touches only on its current frame's own
// rectangle, which moves with the frame and scales with the sprite.
TEST(Touch, TrimmedHitFollowsTheCurrentFrame) {
  Board b;
  nb::SheetRef sh = fakeSheet(2);
  sh->frames[1].sourceX = 100; // frame 2 lies further left in its picture
  Sequence q;
  q.name = "s";
  q.start = 1;
  q.count = 2;
  Ref s = b.e.newSprite(nullptr, sh, {q});
  s->setSequence("s");
  s->x = 360;
  s->y = 480; // picture spans 0..720 x 0..960; frame 1 is x 300..400, y 400..600
  s->onTouch = [&](const TouchEvent& ev) {
    b.log += phaseName(ev.phase)[0];
    return true;
  };
  struct Case { bool trimmed; int frame; float scale, x, y; bool hits; } cases[] = {
      {false, 1, 1, 50, 50, true},   // anywhere in the picture
      {true, 1, 1, 50, 50, false},   // outside the strip
      {true, 1, 1, 350, 500, true},  // on it
      {true, 1, 1, 299, 500, false}, // one unit left of it
      {true, 2, 1, 350, 500, false}, // frame 2 spans x 100..200
      {true, 2, 1, 150, 500, true},
      {true, 1, 0.5f, 390, 500, false}, // halved about its centre: x 330..380, y 440..540
      {true, 1, 0.5f, 370, 480, true},
  };
  for (const Case& c : cases) {
    s->hitTrimmed = c.trimmed;
    s->setFrame(c.frame);
    s->xScale = s->yScale = c.scale;
    b.log.clear();
    b.touch(Phase::Began, c.x, c.y);
    b.touch(Phase::Ended, c.x, c.y);
    EXPECT_EQ(b.log.empty(), !c.hits) << "trimmed " << c.trimmed << " frame " << c.frame << " at " << c.x << "," << c.y;
  }
}
