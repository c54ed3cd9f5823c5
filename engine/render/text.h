// Fonts by name, text layout and text rasterised into textures.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/draw.h"

namespace nb {

class TextureCache;
struct Font; // a loaded TTF file (opaque)

struct FontsDef {
  std::string assetsDir;   // holds fonts/fonts.json: {"Name": "fonts/file.ttf", ...}
  std::function<void(const std::string&)> log; // warnings, one line each
  // Used for names the table does not know (and when there is no table);
  // empty: the system's DejaVu Sans, then DejaVu Sans Bold.
  std::string fallback;
};

class Fonts {
public:
  explicit Fonts(FontsDef def);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // The font of that name, or the fallback (with one warning per unknown
  // name). Null only when even the fallback cannot be read.
  const Font* find(const std::string& name);

private:
  const Font* open(const std::string& path);
  void warn(const std::string& line) {
    if (def_.log) def_.log(line);
  }

  FontsDef def_;
  std::map<std::string, std::string> table_;      // name -> path
  std::map<std::string, std::unique_ptr<Font>> files_; // path -> font (null: unreadable)
  std::map<std::string, const Font*> byName_;
  const Font* fallback_ = nullptr;
  bool fallbackTried_ = false;
};

struct TextDesc {
  std::string text;  // UTF-8; "\n" breaks lines
  std::string font;
  float size = 24;   // em size in canvas units
  Color color{1, 1, 1, 1};
  int align = 0;        // lines within the box: -1 left, 0 centre, 1 right
  float wrapWidth = 0;  // > 0: break lines at spaces to fit; the box is this wide
};

// The laid-out text box in canvas units: the widest line (or wrapWidth)
// by the number of lines times the font's line height. It does not depend
// on the pixels per unit it is drawn at.
struct TextBox {
  float width = 0, height = 0;
};

// The texture's top-left corner sits at (left, top) canvas units from the
// box's top-left corner (negative when glyphs reach outside the box) and
// it spans texWidth x texHeight units (tex->width / pixelsPerUnit, ...).
// width and height are the box: what the text object reports, not the
// texture's extent. tex is null for text with no ink.
struct TextRaster {
  TextureRef tex;
  float left = 0, top = 0, width = 0, height = 0;
  float texWidth = 0, texHeight = 0;
};

TextBox measureText(Fonts& fonts, const TextDesc& d);
TextRaster rasterText(Fonts& fonts, const TextDesc& d, float pixelsPerUnit, TextureCache& cache);

} // namespace nb
