// The headless runner: starts the app on the virtual device and replays a
// touch script, writing screenshots and JSON dumps of what the app is doing.
#pragma once
#include <string>
#include <vector>

#include "engine/app.h"

namespace nb {

// One script command, parsed. `line` is 1-based in the script.
struct Command {
  int line = 0;
  std::string op;               // wait, frames, touch, tap, drag, ...
  std::vector<double> num;      // numeric arguments
  std::string word;             // phase, file name or clock form
};

// Parses a whole script; on the first bad line returns false and sets `err`
// to a message naming that line.
bool parseScript(const std::string& text, std::vector<Command>& out, std::string& err);

// Reads and parses a script file ("-" = standard input).
bool readScript(const std::string& path, std::vector<Command>& out, std::string& err);

// Entry point for `--headless`: returns the process exit status
// (0 done, 2 bad option or script, 1 could not write an output file).
int runHeadless(int argc, char** argv, AppFactory make);

} // namespace nb
