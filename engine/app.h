// What a backend needs of the app: start it, pass lifecycle events and
// notifications in, and read its state out for dumps.
#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/platform.h"

namespace nb {

class Engine;

struct LaunchOptions {
  bool launchedFromNotification = false;
  Notification notification; // the one the app was launched from
};

class App {
public:
  virtual ~App() = default;
  // Runs start-up; the backend then sends "applicationStart".
  virtual void start(const LaunchOptions&) = 0;
  // "applicationStart", "applicationSuspend", "applicationResume".
  virtual void systemEvent(const std::string& type) = 0;
  // A notification arrived while the app runs.
  virtual void notification(const Notification&) {}
  // The shared app-state fields by name, for dumps.
  virtual nlohmann::json globals() const { return nlohmann::json::object(); }
  // Extra keys that the app adds to a dump.
  virtual void dumpExtra(nlohmann::json&) const {}
};

// Made by the app's own code (linked into every backend's executable).
using AppFactory = std::unique_ptr<App> (*)(Engine&);

} // namespace nb
