/*
 * Overlays a JSON file on the built-in defaults entry by entry, so a bad value costs only its own
 * setting. Loading and lookup by name share one table of keys.
 */
#include "platform/sdl/settings.h"

#include <nlohmann/json.hpp>

#include "engine/files.h"

namespace nb {

namespace {
// The pointer to member is bound to an object only by the caller; it is null for an unknown key,
// so test it first.
std::string AppSettings::*field(const std::string& key) {
  if (key == "displayName") return &AppSettings::displayName;
  if (key == "iosStoreLink") return &AppSettings::iosStoreLink;
  if (key == "androidStoreLink") return &AppSettings::androidStoreLink;
  return nullptr;
}
}  // namespace

std::string AppSettings::get(const std::string& key) const {
  auto f = field(key);
  return f ? this->*f : std::string();
}

AppSettings loadSettings(const std::string& path, const std::function<void(const std::string&)>& log) {
  AppSettings s;
  // Calling an empty std::function throws, hence the test.
  auto say = [&](const std::string& l) {
    if (log) log(l);
  };
  // Opened without following a link or blocking: a pipe at its name would
  // hang the app at start, a huge file would fill its memory.
  std::string bytes, why;
  FileRead r = readRegularFile(path, kMaxSettingsBytes, bytes, why);
  if (r == FileRead::Missing) return s;
  if (r != FileRead::Ok) {
    say("settings: " + path + " cannot be used (" + why + "); using the defaults");
    return s;
  }
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(bytes);
  } catch (const std::exception& e) {
    say("settings: " + path + " is not JSON (" + e.what() + "); using the defaults");
    return s;
  }
  // Valid JSON such as 42 or [1] gets this far, and key() below would throw on it.
  if (!j.is_object()) {
    say("settings: " + path + " is not a JSON object; using the defaults");
    return s;
  }
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto f = field(it.key());
    if (!f) say("settings: " + path + ": unknown key \"" + it.key() + "\"");
    else if (!it.value().is_string()) say("settings: " + path + ": \"" + it.key() + "\" must be a string");
    else if (it.value().get_ref<const std::string&>().size() > kMaxSettingValue)
      say("settings: " + path + ": \"" + it.key() + "\" is longer than " + std::to_string(kMaxSettingValue) +
          " characters; using the default");
    else if (it.key() != "displayName" && it.value().get_ref<const std::string&>().rfind("https://", 0) != 0)
      say("settings: " + path + ": \"" + it.key() + "\" is not an https:// link; using the default");
    else s.*f = it.value().get<std::string>();
  }
  return s;
}

}  // namespace nb
