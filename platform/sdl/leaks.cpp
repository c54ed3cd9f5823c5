// Built into every executable that links nb_sdl (an interface source).
// Under LeakSanitizer only (otherwise never called): D-Bus, which SDL
// starts, keeps a read buffer until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1\n"; }
