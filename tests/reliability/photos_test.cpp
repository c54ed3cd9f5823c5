// Photos from outside within a memory budget: PNGs of every kind are read a
// row at a time (the same pixels as the asset decoder gives), a large
// 16-bit photo stays small in memory while decoded, CMYK JPEGs are shown as
// the web shows them, and a header too large is called too large.
#include <gtest/gtest.h>
#include <png.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/image_io.h"
#include "engine/render/picture.h"

using namespace nb;

namespace {

struct PngSpec {
  const char* what;
  int type, depth;
  bool interlace = false;
  bool transparent = false; // a tRNS chunk
  int w = 37, h = 29;
};

void appendPng(png_structp p, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
  out->insert(out->end(), data, data + n);
}

// A PNG of `s`'s kind whose samples vary across the picture; each row is
// made by `row(y, bytes)` when given.
std::vector<uint8_t> makePng(const PngSpec& s) {
  std::vector<uint8_t> out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return {};
  }
  png_set_write_fn(p, &out, appendPng, nullptr);
  png_set_IHDR(p, info, png_uint_32(s.w), png_uint_32(s.h), s.depth, s.type,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Every filter, so each is undone.
  png_set_filter(p, 0, PNG_ALL_FILTERS);
  int channels = s.type == PNG_COLOR_TYPE_GRAY || s.type == PNG_COLOR_TYPE_PALETTE ? 1
                 : s.type == PNG_COLOR_TYPE_GRAY_ALPHA                           ? 2
                 : s.type == PNG_COLOR_TYPE_RGB                                  ? 3
                                                                                 : 4;
  int maxSample = (1 << s.depth) - 1;
  std::vector<png_color> pal;
  std::vector<png_byte> alpha;
  if (s.type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i <= maxSample; ++i) {
      pal.push_back({png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 91)});
      alpha.push_back(png_byte(255 - i * 29));
    }
    png_set_PLTE(p, info, pal.data(), int(pal.size()));
    if (s.transparent) png_set_tRNS(p, info, alpha.data(), int(alpha.size()) / 2, nullptr);
  } else if (s.transparent) {
    png_color_16 key{};
    key.gray = png_uint_16(maxSample / 3);
    key.red = png_uint_16(maxSample / 3), key.green = png_uint_16(maxSample / 3), key.blue = png_uint_16(maxSample / 3);
    png_set_tRNS(p, info, nullptr, 0, &key);
  }
  png_write_info(p, info);
  if (s.depth == 16) png_set_swap(p); // rows below are little-endian in memory
  int passes = s.interlace ? png_set_interlace_handling(p) : 1;
  size_t rowBytes = (size_t(s.w) * size_t(channels) * size_t(s.depth) + 7) / 8;
  std::vector<uint8_t> row(rowBytes);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < s.h; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < s.w; ++x)
        for (int c = 0; c < channels; ++c) {
          // Some pixels hit the transparent colour exactly.
          unsigned v = (x + y) % 5 == 0 ? unsigned(maxSample / 3)
                                        : unsigned((x * 7 + y * 13 + c * 50) * (maxSample + 1) / 300) % unsigned(maxSample + 1);
          size_t i = size_t(x) * size_t(channels) + size_t(c);
          if (s.depth == 16) {
            row[i * 2] = uint8_t(v), row[i * 2 + 1] = uint8_t(v >> 8);
          } else if (s.depth == 8) {
            row[i] = uint8_t(v);
          } else {
            size_t bit = i * size_t(s.depth);
            row[bit / 8] |= uint8_t(v << (8 - s.depth - int(bit % 8)));
          }
        }
      png_write_row(p, row.data());
    }
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return out;
}

PictureLimits box(int w, int h) {
  PictureLimits l;
  l.maxWidth = w;
  l.maxHeight = h;
  return l;
}

// The asset decoder's picture averaged down the way the photo decoder does.
std::vector<uint8_t> reference(const std::vector<uint8_t>& file, int tw, int th) {
  TextureRef t = decodeImageMemory(file.data(), file.size());
  if (!t) return {};
  int w = t->width, h = t->height;
  std::vector<uint8_t> out(size_t(tw) * size_t(th) * 4);
  for (int ty = 0; ty < th; ++ty)
    for (int tx = 0; tx < tw; ++tx) {
      int y0 = ty * h / th, y1 = std::max(y0 + 1, (ty + 1) * h / th);
      int x0 = tx * w / tw, x1 = std::max(x0 + 1, (tx + 1) * w / tw);
      for (int c = 0; c < 4; ++c) {
        unsigned sum = 0, n = unsigned((y1 - y0) * (x1 - x0));
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) sum += t->pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)];
        out[(size_t(ty) * size_t(tw) + size_t(tx)) * 4 + size_t(c)] = uint8_t((sum + n / 2) / n);
      }
    }
  return out;
}

} // namespace

// Every colour type and depth, interlaced or not, with and without a
// transparent colour, whole and averaged down: the same pixels as the
// asset decoder (which holds the whole picture) gives.
TEST(Photos, EveryKindOfPngMatchesTheWholePictureDecoder) {
  std::vector<PngSpec> specs;
  for (bool interlace : {false, true})
    for (bool key : {false, true}) {
      for (int d : {1, 2, 4, 8, 16}) specs.push_back({"grey", PNG_COLOR_TYPE_GRAY, d, interlace, key});
      for (int d : {1, 2, 4, 8}) specs.push_back({"palette", PNG_COLOR_TYPE_PALETTE, d, interlace, key});
      for (int d : {8, 16}) specs.push_back({"rgb", PNG_COLOR_TYPE_RGB, d, interlace, key});
      if (!key)
        for (int d : {8, 16}) {
          specs.push_back({"grey + alpha", PNG_COLOR_TYPE_GRAY_ALPHA, d, interlace});
          specs.push_back({"rgba", PNG_COLOR_TYPE_RGB_ALPHA, d, interlace});
        }
    }
  specs.push_back({"one pixel", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, 1, 1});
  specs.push_back({"one row", PNG_COLOR_TYPE_RGB, 16, true, false, 300, 1});
  for (const PngSpec& s : specs) {
    SCOPED_TRACE(std::string(s.what) + " " + std::to_string(s.depth) + (s.interlace ? " interlaced" : "") +
                 (s.transparent ? " tRNS" : ""));
    std::vector<uint8_t> file = makePng(s);
    ASSERT_FALSE(file.empty());
    for (auto [bw, bh] : {std::pair{4096, 4096}, std::pair{10, 9}}) {
      std::string why;
      TextureRef t = decodeOutsidePicture(file.data(), file.size(), box(bw, bh), why);
      ASSERT_TRUE(t) << why;
      EXPECT_EQ(t->pixels, reference(file, t->width, t->height)) << t->width << " x " << t->height;
    }
  }
}

// Damaged and refused PNGs, each with its reason.
TEST(Photos, PngsThatCannotBeShownSayWhy) {
  std::vector<uint8_t> good = makePng({"rgb", PNG_COLOR_TYPE_RGB, 8, false, false, 64, 64});
  auto withSize = [&](uint32_t w, uint32_t h) {
    std::vector<uint8_t> f(good.begin(), good.begin() + 33); // signature and header only
    for (int i = 0; i < 4; ++i) f[16 + size_t(i)] = uint8_t(w >> (24 - 8 * i)), f[20 + size_t(i)] = uint8_t(h >> (24 - 8 * i));
    return f;
  };
  std::vector<uint8_t> lying = good;
  lying[33] = 0x7f; // the first chunk after the header declares 2 GB
  std::vector<uint8_t> badFilter = makePng({"grey", PNG_COLOR_TYPE_GRAY, 8, false, false, 8, 8});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"a 30000 x 30000 header", withSize(30000, 30000), "the picture is too large (30000 x 30000)"},
      {"a 70000 x 2 header", withSize(70000, 2), "the picture is damaged"},
      {"a 4 x 4000000000 header", withSize(4, 4000000000u), "the picture is damaged"},
      {"a header alone", withSize(64, 64), "the picture is damaged"},
      {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)), "the picture is damaged"},
      {"a chunk longer than the file", lying, "the picture is damaged"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_FALSE(decodeOutsidePicture(c.bytes.data(), c.bytes.size(), {}, why));
    EXPECT_EQ(why, c.why);
  }
}

// A photo within the pixel limit but of 16 bits per channel: decoded a row
// at a time, the process grows by a few megabytes, not by the 400 MB the
// whole picture would take at 16 bits. Measured in a child process so the
// peak is this decode's alone.
TEST(Photos, LargeSixteenBitPhotoStaysWithinItsBudget) {
  PngSpec s{"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, 5000, 5000};
  std::vector<uint8_t> file;
  {
    // Smooth rows, as a photo's sky: a small file.
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_set_write_fn(p, &file, appendPng, nullptr);
    png_set_IHDR(p, info, png_uint_32(s.w), png_uint_32(s.h), 16, s.type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    std::vector<uint8_t> row(size_t(s.w) * 8);
    for (int y = 0; y < s.h; ++y) {
      for (int x = 0; x < s.w; ++x)
        for (int c = 0; c < 4; ++c) row[size_t(x) * 8 + size_t(c) * 2] = uint8_t(c == 3 ? 255 : (y / 20 + c * 60));
      png_write_row(p, row.data());
    }
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
  }
  ASSERT_LT(file.size(), size_t(4) << 20);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    std::string why;
    TextureRef t = decodeOutsidePicture(file.data(), file.size(), {}, why);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    bool ok = t && t->width == 1536 && t->height == 1536;
    long grewKb = after.ru_maxrss - before.ru_maxrss;
    std::printf("decoded %s, peak grew by %ld KiB\n", ok ? "whole" : why.c_str(), grewKb);
    std::fflush(stdout);
    ::_exit(!ok ? 2 : grewKb > 64 * 1024 ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not decoded, 3: the peak grew by more than 64 MiB";
}

// A CMYK JPEG (Adobe's inverted inks, as print software writes them) is
// shown, with the colours the web's decoder gives it.
TEST(Photos, CmykJpegIsShownAsOnTheWeb) {
  const int w = 64, h = 48;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(w) * 4);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x) {
      // Stored inverted: 255 is no ink. Left: magenta and yellow ink (red);
      // right: cyan and magenta ink (blue); a little black everywhere.
      bool left = x < w / 2;
      uint8_t* q = &row[size_t(x) * 4];
      q[0] = left ? 255 : 0, q[1] = 0, q[2] = left ? 0 : 255, q[3] = 230;
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> file(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);

  std::string why;
  TextureRef t = decodeOutsidePicture(file.data(), file.size(), {}, why);
  ASSERT_TRUE(t) << why;
  ASSERT_EQ(t->width, w);
  ASSERT_EQ(t->height, h);
  const uint8_t* red = &t->pixels[(size_t(h / 2) * w + 8) * 4];
  const uint8_t* blue = &t->pixels[(size_t(h / 2) * w + w - 8) * 4];
  EXPECT_NEAR(red[0], 230, 6);
  EXPECT_LT(red[1], 8);
  EXPECT_LT(red[2], 8);
  EXPECT_LT(blue[0], 8);
  EXPECT_NEAR(blue[2], 230, 6);
  // The web's decoder on the same file.
  TextureRef web = decodeImageMemory(file.data(), file.size());
  ASSERT_TRUE(web);
  double diff = 0;
  for (size_t i = 0; i < t->pixels.size(); ++i) diff += std::abs(int(t->pixels[i]) - int(web->pixels[i]));
  EXPECT_LT(diff / double(t->pixels.size()), 2.0);
}
