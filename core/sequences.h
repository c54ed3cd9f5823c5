// Building a sprite's sequence records in one line each, for the start-up's
// pet table and for every scene: a run of frames, frames in a given order,
// or one still picture. A sequence without a sheet plays on the sprite's own.
#pragma once
#include <string>
#include <vector>

#include "engine/sheet.h"

namespace nb {

// `count` frames from `start`, one pass in `time` ms, `loops` passes (0: forever).
Sequence seqRange(std::string name, int start, int count, double time, int loops = 1);
Sequence seqRange(std::string name, SheetRef sheet, int start, int count, double time, int loops = 1,
                  std::string direction = "");
// The frames in playing order, one pass in `time` ms, `loops` passes (0: forever).
Sequence seqFrames(std::string name, std::vector<int> frames, double time, int loops = 1);
Sequence seqFrames(std::string name, SheetRef sheet, std::vector<int> frames, double time, int loops = 1);
// One still picture: frame `frame`, a single pass.
Sequence seqStill(std::string name, int frame);

} // namespace nb
