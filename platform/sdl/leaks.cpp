// Built into every executable that links nb_sdl (an interface source).
// Under AddressSanitizer only: SDL, the GL drivers, D-Bus and the X
// libraries keep allocations until the process ends, which LeakSanitizer
// would report as ours. Their frames show only with full unwinding (the
// drivers have no frame pointers), so that is switched on too. Without
// the sanitizers these functions are never called.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2\n"
         "leak:libdbus-1\n"
         "leak:libX11\n"
         "leak:libxcb\n"
         "leak:libEGL\n"
         "leak:libGLX\n"
         "leak:libGLESv2\n"
         "leak:libGLdispatch\n"
         "leak:libglapi\n"
         "leak:libgallium\n"
         "leak:swrast_dri\n"
         "leak:libLLVM\n";
}

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
