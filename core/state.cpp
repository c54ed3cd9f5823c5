#include "core/state.h"

#include "core/sequences.h"

namespace nb {

static AppCoreDef coreDef(Engine& e) {
  AppCoreDef d;
  d.platform = &e.platform;
  d.console = [&e](const std::string& l) { e.print(l); };
  return d;
}

Nubik::Nubik(Engine& e) : AppCore(coreDef(e)), eng(e) {}

Nubik::~Nubik() {
  // Scenes hold references into this object: they go first.
  eng.removeHidden();
  if (eng.currentScene()) eng.removeScene(eng.currentSceneName());
}

SoundRef Nubik::tastoSnd(int k) const {
  const SoundRef* t[6] = {&tastoSnd_1, &tastoSnd_2, &tastoSnd_3, &tastoSnd_4, &tastoSnd_5, &tastoSnd_6};
  return k >= 1 && k <= 6 ? *t[k - 1] : nullptr;
}

void Nubik::start(const LaunchOptions& lo) {
  // 1. The status bar.
  eng.platform.setStatusBarHidden(true);
  // 2. Shared sounds, whole in memory so touches sound at once.
  struct { SoundRef* dst; const char* path; } sounds[] = {
      {&nubik_ditoSnd, "sounds/dito_occhio.mp3"},   {&nubik_risatinaSnd, "sounds/risatina_01.mp3"},
      {&nubik_antenneSnd, "sounds/antenne.mp3"},    {&fioreSnd, "sounds/fiore.mp3"},
      {&biteSnd, "sounds/bite.mp3"},                {&stellineSnd, "sounds/stelline.mp3"},
      {&clickSnd, "sounds/click_2.mp3"},            {&tastoSnd_1, "sounds/tasto_1.mp3"},
      {&tastoSnd_2, "sounds/tasto_2.mp3"},          {&tastoSnd_3, "sounds/tasto_3.mp3"},
      {&tastoSnd_4, "sounds/tasto_4.mp3"},          {&tastoSnd_5, "sounds/tasto_5.mp3"},
      {&tastoSnd_6, "sounds/tasto_6.mp3"},          {&telFreeSnd, "sounds/tel_libero.mp3"},
      {&telBusySnd, "sounds/tel_occupato.mp3"},     {&helloSnd, "sounds/telefono/hello.mp3"},
      {&rips_1Snd, "sounds/telefono/a_ha.mp3"},     {&rips_2Snd, "sounds/telefono/m_mh.mp3"},
      {&rips_3Snd, "sounds/telefono/mh3.mp3"},      {&rips_4Snd, "sounds/telefono/risatina.mp3"},
  };
  std::vector<std::string> paths;
  for (auto& s : sounds) paths.push_back(s.path);
  std::vector<SoundRef> loaded = eng.loadSounds(paths);
  for (size_t i = 0; i < loaded.size(); ++i) *sounds[i].dst = loaded[i];
  // 3. Channels 1 to 5 are only used when named.
  eng.audio().reserveChannels(5);
  // 4. The home music.
  menuSnd = eng.loadStream("music/music_home02.mp3");
  // 5-7. The saved record, its mirrors and the recording's file name.
  loadState();
  // 8. The pet's sheets and sequences.
  eng.loadSheets({{&risataImageSheet, "imgs/risata.png"},   {&ditoImageSheet, "imgs/dito.png"},
                  {&antenneImageSheet, "imgs/antenne.png"}, {&idleImageSheet, "imgs/idle.png"},
                  {&idle2ImageSheet, "imgs/idle2.png"},     {&telImageSheet, "imgs/telefono.png"},
                  {&ciboImageSheet, "imgs/cibo.png"},       {&fioreImageSheet, "imgs/fiore.png"}});
  sequenceDataNubik = {
      seqFrames("nubik_risatina", risataImageSheet, {1, 2, 3, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 3, 2, 1}, 2000),
      seqRange("nubik_dito", ditoImageSheet, 1, 7, 900),
      seqFrames("nubik_antenne", antenneImageSheet,
                {1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1}, 600),
      seqRange("nubik_idle1_1", idleImageSheet, 1, 7, 1000),
      seqRange("nubik_idle1_2", idleImageSheet, 8, 7, 1000),
      seqRange("nubik_idle1_3", idle2ImageSheet, 1, 16, 2200),
      seqRange("nubik_risponde", telImageSheet, 1, 7, 800),
      seqRange("nubik_ascolta", telImageSheet, 12, 2, 500),
      seqRange("nubik_ride", telImageSheet, 14, 4, 1300),
      seqFrames("nubik_aggancia", telImageSheet, {7, 6, 5, 4, 3, 2, 1}, 800),
      seqRange("nubik_mangia", ciboImageSheet, 1, 11, 1100),
      seqRange("nubik_prendeFiore", fioreImageSheet, 1, 8, 1000, 1, "bounce"),
  };
  // 9-14. Device flags, scale factors, reminders, lifecycle handler, first sad flag.
  // A backend that cannot say which reminder the app was opened from hands
  // over an empty one; it stands for the first of ours.
  Notification from = lo.notification;
  if (lo.launchedFromNotification && from.data.is_null()) {
    auto ours = makeReminders(reminderTable(), (double)now());
    if (!ours.empty()) from = ours.front();
  }
  finishStart(lo.launchedFromNotification ? &from : nullptr);
}

void Nubik::systemEvent(const std::string& type) { systemEvents.dispatch(type); }

void Nubik::notification(const Notification& n) { onNotification(n); }

} // namespace nb
