// The sharing indicator lays out text: fontconfig then keeps its caches for the life of the
// process, and LeakSanitizer reports them at exit. They are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
