// Timers, tweens, per-frame listeners and their order at frame boundaries.
#include <gtest/gtest.h>

#include "engine/render/soft.h"
#include "tests/support/fake_platform.h"

using namespace nb;

TEST(Timers, FireAtTheFirstFrameBoundaryAtOrAfterTheirTime) {
  struct Case { double ms; int frame; } cases[] = {{0, 1}, {1, 1}, {16.7, 2}, {100, 6}, {1000, 60}, {1001, 61}};
  for (auto c : cases) {
    FakePlatform p;
    Engine e(p);
    int firedAt = -1;
    e.after(c.ms, [&] { firedAt = (int)e.frameCount(); });
    steps(e, 70);
    EXPECT_EQ(firedAt, c.frame) << "after " << c.ms << " ms";
  }
}

TEST(Timers, RepeatCountForeverAndCancelFromInside) {
  FakePlatform p;
  Engine e(p);
  std::vector<int> three, forever;
  e.every(100, 3, [&](int n) { three.push_back(n); });
  Handle h = 0;
  h = e.every(50, 0, [&](int n) {
    forever.push_back(n);
    if (n == 5) e.cancel(h);
  });
  steps(e, 120);
  EXPECT_EQ(three, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(forever.size(), 5u);
  EXPECT_EQ(e.pendingTimers(), 0);
  e.cancel(h);     // cancelling twice, or a handle never issued, is harmless
  e.cancel(98765);
}

TEST(Timers, SameFrameOrderIsDueTimeThenCreation) {
  FakePlatform p;
  Engine e(p);
  std::string order;
  e.after(10, [&] { order += "b"; });
  e.after(5, [&] { order += "a"; });
  e.after(10, [&] { order += "c"; });
  e.onFrame([&] { order += "f"; });
  e.step();
  EXPECT_EQ(order, "abcf");
}

TEST(Timers, OneTimerCancelsAnotherDueInTheSameFrame) {
  FakePlatform p;
  Engine e(p);
  bool second = false;
  Handle h2 = 0;
  e.after(10, [&] { e.cancel(h2); });
  h2 = e.after(10, [&] { second = true; });
  steps(e, 3);
  EXPECT_FALSE(second);
}

TEST(Tweens, LinearWithDelayAndCompletion) {
  FakePlatform p;
  Engine e(p);
  Ref r = e.newRect(nullptr, 0, 0, 10, 10);
  bool done = false;
  TweenDef d;
  d.time = 1000;
  d.delay = 500;
  d.x = 100;
  d.alpha = 0;
  d.onComplete = [&] { done = true; };
  e.tween(r, d);
  steps(e, 30); // 500 ms: the delay just ended, start values taken
  EXPECT_NEAR(r->x, 0, 1e-4);
  steps(e, 30); // halfway
  EXPECT_NEAR(r->x, 50, 0.01);
  EXPECT_NEAR(r->alpha, 0.5, 0.001);
  EXPECT_NEAR(r->y, 0, 1e-6); // untouched fields stay
  EXPECT_FALSE(done);
  steps(e, 30);
  EXPECT_FLOAT_EQ(r->x, 100);
  EXPECT_TRUE(done);
}

TEST(Tweens, RemovedObjectOrCancelledTweenNeverCompletes) {
  FakePlatform p;
  Engine e(p);
  Ref a = e.newRect(nullptr, 0, 0, 10, 10), b = e.newRect(nullptr, 0, 0, 10, 10);
  int done = 0;
  TweenDef d;
  d.time = 100;
  d.x = 5;
  d.onComplete = [&] { ++done; };
  e.tween(a, d);
  Handle hb = e.tween(b, d);
  a->removeSelf();
  e.cancel(hb);
  steps(e, 20);
  EXPECT_EQ(done, 0);
  EXPECT_FLOAT_EQ(b->x, 0);
}

TEST(Tweens, CancellingAScenesTweensLeavesOthersRunning) {
  FakePlatform p;
  Engine e(p);
  struct Plain : Scene {};
  e.addScene("s", [](Engine&) { return std::make_unique<Plain>(); });
  Ref outside = e.newRect(nullptr, 0, 0, 10, 10); // made before any scene: owned by none
  TweenDef d;
  d.time = 100;
  d.x = 50;
  e.tween(outside, d);
  e.gotoScene("s");
  Ref inside = e.newRect(nullptr, 0, 0, 10, 10);
  e.tween(inside, d);
  e.cancelTweens(e.currentScene());
  steps(e, 10);
  EXPECT_FLOAT_EQ(inside->x, 0);
  EXPECT_FLOAT_EQ(outside->x, 50);
}

TEST(Removal, HandlesStaySafeAfterRemovalInsideCallbacks) {
  FakePlatform p;
  Engine e(p);
  Ref g = e.newGroup(nullptr);
  Ref r = e.newRect(g, 0, 0, 10, 10);
  r->name = "r";
  e.after(10, [&] { g->removeSelf(); });
  e.after(10, [&] {
    r->toFront(); // removed along with its group: no-ops
    r->x = 3;
    r->removeSelf();
    g->insert(r);
  });
  steps(e, 2);
  EXPECT_TRUE(r->removed);
  EXPECT_EQ(e.find("r"), nullptr);
  EXPECT_EQ(g->numChildren(), 0);
}

TEST(DrawOrder, FrontBackInsert) {
  FakePlatform p;
  Engine e(p);
  Ref g = e.newGroup(nullptr);
  Ref a = e.newRect(g, 0, 0, 1, 1), b = e.newRect(g, 0, 0, 1, 1), c = e.newRect(g, 0, 0, 1, 1);
  auto order = [&] {
    std::string s;
    for (auto& ch : g->children) s += ch == a ? 'a' : ch == b ? 'b' : 'c';
    return s;
  };
  EXPECT_EQ(order(), "abc");
  a->toFront();
  EXPECT_EQ(order(), "bca");
  c->toBack();
  EXPECT_EQ(order(), "cba");
  g->insertAt(1, a);
  EXPECT_EQ(order(), "cab");
}

TEST(Bounds, ContentBoundsFollowAnchorScaleAndParents) {
  FakePlatform p;
  Engine e(p);
  Ref g = e.newGroup(nullptr);
  g->x = 100;
  Ref r = e.newRect(g, 10, 20, 40, 60);
  r->xScale = -2; // mirrored, twice as wide
  Bounds b = r->contentBounds();
  EXPECT_FLOAT_EQ(b.xMin, 70);
  EXPECT_FLOAT_EQ(b.xMax, 150);
  EXPECT_FLOAT_EQ(b.yMin, -10);
  EXPECT_FLOAT_EQ(b.yMax, 50);
  r->anchorX = 0, r->anchorY = 0, r->xScale = 1;
  b = r->contentBounds();
  EXPECT_FLOAT_EQ(b.xMin, 110);
  EXPECT_FLOAT_EQ(b.yMin, 20);
}

TEST(Random, SeededSequencesRepeatAndRangesAreInclusive) {
  Random a(7), b(7);
  bool lo = false, hi = false;
  for (int i = 0; i < 2000; ++i) {
    int x = a.range(1, 6);
    EXPECT_EQ(x, b.range(1, 6));
    ASSERT_GE(x, 1);
    ASSERT_LE(x, 6);
    lo |= x == 1;
    hi |= x == 6;
  }
  EXPECT_TRUE(lo && hi);
  Random c(8);
  Random d(7);
  int same = 0;
  for (int i = 0; i < 100; ++i) same += c.next() == d.next();
  EXPECT_LT(same, 3);
}

TEST(Flatten, TextAndShapesDrawAtTheirRasterSizeAroundTheirBox) {
  FakePlatform p; // no asset tree: text uses the fallback font
  Engine e(p);
  Ref t = e.newText(nullptr, "Hello Nubik", 384, 100, "Carton Six", 40);
  Ref c = e.newCircle(nullptr, 100, 500, 50);
  c->fill = Color{0, 1, 0, 1};
  DrawList dl;
  e.buildDrawList(dl, 768, 1024);
  ASSERT_EQ(dl.quads.size(), 2u);
  for (const Quad& q : dl.quads) {
    // At one pixel per unit a raster's quad is exactly as big as its texture.
    EXPECT_NEAR(q.x[1] - q.x[0], q.tex->width, 0.01);
    EXPECT_NEAR(q.y[3] - q.y[0], q.tex->height, 0.01);
  }
  // The text's box is centred on its position; its texture covers the ink around it.
  EXPECT_GT(t->width, 100);
  EXPECT_NEAR((dl.quads[0].x[0] + dl.quads[0].x[1]) / 2, 384, 6);
  // The circle's texture covers its box plus the edge margin.
  EXPECT_LE(dl.quads[1].x[0], 50);
  EXPECT_GE(dl.quads[1].x[1], 150);
}

// On a long phone the bands above and below the canvas carry the backdrop's
// edge on outwards, dissolving into the band's colour; what lies a little
// inside the canvas (a star, a floor's lines) is not folded back into them.
TEST(Flatten, BandsCarryTheBackdropsEdgeOnNotWhatLiesInside) {
  struct Phone : FakePlatform {
    DeviceInfo device() const override {
      DeviceInfo d;
      d.pixelWidth = 390, d.pixelHeight = 844;
      return d;
    }
  } p;
  Engine e(p);
  // One texel per canvas unit down: green at both edges, red just inside them.
  auto t = std::make_shared<Texture>();
  t->width = 4, t->height = 1024;
  t->pixels.resize(size_t(4 * 1024 * 4));
  for (int y = 0; y < 1024; ++y) {
    int k = std::min(y, 1023 - y);
    uint8_t c[4] = {128, 128, 128, 255};
    if (k < 10) c[0] = 0, c[1] = 255, c[2] = 0;
    else if (k < 30) c[0] = 255, c[1] = 0, c[2] = 0;
    for (int x = 0; x < 4; ++x) std::copy(c, c + 4, &t->pixels[size_t((y * 4 + x) * 4)]);
  }
  Ref bg = e.newImage(nullptr, t, 768, 1024);
  bg->x = 384, bg->y = 512;
  bg->fillsBands = true;
  bg->bandAbove = bg->bandBelow = Color{1, 1, 1, 1};
  DrawList dl;
  e.buildDrawList(dl, 390, 844);
  Image img;
  img.resize(390, 844);
  drawSoftware(dl, img);
  Viewport v = e.viewport(390, 844);
  ASSERT_GT(v.y, 20);
  const float unit = v.h / kCanvasH;
  for (float d : {3.0f, 15.0f}) {
    // d units past the top edge and past the bottom one.
    for (int y : {int(v.y - d * unit), int(v.y + v.h + d * unit)}) {
      const uint8_t* px = img.at(195, y);
      EXPECT_GT(px[1], px[0] + 40) << d << " units past the edge, row " << y << ": " << int(px[0]) << ","
                                   << int(px[1]) << "," << int(px[2]);
    }
  }
  // Far out, the band's own colour.
  const uint8_t* far = img.at(195, 2);
  EXPECT_GT(far[0], 250);
  EXPECT_GT(far[1], 250);
  EXPECT_GT(far[2], 250);
}
