// Sanitizer defaults for the window's test programs (sanitizer builds only).
// Qt's libraries have no frame pointers, so the fast unwinder stops one frame
// into Qt; full unwinding lets the narrow suppression below see which plugin
// a leaked allocation came from. The environment's options still apply on top.
// The runtime finds these by name, so they are exported from the program
// whose symbols are otherwise hidden.
#define CASELIFT_SANITIZER_HOOK extern "C" __attribute__((visibility("default")))

CASELIFT_SANITIZER_HOOK const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
CASELIFT_SANITIZER_HOOK const char* __lsan_default_options() {
    return "print_suppressions=0:suppressions=" CASELIFT_LSAN_SUPPRESSIONS;
}
