/*
 * Decodes PNG and JPEG pictures to 8-bit RGBA with colours multiplied by alpha, and encodes such
 * pixels back to files. The texture decoders use stb and meet in fromStb. The pixel and band
 * decoders first try libpng, where it is built in, which works row by row and can stop early; what
 * readPng declines is read again from the start by stb. Both writers encode fully in memory before
 * the file is touched.
 */
#include "engine/render/image_io.h"
#include "engine/files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#ifndef __EMSCRIPTEN__
#include <png.h>
#define NB_HAVE_LIBPNG 1
#endif

// stb is compiled into this file only, with internal linkage, so other
// libraries may embed their own copy without clashing.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_FAILURE_STRINGS
#include <stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace nb {

namespace {

// Takes over the stb buffer and frees it after copying; null, a failed decode, passes through as a
// null texture. The data must have four channels, which the callers request from stb.
TextureRef fromStb(uint8_t* data, int w, int h, const std::string& key) {
  if (!data) return nullptr;
  auto t = std::make_shared<Texture>();
  t->width = w;
  t->height = h;
  t->key = key;
  t->pixels.assign(data, data + size_t(w) * size_t(h) * 4);
  stbi_image_free(data);
  premultiply(t->pixels.data(), size_t(w) * size_t(h));
  return t;
}

// The encoders' output, gathered in memory and then written in one checked step.
void appendTo(void* to, void* data, int size) {
  static_cast<std::string*>(to)->append(static_cast<const char*>(data), size_t(size));
}

} // namespace

// Works in place and must run once per pixel, since a second run would darken it again. Adding 127
// rounds to nearest: 200 at alpha 128 becomes 25727 / 255 = 100. At alpha 0 the colours become 0.
void premultiply(uint8_t* p, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, p += 4) {
    unsigned a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + 127) / 255);
  }
}

TextureRef decodeImageFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  int w = 0, h = 0, n = 0;
  uint8_t* data = stbi_load_from_file(f, &w, &h, &n, 4);
  std::fclose(f);
  return fromStb(data, w, h, path);
}

// Walks the segments of a JPEG and answers false only for a Huffman table with more than 256
// codes, more than its one-byte symbols can tell apart. Data that does not start like a JPEG gets
// true, leaving the verdict to the decoder.
bool jpegHuffmanTablesSound(const uint8_t* d, size_t n) {
  // The library takes any number of 0xFF fill bytes before the start marker.
  if (!d) return true;
  size_t i = 0;
  while (i < n && d[i] == 0xFF) ++i;
  if (i == 0 || i >= n || d[i] != 0xD8) return true;
  ++i;
  auto at = [&](size_t k) -> unsigned { return k < n ? d[k] : 0u; }; // the library reads 0 past the end
  while (i + 4 <= n) {
    if (d[i] != 0xFF) { // entropy-coded data between segments
      ++i;
      continue;
    }
    unsigned m = d[i + 1];
    if (m == 0xFF) {
      ++i;
      continue;
    }
    // These markers stand alone with no length field, so reading one here would skip real
    // segments.
    if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    if (m == 0xD9) return true;
    size_t len = (size_t(d[i + 2]) << 8) | d[i + 3];
    if (m == 0xC4) { // tables as the library walks them: 17 bytes of counts, then the codes
      // One segment may hold several tables. A length of 31 with counts adding up to 12 is a
      // single table: 2 length bytes, 17 of header and counts, 12 codes.
      for (size_t p = i + 4, end = i + 2 + len; p < end && p < n;) {
        unsigned total = 0;
        for (size_t k = 1; k <= 16; ++k) total += at(p + k);
        if (total > 256) return false;
        p += 17 + total;
      }
    }
    // The length counts its own two bytes, so a smaller value is taken as 2 and the walk resumes
    // just behind the field.
    i += 2 + std::max<size_t>(len, 2);
  }
  return true;
}

TextureRef decodeImageMemory(const uint8_t* bytes, size_t size) {
  // The 2^30 limit also keeps the size within the int that stb takes.
  if (!bytes || size == 0 || size > size_t(1) << 30) return nullptr;
  if (!jpegHuffmanTablesSound(bytes, size)) return nullptr;
  int w = 0, h = 0, n = 0;
  uint8_t* data = stbi_load_from_memory(bytes, int(size), &w, &h, &n, 4);
  return fromStb(data, w, h, "");
}

bool writePng(const Image& img, const std::string& path) {
  if (img.width <= 0 || img.height <= 0) return false;
  // PNG stores colours not multiplied by alpha, so the division is done on a copy and the caller's
  // image stays as it was.
  std::vector<uint8_t> out(img.px);
  for (size_t i = 0; i < out.size(); i += 4) {
    unsigned a = out[i + 3];
    if (a == 255 || a == 0) continue;
    // 100 at alpha 128 becomes (25500 + 64) / 128 = 199. The cap matters when a colour exceeds its
    // alpha, where the result would not fit a byte.
    for (int c = 0; c < 3; ++c) out[i + c] = uint8_t(std::min(255u, (out[i + c] * 255 + a / 2) / a));
  }
  std::string bytes;
  if (!stbi_write_png_to_func(appendTo, &bytes, img.width, img.height, 4, out.data(), img.width * 4)) return false;
  return writeFileReplacing(path, bytes).empty();
}

bool writeJpeg(const Image& img, int x, int y, int w, int h, const std::string& path,
               int quality, std::string* why) {
  if (why) *why = "nothing to write";
  // The rectangle is cut to the image: x = -10 and w = 50 on an image 30 wide leaves columns 0 to
  // 29.
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, img.width), y1 = std::min(y + h, img.height);
  if (x1 <= x0 || y1 <= y0) return false;
  int cw = x1 - x0, ch = y1 - y0;
  std::vector<uint8_t> rgb(size_t(cw) * size_t(ch) * 3);
  uint8_t* o = rgb.data();
  for (int j = y0; j < y1; ++j) {
    const uint8_t* s = img.at(x0, j);
    // Alpha is dropped; as the colours are already multiplied by it, see-through pixels come out
    // as if laid over black.
    for (int i = 0; i < cw; ++i, s += 4, o += 3) {
      o[0] = s[0];
      o[1] = s[1];
      o[2] = s[2];
    }
  }
  quality = std::clamp(quality, 1, 100);
  std::string bytes;
  if (!stbi_write_jpg_to_func(appendTo, &bytes, cw, ch, 3, rgb.data(), quality)) return false;
  std::string err = writeFileReplacing(path, bytes);
  if (why) *why = err;
  return err.empty();
}

bool imageFileSize(const std::string& path, int& width, int& height) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // A PNG's first 24 bytes suffice: 8 of signature, 4 of chunk length, the type IHDR, then width
  // at 16 and height at 20, high byte first.
  uint8_t h[24] = {0};
  size_t got = std::fread(h, 1, sizeof h, f);
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  bool ok = false;
  if (got == sizeof h && std::memcmp(h, sig, 8) == 0 && std::memcmp(h + 12, "IHDR", 4) == 0) {
    auto be = [](const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; };
    uint32_t w = be(h + 16), hh = be(h + 20);
    ok = w > 0 && hh > 0 && w < (1u << 24) && hh < (1u << 24);
    width = int(w), height = int(hh);
  } else {
    // Shorter files and other formats land here; stb reads from the current position, hence the
    // rewind.
    std::fseek(f, 0, SEEK_SET);
    int w = 0, hh = 0, n = 0;
    ok = stbi_info_from_file(f, &w, &hh, &n) != 0 && w > 0 && hh > 0;
    width = w, height = hh;
  }
  std::fclose(f);
  return ok;
}

namespace {

#ifdef NB_HAVE_LIBPNG
// 8-bit RGBA rows straight into `out`, premultiplied row by row. Returns
// 1 when done, 0 on a decoding error, -1 for files this reader leaves to
// the general decoder (interlaced ones). Nothing in here may need a
// destructor between setjmp and the error jump.
// With a band, `out` holds bandRows rows at a time, each band handed over
// as it fills.
int readPng(FILE* f, int keepW, int keepH, std::vector<uint8_t>& out, std::vector<uint8_t>& row, int& ow,
            int& oh, const std::atomic<bool>* cancel, int bandRows = 0, const PixelBand* band = nullptr) {
  // Errors end the decode through the jump below; nothing is printed
  // (the caller reports the file).
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
      [](png_structp, png_const_charp) {});
  if (!png) return 0;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return 0;
  }
  // Errors in the libpng calls below come back here. The vectors belong to the caller, so the jump
  // skips no destructor of theirs.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // The header has been consumed by now, so after -1 the caller must rewind or reopen the file.
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || w == 0 || h == 0 || w >= (1u << 24) ||
      h >= (1u << 24)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }
  // The same conversions as the general decoder: palette and low bit
  // depths expanded, 16 bits cut to their high byte, grey to RGB, opaque
  // alpha added where the file has none.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  // The row buffers are sized for four bytes per pixel, and libpng would write past them if its
  // rows were longer.
  if (png_get_rowbytes(png, info) != size_t(w) * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }
  // A keep size of 0, or one not below the picture's, keeps that whole side; otherwise the
  // top-left part is kept.
  int kw = keepW > 0 && png_uint_32(keepW) < w ? keepW : int(w);
  int kh = keepH > 0 && png_uint_32(keepH) < h ? keepH : int(h);
  const int held = band ? std::clamp(bandRows, 1, kh) : kh;  // rows `out` holds
  out.resize(size_t(kw) * size_t(held) * 4);
  // libpng writes whole rows, so a narrower result needs a full-width row to copy from.
  if (kw != int(w)) row.resize(size_t(w) * 4);
  for (int y = 0; y < kh; ++y) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      png_destroy_read_struct(&png, &info, nullptr);
      return 0;
    }
    uint8_t* dst = out.data() + size_t(y % held) * size_t(kw) * 4;
    if (kw == int(w)) {
      png_read_row(png, dst, nullptr);
    } else {
      png_read_row(png, row.data(), nullptr);
      std::memcpy(dst, row.data(), size_t(kw) * 4);
    }
    premultiply(dst, size_t(kw));
    // With 4 rows held and 10 kept, the calls are (0, 4), (4, 4) and (8, 2) as first row and
    // count. The next band overwrites the same memory, so the callback must be done with the
    // pixels when it returns.
    if (band && ((y + 1) % held == 0 || y + 1 == kh)) (*band)(y - y % held, y % held + 1, kw, out.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  ow = kw, oh = kh;
  return 1;
}
#endif

} // namespace

bool decodeImagePixels(const std::string& path, int keepW, int keepH, std::vector<uint8_t>& out, int& width,
                       int& height, const std::atomic<bool>* cancel) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
#ifdef NB_HAVE_LIBPNG
  uint8_t sig[8] = {0};
  bool png = std::fread(sig, 1, 8, f) == 8 && png_sig_cmp(sig, 0, 8) == 0;
  std::fseek(f, 0, SEEK_SET);
  if (png) {
    std::vector<uint8_t> row;
    int r = readPng(f, keepW, keepH, out, row, width, height, cancel);
    if (r >= 0) {
      std::fclose(f);
      // A failed or cancelled decode may have filled some rows; they are not handed out.
      if (r == 0) out.clear();
      return r == 1;
    }
    std::fseek(f, 0, SEEK_SET);
  }
#else
  (void)cancel;
#endif
  int w = 0, h = 0, n = 0;
  // stb decodes the whole picture before it is cropped, and this path does not look at cancel.
  uint8_t* data = stbi_load_from_file(f, &w, &h, &n, 4);
  std::fclose(f);
  if (!data) return false;
  int kw = keepW > 0 && keepW < w ? keepW : w, kh = keepH > 0 && keepH < h ? keepH : h;
  out.resize(size_t(kw) * size_t(kh) * 4);
  for (int y = 0; y < kh; ++y) {
    uint8_t* dst = out.data() + size_t(y) * size_t(kw) * 4;
    // Source rows are w pixels apart and target rows kw, so each row is copied separately.
    std::memcpy(dst, data + size_t(y) * size_t(w) * 4, size_t(kw) * 4);
    premultiply(dst, size_t(kw));
  }
  stbi_image_free(data);
  width = kw, height = kh;
  return true;
}

bool decodeImageBands(const std::string& path, int keepW, int keepH, int bandRows, const PixelBand& band,
                      int& width, int& height) {
#ifdef NB_HAVE_LIBPNG
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t sig[8] = {0};
  bool png = std::fread(sig, 1, 8, f) == 8 && png_sig_cmp(sig, 0, 8) == 0;
  std::fseek(f, 0, SEEK_SET);
  if (png) {
    std::vector<uint8_t> out, row;
    int r = readPng(f, keepW, keepH, out, row, width, height, nullptr, bandRows, &band);
    if (r >= 0) {
      std::fclose(f);
      // On a failure part of the way down, earlier bands have already been delivered, so the
      // caller must discard them when this returns false.
      return r == 1;
    }
  }
  std::fclose(f);
#else
  (void)bandRows;
#endif
  std::vector<uint8_t> px;
  if (!decodeImagePixels(path, keepW, keepH, px, width, height)) return false;
  // Here the picture arrives as one band of its full height, whatever bandRows says, so the
  // callback must accept more rows than it asked for.
  band(0, height, width, px.data());
  return true;
}

} // namespace nb
