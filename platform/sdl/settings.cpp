#include "platform/sdl/settings.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace nb {

namespace {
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
  auto say = [&](const std::string& l) {
    if (log) log(l);
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return s;
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    say("settings: " + path + " is not JSON (" + e.what() + "); using the defaults");
    return s;
  }
  if (!j.is_object()) {
    say("settings: " + path + " is not a JSON object; using the defaults");
    return s;
  }
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto f = field(it.key());
    if (!f) say("settings: " + path + ": unknown key \"" + it.key() + "\"");
    else if (!it.value().is_string()) say("settings: " + path + ": \"" + it.key() + "\" must be a string");
    else s.*f = it.value().get<std::string>();
  }
  return s;
}

}  // namespace nb
