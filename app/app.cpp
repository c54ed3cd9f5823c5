/*
 * Completes the shared state into an app that a backend can launch: start-up registers the scenes
 * and opens the first one, and dumps gain the app's own values.
 */
#include "app/app.h"

#include "care/sleep.h"
#include "core/state.h"
#include "games/dance.h"
#include "games/puzzle.h"
#include "games/race.h"
#include "games/roll.h"
#include "greetings/greeting_scene.h"
#include "home/home.h"

namespace nb {

namespace {

// The shared state, owned whole; the scenes get references into it.
struct AssembledApp final : Nubik {
  using Nubik::Nubik;

  void start(const LaunchOptions& lo) override {
    Nubik::start(lo);
    registerHome(*this);
    registerRace(*this);
    registerRoll(*this);
    registerSleep(*this);
    registerDance(*this);
    registerPuzzle(*this);
    registerGreetings(*this);
    // Goes by name, so it stays after the registrations above.
    eng.gotoScene("menu");
  }

  nlohmann::json globals() const override {
    nlohmann::json g = coreGlobals();
    g["puzzleFree"] = puzzleFree;
    g["randomCount"] = randomCount;
    g["_W"] = _W;
    g["_H"] = _H;
    // Hooks run last on the same object, so one that reuses a key set above replaces its value.
    for (auto& h : globalsHooks) h(g);
    return g;
  }

  void dumpExtra(nlohmann::json& d) const override { d["myTable"] = recordToJson(myTable); }
};

} // namespace

std::unique_ptr<App> makeNubik(Engine& e) { return std::make_unique<AssembledApp>(e); }

} // namespace nb
