// The player tests' sanitizer settings. Qt's FFmpeg media backend keeps an options dictionary
// of the codec it opens for the life of the process; LeakSanitizer reports it at exit. That
// report names the plugin only when the allocation's stack is walked in full (FFmpeg's own
// libraries keep no frame pointers), so these tests walk it in full: a leak of our own layer,
// which calls the same FFmpeg functions, still shows with its own frames.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libffmpegmediaplugin.so\n";
}

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
