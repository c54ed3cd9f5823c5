// The app's settings that are not display settings: its display name
// (alert titles, the card mail) and the two store links of the card mail.
// They live in one small JSON file, "nubik.json" in the documents folder
// unless --settings names another; keys the file leaves out keep the
// defaults below.
//
//   {"displayName": "Nubik",
//    "iosStoreLink": "https://...", "androidStoreLink": "https://..."}
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace nb {

struct AppSettings {
  std::string displayName = "Nubik";
  std::string iosStoreLink = "https://nubik.example/ios";
  std::string androidStoreLink = "https://nubik.example/android";

  // The value of a key above by name; "" for an unknown key.
  std::string get(const std::string& key) const;
};

// The settings file is read only when it is a regular file (not a link, a
// pipe or a device) of at most kMaxSettingsBytes; each value is at most
// kMaxSettingValue bytes, and the store links must be https:// links.
constexpr size_t kMaxSettingsBytes = 64 * 1024;
constexpr size_t kMaxSettingValue = 256;

// Reads `path` over the defaults. A missing file gives the defaults
// silently; an unusable or malformed one, a value that is not a string, is
// too long or is not a link where one belongs, or an unknown key gives one
// line each through `log` and the defaults for what it could not use.
AppSettings loadSettings(const std::string& path, const std::function<void(const std::string&)>& log);

}  // namespace nb
