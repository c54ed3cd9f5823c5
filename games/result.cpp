/*
 * Builds the timed games' monitor texts, clock, end plate and exit reward. A scene calls clockTick
 * on each frame until it returns false, then shows the result, and calls leaveGame last. No state
 * is kept here between calls: the seconds, flags and returned refs stay with the calling scene.
 */
#include "games/result.h"

#include <algorithm>
#include <cmath>

#include "games/race_rules.h"

namespace nb {

Ref textAtLeft(Nubik& app, const Ref& parent, const std::string& s, Point at, float size, const char* name) {
  Ref t = app.eng.newText(parent, s, at.x, at.y, "LiquidCrystal-Bold", size);
  t->anchorX = 0;
  t->x = at.x;
  applyScale(app, *t);
  t->fill = rgb(1, 1, 1);
  if (name) t->name = name;
  return t;
}

void keepApart(const Ref& number, const Ref& unit, float unitLeft) {
  // A narrow space of the unit's font: a quarter of its size.
  const float space = 0.25f * unit->fontSize * unit->xScale;
  // Assumes the number is anchored at its left edge. With a unit of size 60 at scale 1 the space
  // is 15: a number at 140, 160 wide, pushes a unit from 309 to 315.
  unit->x = std::max(unitLeft, number->x + number->width * number->xScale + space);
}

bool clockTick(Nubik& app, int& secondi, int levelTime, int64_t startTime, const Ref& display) {
  // The frame that reaches 0 still returns true, so "00" is shown before the next call reports the
  // end.
  if (secondi <= 0) return false;
  secondi = secondsLeft(levelTime, startTime, app.now());
  display->setText(twoDigits(secondi));
  return true;
}

static Ref scaledImage(Nubik& app, const Ref& view, const char* path, float w, float h, float x, float y,
                       const char* name) {
  Ref r = app.eng.newImage(view, path, w, h);
  place(app, *r, x, y);
  r->name = name;
  return r;
}

ResultPlate showResult(Nubik& app, const Ref& view, bool newRecord, const std::string& score, Color fill,
                       Color outline) {
  ResultPlate p;
  if (newRecord) p.banner = scaledImage(app, view, "imgs/newRecord.png", 648, 151, 384, 361, "newRecord");
  p.scorePlate = scaledImage(app, view, "imgs/score.png", 318, 105, 384, 512, "scorePlate");
  if (outline.a > 0) {
    // Eight copies around the text, 4 units out: a dark rim on any ground.
    constexpr float kRim = 4;
    p.scoreOutline = app.eng.newGroup(view);
    p.scoreOutline->name = "scoreOutline";
    for (int i = 0; i < 8; ++i) {
      // Steps of 45 degrees: i = 2 lands at (384, 626).
      const float a = float(i) * 3.14159265f / 4;
      Ref c = app.eng.newText(p.scoreOutline, score + " m.", 384 + kRim * std::cos(a), 622 + kRim * std::sin(a),
                              "Carton Six", 140);
      c->fill = outline;
      applyScale(app, *c);
    }
  }
  p.scoreText = app.eng.newText(view, score + " m.", 384, 622, "Carton Six", 140);
  p.scoreText->fill = fill;
  p.scoreText->name = "scoreText";
  applyScale(app, *p.scoreText);
  return p;
}

void leaveGame(Nubik& app, Need other, bool over, bool newRecord, int secondi, int levelTime) {
  // An unfinished game left with 12 of 30 seconds remaining gives 20 × 18 / 30 = 12 to each need.
  double gain = gameReward(over, newRecord, secondi, levelTime);
  app.stepJigsaw(over ? 1 : 0);
  app.reward({{Need::Salute, gain}, {other, gain}});
  app.eng.gotoScene("menu");
}

} // namespace nb
