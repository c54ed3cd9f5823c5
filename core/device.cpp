/*
 * Works out picture scales from the screen size, a recording name from the platform and a first
 * mood from the record, keeping no state.
 */
#include "core/device.h"

namespace nb {

Scale computeScale(double pixelWidth, double pixelHeight, bool tall) {
  Scale s;
  if (pixelWidth <= 0 || pixelHeight <= 0) return s; // no screen: leave 1, 1
  s.scX = 768.0 / pixelWidth;
  s.scY = 1024.0 / pixelHeight;
  if (tall) {
    double was = s.scY;
    s.scY = 0.889;
    s.scX *= 0.889 / was;
    return s;
  }
  // Order matters, as each step feeds the next: 1536 x 2560 starts at 0.5 and 0.4, goes to 1 and
  // 0.8, then 1.25 and 1, and ends at 1 and 0.8.
  if (s.scX < 1) { s.scY *= 1 / s.scX; s.scX = 1; }
  if (s.scY < 1) { s.scX *= 1 / s.scY; s.scY = 1; }
  if (s.scY > 1.1) { s.scX *= 1 / s.scY; s.scY = 1; }
  if (s.scX > 1.1) { s.scY *= 1 / s.scX; s.scX = 1; }
  return s;
}

std::string recordingFileName(const DeviceInfo& d, const Console& console) {
  std::string name = "audiofile";
  if (d.isSimulator || d.platformName == "ios") {
    name += ".aif";
  } else if (d.platformName == "android") {
    name += ".wav";
  } else if (console) {
    console("Unknown OS " + d.platformName);
  }
  return name;
}

bool firstSonoTriste(const Record& r) {
  return r.levelSalute + r.levelFelicita + r.levelEnerigia + r.levelFame < 50;
}

} // namespace nb
