// The desktop's camera through Video4Linux: whether the machine has one,
// and one picture taken with it.
#pragma once
#include <string>

namespace nb {

// True when one of /dev/video0 … /dev/video9 captures video.
bool v4l2HasCamera();
// Takes a picture with the first camera (a few frames in, once its exposure
// has settled) and writes it as a JPEG; false with `why` when it cannot.
bool v4l2Capture(const std::string& jpegPath, std::string& why);

}  // namespace nb
