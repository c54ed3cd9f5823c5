// NB_LEAK_CHECKED: built with AddressSanitizer (and so LeakSanitizer).
// The desktop backend then leaves SDL's video and audio up at exit: their
// teardown unloads drivers (GL, sound) whose leftover allocations would
// otherwise be reported as leaks with no way to tell they are not ours.
#pragma once
#if defined(__SANITIZE_ADDRESS__)
#define NB_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NB_LEAK_CHECKED 1
#endif
#endif
