// The headless runner: starts the app on the virtual device and plays a
// touch script on it (engine/script.h), writing screenshots and JSON dumps
// of what the app is doing.
#pragma once
#include <nlohmann/json.hpp>

#include "engine/app.h"
#include "engine/host.h"
#include "platform/headless/headless.h"

namespace nb {

// Entry point for `--headless`: returns the process exit status
// (0 done, 2 bad option or script, 1 could not write an output file).
int runHeadless(int argc, char** argv, AppFactory make);

// The headless dump: the host's own keys plus what the fake devices saw
// (the alert on screen, mails, delivered reminders, photo writes).
nlohmann::json dumpState(Host& h, HeadlessPlatform& p);

} // namespace nb
