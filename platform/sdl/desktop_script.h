// The desktop test mode: a script played through the window (see
// desktop_script.cpp for what it plays and what it lacks).
#pragma once
#include <SDL2/SDL.h>

#include <vector>

#include "engine/script.h"

namespace nb {

class Desktop;

// Plays `cmds` in the open window `d`; with --stay the window then runs on
// live. The exit status (engine/script.h).
int playDesktopScript(Desktop& d, std::vector<ScriptCommand> cmds);

// True for the events the script made, and for those no person makes;
// until the script is over the others (input of the person at the window,
// or of the X server behind it) are not handed on.
bool fromScript(const SDL_Event& e);

}  // namespace nb
