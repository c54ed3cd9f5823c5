#include "engine/sheet.h"

#include <stdexcept>

namespace nb {

static int need(const nlohmann::json& j, const char* k, const std::string& where) {
  if (!j.is_object() || !j.contains(k) || !j[k].is_number())
    throw std::runtime_error(where + ": field \"" + k + "\" missing or not a number");
  return j[k].get<int>();
}

SheetDescriptor SheetDescriptor::parse(const nlohmann::json& j) {
  SheetDescriptor d;
  if (!j.is_object() || !j.contains("sheet") || !j["sheet"].is_object())
    throw std::runtime_error("descriptor: no \"sheet\" record");
  const auto& s = j["sheet"];
  if (!s.contains("frames") || !s["frames"].is_array())
    throw std::runtime_error("descriptor: no \"frames\" list");
  d.sheetContentWidth = need(s, "sheetContentWidth", "sheet");
  d.sheetContentHeight = need(s, "sheetContentHeight", "sheet");
  int n = 0;
  for (const auto& f : s["frames"]) {
    ++n;
    std::string where = "frame " + std::to_string(n);
    Frame fr;
    fr.x = need(f, "x", where);
    fr.y = need(f, "y", where);
    fr.width = need(f, "width", where);
    fr.height = need(f, "height", where);
    if (f.contains("sourceWidth")) {
      fr.trimmed = true;
      fr.sourceX = need(f, "sourceX", where);
      fr.sourceY = need(f, "sourceY", where);
      fr.sourceWidth = need(f, "sourceWidth", where);
      fr.sourceHeight = need(f, "sourceHeight", where);
    }
    d.frames.push_back(fr);
  }
  if (j.contains("frameIndex") && j["frameIndex"].is_object())
    for (auto it = j["frameIndex"].begin(); it != j["frameIndex"].end(); ++it)
      if (it.value().is_number_integer()) d.frameIndex[it.key()] = it.value().get<int>();
  return d;
}

nlohmann::json SheetDescriptor::getSheet() const {
  nlohmann::json frames = nlohmann::json::array();
  for (const Frame& f : this->frames) {
    nlohmann::json r = {{"x", f.x}, {"y", f.y}, {"width", f.width}, {"height", f.height}};
    if (f.trimmed) {
      r["sourceX"] = f.sourceX;
      r["sourceY"] = f.sourceY;
      r["sourceWidth"] = f.sourceWidth;
      r["sourceHeight"] = f.sourceHeight;
    }
    frames.push_back(r);
  }
  return {{"frames", frames}, {"sheetContentWidth", sheetContentWidth}, {"sheetContentHeight", sheetContentHeight}};
}

std::optional<int> SheetDescriptor::getFrameIndex(const std::string& name) const {
  auto it = frameIndex.find(name);
  if (it == frameIndex.end()) return std::nullopt;
  return it->second;
}

} // namespace nb
