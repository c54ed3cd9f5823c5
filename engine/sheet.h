// Sprite sheets and animation sequences.
// A descriptor lists where each frame lies in one texture, in base pixels;
// trimmed frames also say where they sit inside their untrimmed picture.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/draw.h"

namespace nb {

struct Frame {
  int x = 0, y = 0, width = 0, height = 0; // rectangle in the texture
  bool trimmed = false;
  int sourceX = 0, sourceY = 0;             // place inside the untrimmed picture
  int sourceWidth = 0, sourceHeight = 0;    // untrimmed picture size
  int pictureWidth() const { return trimmed ? sourceWidth : width; }
  int pictureHeight() const { return trimmed ? sourceHeight : height; }
};

// A sheet descriptor, as stored in sheets/NAME.json.
struct SheetDescriptor {
  std::vector<Frame> frames; // frame n is frames[n-1]
  int sheetContentWidth = 0, sheetContentHeight = 0;
  std::map<std::string, int> frameIndex;

  // Parses the JSON form; throws std::runtime_error with the reason on bad input.
  static SheetDescriptor parse(const nlohmann::json& j);
  nlohmann::json getSheet() const; // the `sheet` record
  std::optional<int> getFrameIndex(const std::string& name) const;
};

// A loaded sheet: the descriptor's frames over one texture.
struct Sheet {
  std::string path;          // image path, e.g. "imgs/idle.png"
  TextureRef tex;
  std::vector<Frame> frames;
  int contentWidth = 0, contentHeight = 0;
  int numFrames() const { return (int)frames.size(); }
};
using SheetRef = std::shared_ptr<Sheet>;

// An animation sequence record.
struct Sequence {
  std::string name;
  SheetRef sheet;            // null: the sprite's own sheet
  int start = 1, count = 1;  // used when `frames` is empty
  std::vector<int> frames;   // explicit frame numbers, playing order
  double time = 0;           // ms for one pass; 0: a still picture
  int loopCount = 0;         // 0: forever; N: N passes, then "ended"
  std::string loopDirection; // "" forward, "bounce"
};

} // namespace nb
