// An interaction mode of the home screen (help, phone, talk-back, feeding,
// flower): opened from the bar by its button's name, it hides
// homeControls while it is open and puts its own objects on top.
// Each mode lives in a file of its own and is listed in homeModes().
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/object.h"

namespace nb {

class HomeScene;

class HomeMode {
public:
  explicit HomeMode(HomeScene& h) : home(h) {}
  virtual ~HomeMode() = default;
  HomeMode(const HomeMode&) = delete;
  HomeMode& operator=(const HomeMode&) = delete;

  // Build steps of the home scene: load the mode's sheets, then build what
  // waits off the canvas until the mode opens.
  virtual void load() {}
  virtual void build() {}
  // The bar key was touched (phase began).
  virtual void open(const TouchEvent& t) = 0;
  virtual bool isOpen() const = 0;
  // The app is being suspended. The talk-back closes as its back key does,
  // without the click, and returns true; every other mode stays open and
  // returns false.
  virtual bool closeForSuspend() { return false; }
  // The home scene is being destroyed: drop sheets and handles.
  virtual void destroy() {}
  // Adds the mode's globals to the dump.
  virtual void globals(nlohmann::json&) const {}

protected:
  HomeScene& home;
};

struct HomeModeEntry {
  std::string button; // the bar button that opens it
  std::function<std::unique_ptr<HomeMode>(HomeScene&)> make;
};

// Every mode of the home screen.
std::vector<HomeModeEntry> homeModes();

// Makers of the modes, one per file.
std::unique_ptr<HomeMode> makeHelpMode(HomeScene& h);
std::unique_ptr<HomeMode> makePhoneMode(HomeScene& h);
std::unique_ptr<HomeMode> makeTalkBackMode(HomeScene& h);
std::unique_ptr<HomeMode> makeFoodMode(HomeScene& h);
std::unique_ptr<HomeMode> makeFlowerMode(HomeScene& h);

} // namespace nb
