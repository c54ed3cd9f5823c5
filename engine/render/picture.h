// Pictures from outside the asset tree (a camera shot, a photo picked from
// the library) are untrusted: they may be damaged, truncated, not pictures
// at all, or built to blow up when decoded. decodeOutsidePicture reads one
// with a bound on its size before anything large is allocated, scales it
// down to fit a box while decoding it (a row at a time, 8 bits per channel,
// so a large photo never lies whole in memory), and turns it the way its
// EXIF orientation says, so what the card keeps stays small whatever the
// file held. CMYK JPEGs are shown, as on every target.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/draw.h"

namespace nb {

struct PictureLimits {
  size_t maxBytes = size_t(64) << 20;   // the file itself
  int64_t maxPixels = 36'000'000;       // width x height as the header gives it
  int maxWidth = 1536, maxHeight = 1536; // the decoded picture is scaled down to fit
  // What the JPEG library may hold while it decodes (a progressive JPEG
  // keeps the whole picture's coefficients); more is refused as too large.
  size_t maxDecodeBytes = size_t(96) << 20;
};

// A premultiplied texture (scale 1, id 0, empty key) upright and no larger
// than the limits' box, or null with `why` set to a short reason that can
// be shown to the user ("not a picture", "picture too large", ...).
TextureRef decodeOutsidePicture(const uint8_t* data, size_t size, const PictureLimits& lim,
                                std::string& why);
// The same from a file; a missing or unreadable file is refused likewise.
TextureRef loadOutsidePicture(const std::string& path, const PictureLimits& lim, std::string& why);

// The EXIF orientation (1..8) of a JPEG held in memory; 1 when it has none
// or the data is damaged.
int jpegOrientation(const uint8_t* data, size_t size);

} // namespace nb
