// Core Audio Format writer: a 'caff' file header, a 'desc' chunk describing
// 16-bit big-endian linear PCM, and a 'data' chunk. All fields big-endian.
#pragma once

#include <string>

#include "tools/sound/dsp.h"

namespace nb::snd {

bool writeCaf(const std::string& path, const Mono& m);

}  // namespace nb::snd
