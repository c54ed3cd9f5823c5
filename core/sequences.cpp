/*
 * Builds Sequence values either from a start and count or from an explicit frame list; the
 * overloads without a sheet forward a null one to those that fill the fields.
 */
#include "core/sequences.h"

#include <utility>

namespace nb {

Sequence seqRange(std::string name, int start, int count, double time, int loops) {
  return seqRange(std::move(name), nullptr, start, count, time, loops);
}

Sequence seqRange(std::string name, SheetRef sheet, int start, int count, double time, int loops,
                  std::string direction) {
  Sequence s;
  s.name = std::move(name);
  s.sheet = std::move(sheet);
  s.start = start;
  s.count = count;
  s.time = time;
  s.loopCount = loops;
  s.loopDirection = std::move(direction);
  return s;
}

Sequence seqFrames(std::string name, std::vector<int> frames, double time, int loops) {
  return seqFrames(std::move(name), nullptr, std::move(frames), time, loops);
}

// Leaves start, count and loopDirection at the defaults of Sequence.
Sequence seqFrames(std::string name, SheetRef sheet, std::vector<int> frames, double time, int loops) {
  Sequence s;
  s.name = std::move(name);
  s.sheet = std::move(sheet);
  s.frames = std::move(frames);
  s.time = time;
  s.loopCount = loops;
  return s;
}

// The braces make a one-element list: frame 7 gives frames {7}, time 0 and loop count 1.
Sequence seqStill(std::string name, int frame) { return seqFrames(std::move(name), {frame}, 0, 1); }

} // namespace nb
