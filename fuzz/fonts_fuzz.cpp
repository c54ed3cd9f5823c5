// The font table "fonts/fonts.json": any table gives a font for every
// name (its own, or the fallback with one warning).
#include <cstdint>
#include <filesystem>

#include "engine/render/text.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string dir = "/tmp/nb_fuzz_fonts_" + std::to_string(long(::getpid()));
  std::filesystem::create_directories(dir + "/fonts");
  std::string table = fuzzFile(data, size, ".json");
  std::filesystem::rename(table, dir + "/fonts/fonts.json");
  nb::FontsDef def;
  def.assetsDir = dir;
  nb::Fonts fonts(def);
  for (const char* name : {"Carton Six", "CartonSix", "LiquidCrystal-Bold", "", "x"}) (void)fonts.find(name);
  return 0;
}
