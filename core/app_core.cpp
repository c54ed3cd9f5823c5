/*
 * Holds the saved record together with plain copies of its levels, and changes both in step so
 * that scenes can read the copies. Start-up has an order: the constructor fills in the services,
 * loadState reads the record, and finishStart derives the screen values and registers the
 * lifecycle handler. After that, rewards raise the levels and lifecycle events lower them, both
 * ending in a save of the whole record.
 */
#include "core/app_core.h"

#include "engine/viewport.h"

#include <cmath>
#include <stdexcept>

namespace nb {

AppCore::AppCore(AppCoreDef def) : platform_(def.platform) {
  if (!platform_) throw std::invalid_argument("AppCore needs a platform");
  Platform* p = platform_;
  // The default clock and console call through the platform pointer, so the platform must outlive
  // this object and its store, which gets copies of both.
  clock_ = def.clock ? std::move(def.clock) : std::function<double()>([p] { return p->wallClock(); });
  console_ = def.console ? std::move(def.console) : Console([p](const std::string& s) { p->print(s); });
  RecordStoreDef sd;
  sd.dir = def.documentsDir.empty() ? p->documentsDir() : def.documentsDir;
  sd.files = std::move(def.files);
  sd.console = console_;
  sd.clock = clock_;
  store_ = RecordStore(std::move(sd));
}

int64_t AppCore::now() const { return wholeSeconds(clock_()); }

void AppCore::print(const std::string& line) const { console_(line); }

void AppCore::loadState() {
  myTable = store_.load();
  countJigsaw = myTable.countJigsaw;
  levelSalute = myTable.levelSalute;
  levelFelicita = myTable.levelFelicita;
  levelEnerigia = myTable.levelEnerigia;
  levelFame = myTable.levelFame;
  dataFileName = recordingFileName(platform_->device(), console_);
  print(dataFileName);
}

void AppCore::finishStart(const Notification* launchedFrom) {
  DeviceInfo d = platform_->device();
  isAndroid = d.isAndroid;
  isTall = d.isTall;
  // Worked out for the part of the screen the canvas is shown on, which the
  // engine fits into the shapes these factors keep right.
  Viewport v = fitCanvas(d.safeWidth(), d.safeHeight(), canvasShape(d.safeWidth(), d.safeHeight(), isTall));
  Scale s = computeScale(v.w, v.h, isTall);
  scX = s.scX;
  scY = s.scY;
  // A 44 point fingertip in device pixels; a density of 0 or less counts as 1. At 3 pixels per
  // point that is 132, and on a viewport 1152 wide fingerW becomes 132 * 768 / 1152 = 88.
  const double finger = 44.0 * (d.pixelsPerPoint > 0 ? d.pixelsPerPoint : 1);
  fingerW = finger * 768.0 / v.w;
  fingerH = finger * 1024.0 / v.h;
  reminders = reminderTable();
  if (launchedFrom) onNotification(*launchedFrom);
  systemEvents.registerHandler([this](const std::string& type) { onSystemEvent(type); });
  sonoTriste = firstSonoTriste(myTable);
}

bool AppCore::save() { return store_.save(myTable); }

namespace {
// Where a need's level, mirror and time stamp are kept.
struct NeedFields {
  double Record::*level;
  int64_t Record::*stamp;
  double AppCore::*mirror;
};
// Pointers to members let one loop in reward serve the four needs. Salute leaves the switch for
// the final return, so every path returns a value.
NeedFields needFields(Need need) {
  switch (need) {
  case Need::Fame: return {&Record::levelFame, &Record::timeFame, &AppCore::levelFame};
  case Need::Felicita: return {&Record::levelFelicita, &Record::timeFelicita, &AppCore::levelFelicita};
  case Need::Enerigia: return {&Record::levelEnerigia, &Record::timeEnerigia, &AppCore::levelEnerigia};
  case Need::Salute: break;
  }
  return {&Record::levelSalute, &Record::timeSalute, &AppCore::levelSalute};
}
} // namespace

bool AppCore::reward(std::initializer_list<Gain> gains, int64_t at) {
  for (const Gain& g : gains) {
    const NeedFields f = needFields(g.need);
    // Here the mirror is the source and the record the copy, the reverse of runDecay, so code that
    // changes a level must write both.
    this->*f.mirror = raiseLevel(this->*f.mirror, g.amount);
    myTable.*f.level = this->*f.mirror;
    myTable.*f.stamp = at;
  }
  return save();
}

bool AppCore::reward(std::initializer_list<Gain> gains) { return reward(gains, now()); }

void AppCore::stepJigsaw(int games) {
  countJigsaw += games;
  myTable.countJigsaw = countJigsaw;
}

namespace {
// One decay run: the level falls by the row the elapsed time falls in; the
// time stamp stays where the last care put it.
void runDecay(AppCore& a, Need need, double Record::*level, int64_t Record::*stamp, double AppCore::*mirror) {
  // A levelFame of 80 stamped two hours ago drops to 75, and a run soon after takes it to 70,
  // because the elapsed time is still counted from the same stamp.
  double v = decayLevel(need, a.myTable.*level, a.now() - a.myTable.*stamp);
  a.myTable.*level = v;
  a.*mirror = v;
  a.save();
}
} // namespace

void AppCore::checkFame() { runDecay(*this, Need::Fame, &Record::levelFame, &Record::timeFame, &AppCore::levelFame); }
void AppCore::checkFelicita() {
  runDecay(*this, Need::Felicita, &Record::levelFelicita, &Record::timeFelicita, &AppCore::levelFelicita);
}
void AppCore::checkEnerigia() {
  runDecay(*this, Need::Enerigia, &Record::levelEnerigia, &Record::timeEnerigia, &AppCore::levelEnerigia);
}
void AppCore::checkSalute() {
  runDecay(*this, Need::Salute, &Record::levelSalute, &Record::timeSalute, &AppCore::levelSalute);
}

void AppCore::onSystemEvent(const std::string& type) {
  if (type == kApplicationStart || type == kApplicationResume) {
    print(type);
    platform_->cancelAllNotifications();
    checkFame();
    checkFelicita();
    checkEnerigia();
    checkSalute();
    // Called last, so that the redraw comes after all four levels have fallen; a start leaves it
    // out.
    if (type == kApplicationResume && setLevel) setLevel();
  } else if (type == kApplicationSuspend) {
    print(type);
    // finishStart builds the reminders before it registers this handler, so the list is ready at
    // the first suspend.
    scheduleReminders(*platform_, reminders, double(now()));
  }
}

// Inside this class the plain name finds the member and hides the free function, so the call needs
// its namespace.
void AppCore::onNotification(const Notification& n) const { nb::onNotification(n, console_); }

nlohmann::json AppCore::coreGlobals() const {
  return {{"levelSalute", levelSalute},   {"levelFelicita", levelFelicita}, {"levelEnerigia", levelEnerigia},
          {"levelFame", levelFame},       {"countJigsaw", countJigsaw},     {"sonoTriste", sonoTriste},
          {"scX", scX},                   {"scY", scY},                     {"dataFileName", dataFileName},
          {"isAndroid", isAndroid}};
}

nlohmann::json AppCore::pendingNotificationsJson() const {
  nlohmann::json out = nlohmann::json::array();
  for (const Notification& n : platform_->pendingNotifications()) out.push_back(notificationJson(n));
  return out;
}

} // namespace nb
