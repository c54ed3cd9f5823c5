// The state-file reader and its repair: any bytes decode (or are refused)
// and whatever record comes out is written back as a file that reads the
// same.
#include <cstdint>
#include <string>

#include "core/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > nb::kMaxRecordBytes) return 0; // the reader refuses these unread
  nlohmann::json j = nb::decodeRecordText(std::string(reinterpret_cast<const char*>(data), size));
  if (j.is_discarded() || !j.is_object()) return 0;
  int lines = 0;
  nb::Record r = nb::recordFromJson(j, 1798000000, [&](const std::string&) { ++lines; });
  std::string text = nb::recordToJson(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A repaired record needs no more repair.
  nlohmann::json back = nb::decodeRecordText(text);
  int again = 0;
  nb::Record r2 = nb::recordFromJson(back, 1798000000, [&](const std::string&) { ++again; });
  if (again != 0 || nb::recordToJson(r2) != nb::recordToJson(r)) __builtin_trap();
  return 0;
}
