// The desktop app: an SDL2 window with an OpenGL ES 2.0 context, the GL
// renderer, mouse and touch input, SDL audio and microphone, lifecycle
// events, alerts and settings, driving the app through one Host.
//
//   nubik [--assets DIR] [--docs DIR] [--settings FILE] [--window WxH]
//         [--fullscreen] [--seed N] [--launched-from-notification]
//
// Test mode runs a headless script's commands through the same window:
// touches become SDL mouse (id 1) or finger (other ids) events, each wait
// is real rendered frames with exactly one engine step per frame, the wall
// clock is virtual, and "screenshot" reads the GL frame back:
//
//   nubik --desktop-test --script FILE|- [--epoch S] [--soft-twin]
//         [--no-pacing] (and the options above)
//
// --soft-twin makes every screenshot also write NAME.soft.png, the software
// renderer's frame of the same draw list. Exit status: 0 done, 2 bad
// option or script, 1 an output file could not be written, 3 no display
// or no usable OpenGL ES.
#pragma once
#include "engine/app.h"

namespace nb {

int runDesktop(int argc, char** argv, AppFactory make);

}  // namespace nb
