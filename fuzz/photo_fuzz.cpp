// The decoder camera shots and library photos go through: any bytes give
// an upright picture within the box of the limits, or a reason; a header
// that declares more pixels than allowed is refused before it is decoded.
#include <cstdint>
#include <string>

#include "engine/render/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nb::PictureLimits lim;
  lim.maxPixels = 4'000'000; // small enough that a refused header shows at once
  lim.maxWidth = lim.maxHeight = 256;
  std::string why;
  nb::TextureRef t = nb::decodeOutsidePicture(data, size, lim, why);
  if (t && (t->width <= 0 || t->height <= 0 || t->width > lim.maxWidth || t->height > lim.maxHeight))
    __builtin_trap();
  if (!t && why.empty()) __builtin_trap();
  (void)nb::jpegOrientation(data, size);
  return 0;
}
