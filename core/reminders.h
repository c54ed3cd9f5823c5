// The four reminder notifications scheduled when the app goes to the
// background, the listener for arriving notifications, and UTC date text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/record.h"
#include "engine/platform.h"
#include "engine/utc.h"

namespace nb {

// One reminder: fired `delay` seconds after the suspend that scheduled it.
struct Reminder {
  int64_t delay = 0; // seconds
  std::string alert;
  int badge = 0;
};

// The four reminders: 1, 2, 5 and 10 days, badges 1 to 4.
std::vector<Reminder> reminderTable();

// Sound and custom data every reminder carries.
inline constexpr const char* kReminderSound = "alarm.caf";
nlohmann::json reminderData(); // {"foo": "bar"}

// The notifications for a suspend at `now` (seconds since the epoch).
std::vector<Notification> makeReminders(const std::vector<Reminder>& table, double now);

// Hands the reminders for a suspend at `now` to the platform.
void scheduleReminders(Platform& p, const std::vector<Reminder>& table, double now);

// Name of the event an arriving notification is delivered as.
inline constexpr const char* kNotificationEvent = "notification";

// The notification listener: writes the event's name and, when the
// notification carries custom data with the key "foo", that value. It opens
// no scene and changes no state.
void onNotification(const Notification& n, const Console& console);

// A notification as the runner's dump shows it; `at` as ISO 8601 UTC.
nlohmann::json notificationJson(const Notification& n);

} // namespace nb
