// The engine-independent heart of the app: the shared state every scene
// reads (the saved record, the level mirrors, the flags and scale factors),
// the start-up steps that need no engine, the four decay operations, the
// application's lifecycle handler and the notification listener.
//
// The app-state object contains or inherits an AppCore; its field names are
// the ones every scene uses. An AppCore is neither copied nor moved: the
// lifecycle handler it registers points back at it.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decay.h"
#include "core/device.h"
#include "core/lifecycle.h"
#include "core/record.h"
#include "core/reminders.h"
#include "core/reward.h"
#include "engine/platform.h"

namespace nb {

struct AppCoreDef {
  Platform* platform = nullptr;   // required: device info, notifications
  std::string documentsDir;       // "" = platform->documentsDir()
  FileOps files;                  // real file system unless replaced
  std::function<double()> clock;  // wall seconds; empty = platform->wallClock()
  Console console;                // empty = platform->print
};

struct AppCore {
  explicit AppCore(AppCoreDef def);
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // ---- shared state -------------------------------------------------------
  Record myTable;             // the saved record; save() after every change
  double levelSalute = 100;   // mirrors of the record's levels, 0..100
  double levelFelicita = 100;
  double levelEnerigia = 100;
  double levelFame = 100;
  int countJigsaw = 4;        // mirror of the record's counter
  bool sonoTriste = false;    // the pet is sad
  double scX = 1, scY = 1;    // picture scale factors
  // A fingertip (44 CSS pixels, about 7 mm) in canvas units, across and
  // down: the least size of a touch target where its neighbours leave room.
  double fingerW = 44, fingerH = 44;
  std::string dataFileName;   // voice recording in the documents folder
  bool isAndroid = false;
  bool isTall = false;        // only used for the scale factors
  std::vector<Reminder> reminders; // built at start-up, scheduled at suspends

  // The meter redraw, set by the home scene; called after a resume's decay.
  std::function<void()> setLevel;
  // Lifecycle listeners and the `onSystemEvent` name scenes register under.
  // The backend delivers each event with systemEvents.dispatch(type).
  SystemEvents systemEvents;

  // ---- start-up -----------------------------------------------------------
  // Loads or creates the record (writing "ho salvato i dati" when it creates
  // it), copies its levels and counter into the mirrors, works out
  // dataFileName and writes it to the console.
  void loadState();
  // After the pet's sheets are loaded: the device flags, the scale factors,
  // the reminders, the notification a launch came from (handed to
  // onNotification), the application handler, and the first sonoTriste.
  // The caller then asks for the home scene; the backend sends
  // "applicationStart" once start-up has returned.
  void finishStart(const Notification* launchedFrom = nullptr);

  // ---- the saved record ---------------------------------------------------
  // Writes myTable whole; false (and a console line) when it failed. The
  // record in memory is kept either way and written again at the next save.
  bool save();
  // Writes a reward: each gain in turn raises its need's level (raiseLevel)
  // in the mirror and the record and stamps the need with `at`; then the
  // record is saved (the result is save()'s). A need may be named twice: its
  // gains are added one after the other. Without `at`, the stamp is now().
  bool reward(std::initializer_list<Gain> gains, int64_t at);
  bool reward(std::initializer_list<Gain> gains);
  // Counts `games` won towards the jigsaw (each multiple of 4 unlocks a
  // picture) in the mirror and the record; the next save writes it.
  void stepJigsaw(int games = 1);

  // ---- decay: each lowers its level in the record and the mirror, then saves.
  void checkFame();
  void checkFelicita();
  void checkEnerigia();
  void checkSalute();

  // ---- lifecycle ----------------------------------------------------------
  // The application handler: start cancels the reminders and runs the
  // decay; suspend schedules the four reminders; resume cancels them, runs
  // the decay and then setLevel. Other event types are ignored.
  void onSystemEvent(const std::string& type);
  // The notification listener.
  void onNotification(const Notification& n) const;

  // ---- services -----------------------------------------------------------
  // Current time in whole seconds since the epoch.
  int64_t now() const;
  void print(const std::string& line) const;
  Platform& platform() const { return *platform_; }
  RecordStore& store() { return store_; }

  // The shared globals by name, for the runner's dump.
  nlohmann::json coreGlobals() const;
  // The platform's pending reminders, as the runner's dump lists them.
  nlohmann::json pendingNotificationsJson() const;

private:
  Platform* platform_;
  std::function<double()> clock_;
  Console console_;
  RecordStore store_;
};

} // namespace nb
