// Reading pictures into textures and writing framebuffers to files.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/draw.h"

namespace nb {

// A framebuffer: premultiplied RGBA8, row-major, top row first,
// width*height*4 bytes.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> px;

  void resize(int w, int h) {
    width = w;
    height = h;
    px.assign(size_t(w) * size_t(h) * 4, 0);
  }
  const uint8_t* at(int x, int y) const { return &px[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
  uint8_t* at(int x, int y) { return &px[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// Decodes a PNG or JPEG file into a premultiplied texture (scale 1, id 0,
// key = path). Null when the file is missing or cannot be decoded; the
// caller reports it.
TextureRef decodeImageFile(const std::string& path);
// The same from bytes in memory (a camera or library picture).
TextureRef decodeImageMemory(const uint8_t* data, size_t size);

// False for a JPEG with a Huffman table of more than 256 codes, which the
// picture library would write past its table for; true for anything else
// (other files are not judged here). Check untrusted bytes before decoding.
bool jpegHuffmanTablesSound(const uint8_t* data, size_t size);

// The size in pixels of a PNG or JPEG file, from its header alone. False
// when the file is missing or is neither.
bool imageFileSize(const std::string& path, int& width, int& height);
// Decodes a PNG or JPEG file straight into `out` as premultiplied RGBA8,
// keeping only its top-left keepW x keepH pixels (0 or more than the
// picture: all of it); the rows below are not even decoded. `width` and
// `height` get the size kept. The same pixels as decodeImageFile. False
// when the file is missing or cannot be decoded.
// `cancel`, when given and set meanwhile, stops a PNG between rows (false).
bool decodeImagePixels(const std::string& path, int keepW, int keepH, std::vector<uint8_t>& out, int& width,
                       int& height, const std::atomic<bool>* cancel = nullptr);

// The same pixels handed over a band of at most `bandRows` rows at a time
// (band(y, rows, width, pixels): rows y .. y + rows - 1, top first), so
// that a caller copying them elsewhere never holds the whole picture: PNGs
// are decoded band by band; other files (JPEG, interlaced PNG) whole, then
// handed over as one band. False when the file is missing or cannot be
// decoded (some bands may have been handed over by then).
using PixelBand = std::function<void(int y, int rows, int width, const uint8_t* px)>;
bool decodeImageBands(const std::string& path, int keepW, int keepH, int bandRows, const PixelBand& band,
                      int& width, int& height);

// Premultiplies straight RGBA8 in place.
void premultiply(uint8_t* rgba, size_t pixels);

// The writers below put the file in place whole or not at all (a temporary
// file renamed over, see engine/files.h).
// Writes the whole image as a PNG with straight alpha. False on failure.
bool writePng(const Image& img, const std::string& path);
// Writes the rectangle (x, y, w, h) of the image (clipped to it) as a JPEG
// of quality 1..100; translucent pixels come out as if over black. False
// when the clipped rectangle is empty or the file cannot be written, with
// the reason in `why` when given.
bool writeJpeg(const Image& img, int x, int y, int w, int h, const std::string& path,
               int quality, std::string* why = nullptr);

} // namespace nb
