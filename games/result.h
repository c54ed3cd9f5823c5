// The end of a timed game (the race, the toilet roll): the "new record"
// banner when the best score was beaten, then the score plate with the
// score written on it. Canvas positions; pictures scaled by scX, scY.
#pragma once
#include <string>

#include "app/state.h"
#include "engine/engine.h"

namespace nb {

struct ResultPlate {
  Ref banner; // null without a new record
  Ref scorePlate, scoreText;
};

ResultPlate showResult(Nubik& app, const Ref& view, bool newRecord, const std::string& score, Color fill);

} // namespace nb
