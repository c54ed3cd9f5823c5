// Device-dependent values worked out once at start-up: the two picture scale
// factors and the recording file name (the tall-screen rule is the
// backends', in engine/viewport.h).
#pragma once
#include <string>

#include "core/record.h"
#include "engine/platform.h"

namespace nb {

// Horizontal and vertical scale applied to pictures on the 768 x 1024 canvas.
struct Scale {
  double scX = 1, scY = 1;
};

// The scale factors for a screen of `pixelWidth` x `pixelHeight` device
// pixels. The canvas is stretched to the whole screen, so the start values
// 768/width and 1024/height undo that stretch; the steps after it change only
// the overall size and keep scX/scY as they are.
//  - tall screen: scY becomes exactly 0.889 and scX follows in proportion;
//  - otherwise, once each and in order: scX < 1, scY < 1, scY > 1.1, scX > 1.1
//    each bring that factor to 1 and scale the other alike.
Scale computeScale(double pixelWidth, double pixelHeight, bool tall);

// File name of the voice recording in the documents folder:
// "audiofile.aif" in the simulator and on iOS, "audiofile.wav" on Android,
// plain "audiofile" elsewhere, after writing "Unknown OS <name>".
std::string recordingFileName(const DeviceInfo& d, const Console& console);

// The pet's first sad flag at start-up: sad when the record's four levels
// add up to less than 50. The home scene applies its own rule later.
bool firstSonoTriste(const Record& r);

} // namespace nb
