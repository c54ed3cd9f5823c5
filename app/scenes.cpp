// Every scene of the app, by name.
#include "app/state.h"
#include "greetings/auguri.h"
#include "home/home.h"

namespace nb {

void registerScenes(Nubik& app) {
  // Stand-ins first: a scene registered below under the same name replaces its stand-in.
  registerPlaceholders(app);
  registerHome(app);
  registerGreetings(app);
}

} // namespace nb
