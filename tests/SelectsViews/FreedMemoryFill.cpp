// Freed memory is filled under AddressSanitizer, so that a read of it through a
// library the sanitizer does not instrument (libstdc++'s walk of a std::map) fails
// here as it would in a build without the sanitizer, instead of finding the old
// contents intact. The sanitizer reads this once at start; ASAN_OPTIONS adds to it.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "max_free_fill_size=4096";
}
