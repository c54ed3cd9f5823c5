// The help pages: a full-screen overlay of six pictures leafed through with
// two arrows and closed with a close key. Built on every opening, removed on
// closing; every opening starts on page 1. Nubik's idle cycle goes on unseen
// behind it.
#include "home/home.h"

#include "kit/placement.h"

namespace nb {

namespace {

constexpr int kPages = 6;

class HelpMode : public HomeMode {
public:
  using HomeMode::HomeMode;

  void open(const TouchEvent&) override;
  bool isOpen() const override { return group && !group->removed; }
  void destroy() override { group = arrowBack = arrowFor = nullptr; pages.clear(); }

private:
  void turn(int step);
  void close();
  Ref scaled(const std::string& path, float w, float h, float x, float y, const char* name);

  Ref group, arrowBack, arrowFor;
  std::vector<Ref> pages; // page n is pages[n - 1]
  int page = 1;
};

Ref HelpMode::scaled(const std::string& path, float w, float h, float x, float y, const char* name) {
  Ref o = home.app.eng.newImage(group, path, w, h);
  place(home.app, *o, x, y);
  o->name = name;
  return o;
}

void HelpMode::open(const TouchEvent&) {
  Nubik& app = home.app;
  Engine& e = app.eng;
  const float W = app._W, H = app._H;
  e.play(app.clickSnd);

  group = e.newGroup(home.view); // above the whole scene
  group->name = "helpGroup";
  home.homeControls->isVisible = false;
  home.nubik->isVisible = false;
  home.nubikTesta->isVisible = false;

  // Past the canvas, the sky's colours at its top and bottom.
  newBackdrop(app, group, "imgs/Help/background.jpg", 768, 1024, rgb255(160, 216, 246), rgb255(242, 228, 250),
              "helpBackground");

  Ref x = scaled("imgs/Help/tasto_X.png", 82, 82, W - 82 / 2.0f - 8, 82 / 2.0f, "helpClose");
  x->onTouch = [this](const TouchEvent& t) {
    if (t.phase == Phase::Began) close();
    return true;
  };

  pages.clear();
  for (int n = 1; n <= kPages; ++n) {
    std::string name = "helpPage" + std::to_string(n);
    Ref p = e.newImage(group, "imgs/Help/help" + std::to_string(n) + ".png");
    place(app, *p, W / 2, H / 2);
    p->name = name;
    p->isVisible = n == 1;
    pages.push_back(p);
  }
  page = 1;

  arrowBack = scaled("imgs/_back.png", 105, 62, 105, H - 62 / 2.0f, "arrowBack");
  arrowBack->isVisible = false;
  arrowBack->onTouch = [this](const TouchEvent& t) {
    if (t.phase == Phase::Began) turn(-1);
    return true;
  };
  arrowFor = scaled("imgs/_back.png", 105, 62, W - 105, H - 62 / 2.0f, "arrowFor");
  arrowFor->xScale = -arrowFor->xScale; // mirrored left to right
  arrowFor->onTouch = [this](const TouchEvent& t) {
    if (t.phase == Phase::Began) turn(+1);
    return true;
  };
  growTouchTargets({x, arrowBack, arrowFor}, (float)app.fingerW, (float)app.fingerH);
}

void HelpMode::turn(int step) {
  home.app.eng.play(home.app.clickSnd);
  pages[page - 1]->isVisible = false;
  page += step;
  if (step < 0) {
    if (page == 1) arrowBack->isVisible = false;
    arrowFor->isVisible = true;
  } else {
    if (page == kPages) arrowFor->isVisible = false;
    arrowBack->isVisible = true;
  }
  pages[page - 1]->isVisible = true;
}

void HelpMode::close() {
  Nubik& app = home.app;
  app.eng.play(app.clickSnd);
  Ref g = group; // removing the group drops the handler that is running
  group = arrowBack = arrowFor = nullptr;
  pages.clear();
  g->removeSelf();
  home.nubik->isVisible = true;
  if (app.sonoTriste) home.nubikTesta->isVisible = true;
  home.homeControls->isVisible = true;
}

} // namespace

std::unique_ptr<HomeMode> makeHelpMode(HomeScene& h) { return std::make_unique<HelpMode>(h); }

} // namespace nb
