// The four need meters on the left edge and the sad rule.
// Each meter: a red 70 x 70 square 8 units left of its frame button, a green
// bar 64 wide held by the middle of its top edge that grows up from a base
// line 33 units below the square's centre, and the frame button on top. The
// offsets, like the pictures, are scaled by scX and scY.
#include "home/home.h"
#include "kit/console.h"
#include "kit/placement.h"

namespace nb {

namespace {
// Meters from top to bottom, with the record level each one shows.
struct MeterDef {
  const char* frame;
  double Record::*level;
};
const MeterDef kMeters[4] = {
    {"salute", &Record::levelSalute},
    {"felicita", &Record::levelFelicita},
    {"energia", &Record::levelEnerigia},
    {"fame", &Record::levelFame},
};
} // namespace

void HomeScene::buildMeters() {
  Engine& e = app.eng;
  const PictureScale sc = pictureScale(app);
  for (int i = 0; i < 4; ++i) {
    Meter& m = meters[i];
    m.frame = buttons[kMeters[i].frame];
    // Offsets within a meter are scaled with its pictures.
    m.back = e.newRect(homeControls, m.frame->x - 8 * sc.x, m.frame->y, 70, 70);
    m.back->fill = rgb(1, 0, 0);
    applyScale(app, *m.back);
    m.back->name = std::string("meterBack_") + kMeters[i].frame;
    m.base = m.back->y + (70 / 2.0f - 2) * sc.y;
    m.bar = e.newRect(homeControls, m.back->x, m.base, 64, 2);
    m.bar->anchorY = 0; // y is the top edge
    m.bar->fill = rgb(4 / 255.0f, 250 / 255.0f, 10 / 255.0f);
    applyScale(app, *m.bar);
    m.bar->name = std::string("meterBar_") + kMeters[i].frame;
    m.frame->toFront();
  }
}

void setLevel(Nubik& app, HomeScene* home) {
  const Record& t = app.myTable;
  if (home) {
    for (int i = 0; i < 4; ++i) {
      HomeScene::Meter& m = home->meters[i];
      if (!m.bar) continue;
      float h = (float)(64 * (t.*kMeters[i].level) / 100); // 0..64, before the bar's scale
      m.bar->height = h;
      m.bar->y = m.base - h * m.bar->yScale;
    }
  }
  double sum = t.levelSalute + t.levelFelicita + t.levelEnerigia + t.levelFame;
  app.eng.print("SONO NEL SETLEVEL" + consoleNumber(sum));
  // Sad when the four levels average less than 50.
  const bool wasSad = app.sonoTriste;
  app.sonoTriste = sum < 200;
  if (home && home->nubikTesta) {
    home->nubikTesta->isVisible = app.sonoTriste;
    if (app.sonoTriste) keepHeadOverPet(*home);
    if (app.sonoTriste && !wasSad) home->sadLookTakesOver();
  }
}

// A pet sprite made anew when a mode gave her back lies in front of the sad
// head; a head shown now goes back to just above her, and no higher, so it
// stays under whatever a mode has put on top.
void keepHeadOverPet(HomeScene& home) {
  const Ref& head = home.nubikTesta;
  const Ref& pet = home.nubik;
  if (!head || !pet || !head->parent || head->parent != pet->parent) return;
  Object* p = head->parent;
  int h = -1, n = -1;
  for (int i = 0; i < p->numChildren(); ++i) {
    if (p->children[i] == head) h = i;
    if (p->children[i] == pet) n = i;
  }
  if (h >= 0 && n >= 0 && h < n) p->insertAt(n, head); // the pet moves down one as the head leaves
}

} // namespace nb
