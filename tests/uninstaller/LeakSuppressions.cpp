// Fontconfig keeps its caches for the life of the process; LeakSanitizer reports them at exit in
// every program that lays out text (the uninstaller's window). They are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
