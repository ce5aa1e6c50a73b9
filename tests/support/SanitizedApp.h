// What a test adds to the environment of the application it starts as a process of its own, so
// that a build with AddressSanitizer reports the application's leaks and no one else's. Mesa's
// software OpenGL driver (any run that makes a GL context: the view choosing its path, the
// hardware path's surface) keeps a few allocations for the life of the process and is unloaded
// before LeakSanitizer looks, which then cannot name them; preloaded, it stays loaded, and its
// allocations and fontconfig's caches are told apart by name. Without AddressSanitizer: nothing.
#pragma once

#include <cstdio>
#include <map>
#include <string>

// GCC names an AddressSanitizer build with a macro; clang 14 only answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TV_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace tvtest {

// `dir` holds the suppressions file written for the run; it must outlive the application.
inline std::map<std::string, std::string> sanitizedAppEnvironment([[maybe_unused]] const std::string& dir) {
    std::map<std::string, std::string> env;
#if defined(TV_TEST_ADDRESS_SANITIZER)
    const std::string suppressions = dir + "/lsan.supp";
    if (FILE* f = std::fopen(suppressions.c_str(), "w")) {
        std::fputs("leak:swrast_dri.so\nleak:libfontconfig.so\n", f);
        std::fclose(f);
    }
    env["LSAN_OPTIONS"] = "suppressions=" + suppressions;
    env["LD_PRELOAD"] = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";
    env["ASAN_OPTIONS"] = "detect_leaks=1:verify_asan_link_order=0";
#endif
    return env;
}

}  // namespace tvtest
