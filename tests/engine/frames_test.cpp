// Frames that change nothing, the rectangle that changed, and pictures
// decoded only when first drawn.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/engine.h"
#include "engine/render/damage.h"
#include "engine/render/image_io.h"
#include "engine/render/soft.h"
#include "engine/render/texture_cache.h"
#include "engine/resources.h"
#include "tests/support/fake_platform.h"
#include "tests/support/temp_dir.h"

using namespace nb;

namespace {

struct AssetPlatform : FakePlatform {
  std::string dir;
  std::string assetsDir() const override { return dir; }
};

std::string tempAssets() {
  std::string d = nbtest::freshDir("frames").string();
  std::system(("mkdir -p '" + d + "/imgs' '" + d + "/sheets'").c_str());
  return d;
}

// A picture with something different in every pixel, partly clear.
Image picture(int w, int h) {
  Image img;
  img.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      int a = (x + y) % 3 == 0 ? 0 : 255;
      p[0] = uint8_t((x * 7) * a / 255), p[1] = uint8_t((y * 5) * a / 255), p[2] = uint8_t(90 * a / 255);
      p[3] = uint8_t(a);
    }
  return img;
}

// A playing sprite of 4 frames a second, played `loops` times (0: for
// ever), in a group that is hidden.
Ref hiddenSprite(Engine& e, int loops) {
  SheetRef s = fakeSheet(4);
  s->tex = e.res().textures().make(64, 64, 1, "t");
  Sequence q;
  q.name = "a", q.start = 1, q.count = 4, q.time = 1000, q.loopCount = loops;
  Ref g = e.newGroup(nullptr);
  g->isVisible = false;
  Ref sp = e.newSprite(g, s, {q});
  sp->play();
  return sp;
}

Image render(Engine& e, SoftRenderer& r, int w = 192, int h = 256) {
  DrawList dl;
  e.buildDrawList(dl, w, h);
  Image img;
  r.draw(dl, img);
  return img;
}

} // namespace

// Stepping the frames said to be quiet delivers nothing and draws the same
// list; the frame after them does something.
TEST(QuietFrames, AreQuietAndEndWhenSomethingIsDue) {
  struct Case {
    const char* what;
    std::function<void(Engine&, int& fired)> build;
    int quiet; // expected, 600 = nothing due within the limit
  };
  auto rect = [](Engine& e) {
    Ref r = e.newRect(nullptr, 100, 100, 50, 50);
    r->fill = Color{1, 0, 0, 1};
    return r;
  };
  const Case cases[] = {
      {"nothing", [&](Engine& e, int&) { rect(e); }, 600},
      {"timer in 500 ms", [](Engine& e, int& f) { e.after(500, [&f] { ++f; }); }, 29},
      {"repeating timer", [](Engine& e, int& f) { e.every(100, 0, [&f](int) { ++f; }); }, 5},
      {"tween after 300 ms",
       [&](Engine& e, int& f) {
         TweenDef d;
         d.delay = 300, d.time = 0, d.x = 200.f;
         d.onComplete = [&f] { ++f; };
         e.tween(rect(e), d);
       },
       17},
      {"tween running",
       [&](Engine& e, int&) {
         TweenDef d;
         d.time = 1000, d.x = 200.f;
         e.tween(rect(e), d);
         e.step();
       },
       0},
      {"frame listener", [](Engine& e, int& f) { e.onFrame([&f] { ++f; }); }, 0},
      {"touch queued", [](Engine& e, int&) { e.touch(Phase::Began, 1, 10, 10); }, 0},
      {"sprite, 4 frames a second",
       [](Engine& e, int& f) {
         SheetRef s = fakeSheet(4);
         s->tex = e.res().textures().make(64, 64, 1, "t");
         Sequence q;
         q.name = "a", q.start = 1, q.count = 4, q.time = 1000, q.loopCount = 0;
         Ref sp = e.newSprite(nullptr, s, {q});
         sp->addListener([&f](const SpriteEvent&) { ++f; });
         sp->play();
       },
       14},
      // Hidden (in a hidden group), a sprite draws nothing new: only what
      // its listeners hear is due. One that hears the end alone is not
      // called at the frames before it.
      {"hidden sprite, no listener", [](Engine& e, int&) { hiddenSprite(e, 0); }, 600},
      {"hidden sprite, listener of its end",
       [](Engine& e, int& f) { hiddenSprite(e, 1)->addEndListener([&f](const SpriteEvent&) { ++f; }); }, 59},
      {"hidden sprite, listener of every frame",
       [](Engine& e, int& f) { hiddenSprite(e, 1)->addListener([&f](const SpriteEvent&) { ++f; }); }, 14},
      {"shown sprite, listener of its end",
       [](Engine& e, int& f) {
         Ref sp = hiddenSprite(e, 1);
         sp->parent->isVisible = true;
         sp->addEndListener([&f](const SpriteEvent&) { ++f; });
       },
       14},
      {"sound that ends",
       [](Engine& e, int&) {
         auto snd = e.audio().fromPcm("beep", 44100, 1, std::vector<float>(44100, 0.1f));
         e.audio().play(snd);
       },
       0},
      {"sound looping for ever",
       [](Engine& e, int&) {
         auto snd = e.audio().fromPcm("loop", 44100, 1, std::vector<float>(4410, 0.1f));
         PlayOptions o;
         o.loops = -1;
         e.audio().play(snd, o);
       },
       600},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    Engine e(p);
    int fired = 0;
    c.build(e, fired);
    int q = e.quietFrames(600);
    EXPECT_EQ(q, c.quiet) << c.what;
    DrawList before, after;
    e.buildDrawList(before, 192, 256);
    DamageTracker t;
    t.update(before);
    for (int i = 0; i < q; ++i) e.step();
    e.buildDrawList(after, 192, 256);
    EXPECT_EQ(fired, 0) << c.what;
    EXPECT_FALSE(t.update(after).any) << c.what;
    if (q > 0 && q < 600) {
      e.step();
      e.buildDrawList(after, 192, 256);
      EXPECT_TRUE(fired > 0 || t.update(after).any) << c.what << ": nothing happened after the quiet frames";
    }
  }
}

// Only the changed rectangle differs: the last frame with that rectangle
// drawn anew is the new frame, byte for byte.
TEST(Damage, TheChangedRectangleAloneMakesTheNewFrame) {
  FakePlatform p;
  Engine e(p);
  Ref a = e.newRect(nullptr, 40, 60, 50, 50);
  a->fill = Color{1, 0, 0, 1};
  Ref b = e.newCircle(nullptr, 500, 700, 60);
  b->fill = Color{0, 0, 1, 0.5f};
  Ref c = e.newRoundedRect(nullptr, 400, 300, 300, 200, 12);
  c->fill = Color{0, 1, 0, 0.7f};
  SoftRenderer r;
  DamageTracker t;
  DrawList dl;
  e.buildDrawList(dl, 192, 256);
  Damage first = t.update(dl);
  EXPECT_TRUE(first.covers(192, 256)) << "a first frame is new everywhere";
  EXPECT_FALSE(t.update(dl).any);

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  Ref d;
  const Change changes[] = {
      {"moved", [&] { a->x += 100; }},
      {"faded", [&] { b->alpha = 0.3f; }},
      {"hidden", [&] { c->isVisible = false; }},
      {"added", [&] { d = e.newRect(nullptr, 600, 900, 80, 40); }},
      {"removed", [&] { d->removeSelf(); }},
      {"raised", [&] { a->toBack(); c->isVisible = true; }},
  };
  Image last = render(e, r);
  for (const Change& ch : changes) {
    ch.apply();
    e.buildDrawList(dl, 192, 256);
    Damage dm = t.update(dl);
    Image now;
    r.draw(dl, now);
    ASSERT_TRUE(dm.any) << ch.what;
    EXPECT_FALSE(dm.covers(192, 256)) << ch.what << ": more than the change";
    for (int y = dm.y0; y < dm.y1; ++y)
      std::copy(now.at(dm.x0, y), now.at(dm.x1, y), last.at(dm.x0, y));
    EXPECT_EQ(last.px, now.px) << ch.what;
    last = now;
  }
}

// Loading reads the size alone; the pixels come with the first draw, the
// same as decoding the file at once; a sheet keeps the part its frames use.
TEST(Pictures, AreDecodedWhenFirstDrawnAndSheetsKeepWhatTheirFramesCover) {
  AssetPlatform p;
  p.dir = tempAssets();
  Image pic = picture(40, 30), sheet = picture(64, 64);
  ASSERT_TRUE(writePng(pic, p.dir + "/imgs/a.png"));
  ASSERT_TRUE(writePng(sheet, p.dir + "/imgs/s.png"));
  ASSERT_TRUE(writePng(sheet, p.dir + "/imgs/t.png"));
  std::string desc = R"({"sheet":{"frames":[{"x":0,"y":0,"width":20,"height":20},{"x":20,"y":4,"width":24,"height":16}],
    "sheetContentWidth":64,"sheetContentHeight":64},"frameIndex":{"a":1,"b":2}})";
  std::ofstream(p.dir + "/sheets/s.json") << desc;
  std::ofstream(p.dir + "/sheets/t.json") << desc;
  std::ofstream(p.dir + "/imgs/bad.png") << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0junk", 33);

  Engine e(p);
  TextureCache& tc = e.res().textures();
  Ref img = e.newImage(nullptr, "imgs/a.png");
  img->x = 30, img->y = 40;
  EXPECT_EQ(img->width, 40);
  EXPECT_EQ(img->height, 30);
  EXPECT_TRUE(img->tex->pixels.empty());
  EXPECT_EQ(tc.decodedBytes(), 0u);

  SheetRef s = e.loadSheet("imgs/s.png");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tex->width, 44);
  EXPECT_EQ(s->tex->height, 20);
  Ref fr = e.newImage(nullptr, s, 2);
  fr->x = 100, fr->y = 100, fr->xScale = 3, fr->yScale = 2;

  SoftRenderer r;
  Image lazy = render(e, r);
  TextureRef whole = decodeImageFile(p.dir + "/imgs/a.png");
  ASSERT_TRUE(whole);
  EXPECT_EQ(img->tex->pixels, whole->pixels);
  EXPECT_EQ(tc.decodedBytes(), 40u * 30 * 4 + 44u * 20 * 4);

  // The same frame over the whole file decoded at once draws the same.
  TextureRef full = decodeImageFile(p.dir + "/imgs/s.png");
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 44; ++x)
      ASSERT_EQ(0, std::memcmp(&s->tex->pixels[size_t(y * 44 + x) * 4], &full->pixels[size_t(y * 64 + x) * 4], 4));
  fr->tex = full;
  const_cast<Sheet&>(*s).tex = full;
  EXPECT_EQ(render(e, r).px, lazy.px);

  // The sheet a shown sprite's sequence is set to is decoded ahead on the
  // thread and handed over at a frame boundary; the sheets of its other
  // sequences, a sheet that is only loaded, the sheet of a hidden sprite
  // and that of a sequence replaced within the frame wait until they are
  // wanted.
  SheetRef t = e.loadSheet("imgs/t.png");
  ASSERT_TRUE(t);
  ASSERT_TRUE(writePng(sheet, p.dir + "/imgs/u.png"));
  std::ofstream(p.dir + "/sheets/u.json") << desc;
  SheetRef u = e.loadSheet("imgs/u.png");
  ASSERT_TRUE(u);
  ASSERT_TRUE(writePng(sheet, p.dir + "/imgs/v.png"));
  std::ofstream(p.dir + "/sheets/v.json") << desc;
  SheetRef v = e.loadSheet("imgs/v.png");
  ASSERT_TRUE(v);
  Sequence one, two, three;
  one.name = "one", one.sheet = s, one.start = 1, one.count = 2;
  two.name = "two", two.sheet = t, two.start = 1, two.count = 2;
  three.name = "three", three.sheet = v, three.start = 1, three.count = 2;
  Ref pet = e.newSprite(nullptr, s, {one, two, three});
  Ref hidden = e.newSprite(nullptr, s, {one, two, three});
  hidden->isVisible = false;
  tc.startPrefetch();
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    e.step();
  }
  EXPECT_TRUE(t->tex->pending);
  hidden->setSequence("three");
  pet->setSequence("three");
  pet->setSequence("two");
  for (int i = 0; i < 500 && t->tex->pending; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    e.step();
  }
  EXPECT_FALSE(t->tex->pending);
  EXPECT_EQ(t->tex->pixels.size(), 44u * 20 * 4);
  EXPECT_TRUE(v->tex->pending);
  e.step();
  EXPECT_TRUE(u->tex->pending);
  // Wanted soon (a first frame's picture): decoded on a thread at once.
  tc.decodeSoon(u->tex);
  for (int i = 0; i < 500 && u->tex->pending; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    e.step();
  }
  EXPECT_FALSE(u->tex->pending);
  EXPECT_EQ(u->tex->pixels, t->tex->pixels);

  // Without the thread (headless, the web) the queue keeps only the
  // pictures still waiting, however many sheets come and go.
  {
    Engine quiet(p);
    TextureCache& qc = quiet.res().textures();
    for (int i = 0; i < 200; ++i) {
      SheetRef passing = quiet.loadSheet(i % 2 ? "imgs/t.png" : "imgs/u.png");
      ASSERT_TRUE(passing);
      Sequence seq;
      seq.name = "a", seq.sheet = passing, seq.start = 1, seq.count = 2;
      Ref sprite = quiet.newSprite(nullptr, passing, {seq});
      sprite->setSequence("a");
      quiet.step();
      sprite->removeSelf();
    }
    EXPECT_LE(qc.queued(), 1u);
  }

  // A file whose header reads but whose pixels do not: sized, then a console line.
  Ref bad = e.newImage(nullptr, "imgs/bad.png");
  EXPECT_EQ(bad->width, 16);
  render(e, r);
  bool said = false;
  for (auto& l : p.lines) said = said || l.find("cannot decode") != std::string::npos;
  EXPECT_TRUE(said);
  std::system(("rm -rf '" + p.dir + "'").c_str());
}
