// The sheet-descriptor reader: a descriptor is either refused with an
// error or gives frames that can be drawn.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::json::parser_callback_t shallow = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    return depth <= 64;
  };
  nlohmann::json j =
      nlohmann::json::parse(std::string(reinterpret_cast<const char*>(data), size), shallow, false);
  if (j.is_discarded()) return 0;
  try {
    nb::SheetDescriptor d = nb::SheetDescriptor::parse(j);
    long area = 0;
    for (const nb::Frame& f : d.frames) area += long(f.width) * f.height + f.pictureWidth() + f.pictureHeight();
    (void)d.getSheet();
    (void)d.getFrameIndex("idle.001");
    if (area < 0) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
