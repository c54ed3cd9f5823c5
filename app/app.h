// The app assembled: the shared state, every scene registered by name, and
// the answers to a dump. Nothing else is built on this folder but the
// backends' executables and the tests.
#pragma once
#include <memory>

#include "engine/app.h"
#include "engine/engine.h"

namespace nb {

// The whole app for a backend: start-up, then the scenes, then `menu`.
std::unique_ptr<App> makeNubik(Engine& e);

} // namespace nb
