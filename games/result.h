// What the two timed games (the race, the toilet roll) share: the monitor's
// left-anchored texts, the clock read every frame, the end of a game (the
// "new record" banner when the best score was beaten, then the score plate
// with the score written on it) and the reward paid on leaving. Canvas
// positions; pictures scaled by scX, scY.
#pragma once
#include <cstdint>
#include <string>

#include "core/state.h"
#include "engine/engine.h"
#include "kit/placement.h"

namespace nb {

// A white "LiquidCrystal-Bold" text of `size` whose left edge stands at
// `at`, scaled like the pictures; named `name` when given.
Ref textAtLeft(Nubik& app, const Ref& parent, const std::string& s, Point at, float size, const char* name);

// Keeps a unit written after a number ("31.5 meters") a space away from
// it: the unit's left edge stands at `unitLeft` unless the number, as it
// is written now, reaches into that space.
void keepApart(const Ref& number, const Ref& unit, float unitLeft);

// One frame of a game's clock: false when the time had already run out (the
// caller ends the game); else `secondi` is read again from the wall clock
// and shown on `display`.
bool clockTick(Nubik& app, int& secondi, int levelTime, int64_t startTime, const Ref& display);

struct ResultPlate {
  Ref banner; // null without a new record
  Ref scorePlate, scoreText;
  Ref scoreOutline; // the group of dark copies behind a light score, or null
};

// The score text is drawn in `fill`; with `outline` given (alpha above 0)
// a ring of copies in that colour lies behind it, so that a light score
// stays legible over Nubik's pale belly.
ResultPlate showResult(Nubik& app, const Ref& view, bool newRecord, const std::string& score, Color fill,
                       Color outline = Color{0, 0, 0, 0});

// Leaving a game: health and `other` rise by gameReward, a finished game
// counts towards the next jigsaw picture, the record is saved and the home
// scene is asked for. The game's scene is gone when this returns.
void leaveGame(Nubik& app, Need other, bool over, bool newRecord, int secondi, int levelTime);

} // namespace nb
