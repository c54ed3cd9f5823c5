/*
 * Turns a table of delays into notifications with absolute fire times, hands them to the platform
 * one by one, and logs those that arrive, keeping no state between calls.
 */
#include "core/reminders.h"

#include <cmath>
#include <cstdio>

namespace nb {

std::vector<Reminder> reminderTable() {
  return {
      {86400, "Nubik is calling you!", 1},
      {172800, "Nubik needs you!", 2},
      {432000, "Nubik is missing you!!!", 3},
      {864000, "Help, Nubik needs you!!!", 4},
  };
}

nlohmann::json reminderData() { return {{"foo", "bar"}}; }

std::vector<Notification> makeReminders(const std::vector<Reminder>& table, double now) {
  std::vector<Notification> out;
  for (const Reminder& r : table) {
    Notification n;
    // Both terms are seconds: a suspend at 1000 puts the 86400 reminder at 87400.
    n.at = now + double(r.delay);
    n.alert = r.alert;
    n.badge = r.badge;
    n.sound = kReminderSound;
    n.data = reminderData();
    out.push_back(std::move(n));
  }
  return out;
}

void scheduleReminders(Platform& p, const std::vector<Reminder>& table, double now) {
  for (const Notification& n : makeReminders(table, now)) p.scheduleNotification(n);
}

void onNotification(const Notification& n, const Console& console) {
  // Calling an empty std::function would throw.
  if (!console) return;
  console(kNotificationEvent);
  if (n.data.is_object()) {
    auto it = n.data.find("foo");
    // Text goes out bare, since dump() would put quotes round it; other JSON types need dump() to
    // become text.
    if (it != n.data.end()) console(it->is_string() ? it->get<std::string>() : it->dump());
  }
}

nlohmann::json notificationJson(const Notification& n) {
  return {{"at", isoUtc(n.at)}, {"alert", n.alert}, {"badge", n.badge}, {"sound", n.sound}, {"data", n.data}};
}

} // namespace nb
