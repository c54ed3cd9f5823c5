// Every scene of the app, by name.
#include "app/state.h"
#include "care/sleep.h"
#include "games/dance.h"
#include "games/puzzle.h"
#include "games/race.h"
#include "games/roll.h"
#include "greetings/auguri.h"
#include "home/home.h"

namespace nb {

void registerScenes(Nubik& app) {
  // Stand-ins first: a scene registered below under the same name replaces its stand-in.
  registerPlaceholders(app);
  registerHome(app);
  registerRace(app);
  registerRoll(app);
  registerSleep(app);
  registerDance(app);
  registerPuzzle(app);
  registerGreetings(app);
}

} // namespace nb
