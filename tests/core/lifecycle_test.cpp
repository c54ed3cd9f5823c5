// Lifecycle events, the reminders and the notification listener.
#include "tests/support/core_helpers.h"

using nbtest::CoreFixture;
using Lines = std::vector<std::string>;

TEST(Reminders, IsoUtc) {
  struct Row {
    double t;
    const char* iso;
  } rows[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1798078508, "2026-12-24T02:15:08Z"},
      {1798078508.9, "2026-12-24T02:15:08Z"},
      {951868799, "2000-02-29T23:59:59Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
  };
  for (const auto& r : rows) EXPECT_EQ(nb::isoUtc(r.t), r.iso) << r.t;
}

TEST_F(CoreFixture, SuspendSchedulesFourRemindersInUtc) {
  auto a = launch();
  a->systemEvents.dispatch("applicationStart");
  plat.lines.clear();
  a->systemEvents.dispatch("applicationSuspend");
  EXPECT_EQ(plat.lines, Lines{"applicationSuspend"});
  ASSERT_EQ(plat.pending.size(), 4u);
  struct Want {
    double delay;
    const char* iso;
    const char* alert;
  } want[] = {
      {86400, "2026-12-25T02:15:08Z", "Nubik is calling you!"},
      {172800, "2026-12-26T02:15:08Z", "Nubik needs you!"},
      {432000, "2026-12-29T02:15:08Z", "Nubik is missing you!!!"},
      {864000, "2027-01-03T02:15:08Z", "Help, Nubik needs you!!!"},
  };
  auto dump = a->pendingNotificationsJson();
  for (int i = 0; i < 4; ++i) {
    const nb::Notification& n = plat.pending[i];
    EXPECT_EQ(n.at, plat.clock + want[i].delay);
    EXPECT_EQ(n.alert, want[i].alert);
    EXPECT_EQ(n.badge, i + 1);
    EXPECT_EQ(n.sound, "alarm.caf");
    EXPECT_EQ(n.data, nlohmann::json({{"foo", "bar"}}));
    EXPECT_EQ(dump[i]["at"], want[i].iso);
    EXPECT_EQ(dump[i]["badge"], i + 1);
  }
}

TEST_F(CoreFixture, StartAndResumeCancelAndNeverMoreThanFourPending) {
  auto a = launch();
  plat.pending = nb::makeReminders(nb::reminderTable(), plat.clock - 100); // left from the last run
  a->systemEvents.dispatch("applicationStart");
  EXPECT_TRUE(plat.pending.empty());
  for (int i = 0; i < 3; ++i) {
    a->systemEvents.dispatch("applicationSuspend");
    EXPECT_EQ(plat.pending.size(), 4u);
    plat.clock += 30;
    a->systemEvents.dispatch("applicationResume");
    EXPECT_TRUE(plat.pending.empty());
  }
  EXPECT_EQ(plat.scheduled, 12);
}

// A resume runs the decay, then the meter redraw with the lowered levels;
// the start event lowers without a redraw. Unknown types do nothing.
TEST_F(CoreFixture, ResumeRedrawsAfterDecay) {
  auto a = launch();
  std::vector<double> drawn;
  a->setLevel = [&] { drawn.push_back(a->levelFame); };
  a->systemEvents.dispatch("applicationStart");
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(a->levelFame, 96.5);
  plat.lines.clear();
  writes = 0;
  a->systemEvents.dispatch("applicationExit");
  EXPECT_TRUE(plat.lines.empty());
  EXPECT_EQ(writes, 0);
  a->systemEvents.dispatch("applicationResume");
  EXPECT_EQ(drawn, std::vector<double>{93});
  EXPECT_EQ(plat.lines, Lines{"applicationResume"});
}

TEST_F(CoreFixture, LaunchFromNotificationShowsItsNameAndData) {
  auto a = make();
  a->loadState();
  plat.lines.clear();
  nb::Notification n = nb::makeReminders(nb::reminderTable(), plat.clock)[0];
  a->finishStart(&n);
  EXPECT_EQ(plat.lines, (Lines{"notification", "bar"}));
  plat.lines.clear();
  nb::Notification bare;
  a->onNotification(bare);
  EXPECT_EQ(plat.lines, Lines{"notification"});
}

// Scenes register under the one name; unregistering removes what the name
// holds now, so the application handler stays once a scene has registered.
TEST_F(CoreFixture, SceneHandlersRegisterUnderOneName) {
  auto a = launch();
  plat.lines.clear();
  auto scene = [&](const std::string& tag) {
    return [&, tag](const std::string& type) { plat.lines.push_back(tag + " " + type); };
  };
  a->systemEvents.registerHandler(scene("menu")); // home built
  a->systemEvents.dispatch("applicationSuspend");
  EXPECT_EQ(plat.lines, (Lines{"applicationSuspend", "menu applicationSuspend"}));

  // Home left for the race: home unregisters, the race registers. At a
  // suspend the race removes itself and rebuilds home, whose handler first
  // hears the next event.
  a->systemEvents.unregisterHandler();
  a->systemEvents.registerHandler([&](const std::string& type) {
    plat.lines.push_back("race " + type);
    a->systemEvents.unregisterHandler();
    a->systemEvents.registerHandler(scene("menu"));
  });
  plat.lines.clear();
  a->systemEvents.dispatch("applicationSuspend");
  EXPECT_EQ(plat.lines, (Lines{"applicationSuspend", "race applicationSuspend"}));
  plat.lines.clear();
  a->systemEvents.dispatch("applicationResume");
  EXPECT_EQ(plat.lines, (Lines{"applicationResume", "menu applicationResume"}));

  // Home left for the jigsaw, which registers nothing: only the application
  // handler is left, and a second unregister cannot reach it.
  a->systemEvents.unregisterHandler();
  a->systemEvents.unregisterHandler();
  EXPECT_EQ(a->systemEvents.listenerCount(), 1u);
  plat.lines.clear();
  a->systemEvents.dispatch("applicationSuspend");
  EXPECT_EQ(plat.lines, Lines{"applicationSuspend"});
}
