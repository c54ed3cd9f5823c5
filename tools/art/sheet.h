// Sprite sheets as the app loads them: frames cut from pictures, packed into
// one texture of a fixed size, written as "imgs/<name>.png" with the
// descriptor "sheets/<name>.json" beside the other descriptors.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/art/gfx.h"

namespace nb::art {

// Where the generator writes: the asset tree, and optionally review pictures.
struct Out {
  std::string root;     // the asset tree ("imgs/", "sheets/" below it)
  std::string gallery;  // review folder, empty for none
  // root/rel, with its parent folders made.
  std::string path(const std::string& rel) const;
  std::string galleryPath(const std::string& file) const;
};

struct Frame {
  std::string name;
  Pic img;               // the frame's pixels, already cut
  Rect src;              // where img lies in its untrimmed picture
  int srcW = 0, srcH = 0;  // size of the untrimmed picture
  bool trimmed = false;  // descriptor carries the four source fields
  std::optional<Pt> at;  // fixed place in the texture, else packed
};

// A trimmed frame cut from an untrimmed picture: the given box, or the
// smallest box around the visible pixels (a 1 × 1 box in the middle of an
// empty picture). A given box may be larger than the visible pixels.
Frame trimmed(std::string name, const Pic& pic, std::optional<Rect> box = {});
// An untrimmed frame: the whole picture.
Frame plain(std::string name, Pic&& img);

struct Sheet {
  std::string name;  // image "imgs/<folder><name>.png", descriptor "<name>.json"
  int w = 0, h = 0;  // texture size at base resolution
  std::string folder;  // "" or a folder below imgs/ ending in "/" ("auguri/")
  std::vector<Frame> frames;
  std::vector<Rect> place;  // each frame's rectangle in the texture
};

// Packs the frames (2 pixels apart unless placed by hand); throws when they do
// not fit the texture.
Sheet makeSheet(std::string name, int w, int h, std::vector<Frame>&& frames, int gutter = 2);
std::string descriptor(const Sheet& s);
// Writes the texture and the descriptor, and a contact sheet when out.gallery
// is set.
void save(const Sheet& s, const Out& out);
// The contact sheet: frames in order with names and trim boxes.
void contactSheet(const Sheet& s, const std::string& file);

}  // namespace nb::art
