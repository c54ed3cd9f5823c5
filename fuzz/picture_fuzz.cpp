// The picture decoder pictures from files and the photo library go
// through: any bytes give a picture or nothing, never a crash.
#include <cstdint>

// A copy of the library's own header reading, for the declared size only.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>

#include "engine/render/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pictures that declare more than 16 million pixels are the photo
  // decoder's own bound to refuse; here they would only exhaust memory.
  int w = 0, h = 0, n = 0;
  if (size && nb::jpegHuffmanTablesSound(data, size) && stbi_info_from_memory(data, int(size), &w, &h, &n) && double(w) * h > double(1 << 24)) return 0;
  nb::TextureRef t = nb::decodeImageMemory(data, size);
  if (t && (t->width <= 0 || t->height <= 0)) __builtin_trap();
  return 0;
}
