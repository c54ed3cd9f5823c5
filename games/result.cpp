#include "games/result.h"

namespace nb {

static Ref scaledImage(Nubik& app, const Ref& view, const char* path, float w, float h, float x, float y,
                       const char* name) {
  Ref r = app.eng.newImage(view, path, w, h);
  r->x = x;
  r->y = y;
  r->xScale = (float)app.scX;
  r->yScale = (float)app.scY;
  r->name = name;
  return r;
}

ResultPlate showResult(Nubik& app, const Ref& view, bool newRecord, const std::string& score, Color fill) {
  ResultPlate p;
  if (newRecord) p.banner = scaledImage(app, view, "imgs/newRecord.png", 648, 151, 384, 361, "newRecord");
  p.scorePlate = scaledImage(app, view, "imgs/score.png", 318, 105, 384, 512, "scorePlate");
  p.scoreText = app.eng.newText(view, score + " m.", 384, 622, "Carton Six", 140);
  p.scoreText->fill = fill;
  p.scoreText->name = "scoreText";
  return p;
}

} // namespace nb
