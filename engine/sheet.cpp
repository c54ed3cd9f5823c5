/*
 * Turns a sheet descriptor's JSON into frames and a name-to-number map, and writes the sheet
 * record back out. Parsing checks the record's structure first, then passes each pixel field
 * through one shared range check, so a bad field ends the whole parse with an exception naming its
 * place.
 */
#include "engine/sheet.h"

#include <cmath>
#include <stdexcept>

namespace nb {

// Texture sizes and positions are pixels; anything beyond this cannot be a
// texture and would overflow once positions and sizes are added.
constexpr double kMaxPixels = 1 << 20;

// Fetches one pixel field as an int. The negated range test also rejects NaN, and it runs before
// the cast, since converting an out-of-range double to int is undefined.
static int need(const nlohmann::json& j, const char* k, const std::string& where, double lo = -kMaxPixels) {
  if (!j.is_object() || !j.contains(k) || !j[k].is_number())
    throw std::runtime_error(where + ": field \"" + k + "\" missing or not a number");
  double v = j[k].get<double>();
  if (!(v >= lo && v <= kMaxPixels) || v != std::floor(v))
    throw std::runtime_error(where + ": field \"" + k + "\" is not a whole number from " +
                             std::to_string(long(lo)) + " to " + std::to_string(long(kMaxPixels)));
  return int(v);
}

SheetDescriptor SheetDescriptor::parse(const nlohmann::json& j) {
  SheetDescriptor d;
  if (!j.is_object() || !j.contains("sheet") || !j["sheet"].is_object())
    throw std::runtime_error("descriptor: no \"sheet\" record");
  const auto& s = j["sheet"];
  if (!s.contains("frames") || !s["frames"].is_array())
    throw std::runtime_error("descriptor: no \"frames\" list");
  d.sheetContentWidth = need(s, "sheetContentWidth", "sheet", 0);
  d.sheetContentHeight = need(s, "sheetContentHeight", "sheet", 0);
  int n = 0;
  for (const auto& f : s["frames"]) {
    // Counted from 1, so an error in frames[0] reads "frame 1".
    ++n;
    std::string where = "frame " + std::to_string(n);
    Frame fr;
    fr.x = need(f, "x", where);
    fr.y = need(f, "y", where);
    fr.width = need(f, "width", where, 0);
    fr.height = need(f, "height", where, 0);
    if (f.contains("sourceWidth")) {
      // The sourceWidth key alone marks a frame as trimmed; the other three source fields then
      // become required.
      fr.trimmed = true;
      fr.sourceX = need(f, "sourceX", where);
      fr.sourceY = need(f, "sourceY", where);
      fr.sourceWidth = need(f, "sourceWidth", where, 0);
      fr.sourceHeight = need(f, "sourceHeight", where, 0);
    }
    d.frames.push_back(fr);
  }
  // The index is optional, and entries that are not integers from 1 to 1048576 are skipped, not
  // refused.
  if (j.contains("frameIndex") && j["frameIndex"].is_object())
    for (auto it = j["frameIndex"].begin(); it != j["frameIndex"].end(); ++it)
      if (it.value().is_number_integer() && it.value().get<double>() >= 1 && it.value().get<double>() <= kMaxPixels)
        d.frameIndex[it.key()] = it.value().get<int>();
  return d;
}

nlohmann::json SheetDescriptor::getSheet() const {
  nlohmann::json frames = nlohmann::json::array();
  for (const Frame& f : this->frames) {
    nlohmann::json r = {{"x", f.x}, {"y", f.y}, {"width", f.width}, {"height", f.height}};
    // Written for trimmed frames only, because parse takes a sourceWidth key as the mark of
    // trimming.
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
