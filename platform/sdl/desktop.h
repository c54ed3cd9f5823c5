// The desktop app: an SDL2 window with an OpenGL ES 2.0 context, the GL
// renderer, mouse and touch input, SDL audio and microphone, lifecycle
// events, alerts and settings, driving the app through one Host.
//
//   nubik [--assets DIR] [--docs DIR] [--settings FILE] [--pictures DIR]
//         [--window WxH] [--fullscreen] [--seed N] [--full-redraw]
//         [--launched-from-notification]
//
// Test mode plays a script (engine/script.h) through the same window
// (desktop_script.cpp: touches become SDL mouse or finger events, each
// wait is real rendered frames with exactly one engine step per frame, the
// wall clock is virtual, and "screenshot" reads the GL frame back):
//
//   nubik --desktop-test --script FILE|- [--epoch S] [--soft-twin]
//         [--no-pacing] [--stay] (and the options above)
//
// Options: desktop_options.h; the window and its loop: desktop_window.h.
// An option without a value, or with an empty one, is refused. Exit
// status: 0 done, 2 bad option or script, 1 an output file could not be
// written, 3 no display or no usable OpenGL ES.
#pragma once
#include "engine/app.h"

namespace nb {

int runDesktop(int argc, char** argv, AppFactory make);

}  // namespace nb
