// The programs and folders a test uses (the simulated phone, the daemon, the source tree) come
// from the environment CTest gives the test (tv_test_paths in cmake/TvHelpers.cmake), not from
// paths compiled in: the compilations then do not depend on where the tree was cloned, so a fresh
// clone finds them in the compiler cache. tv_test_paths defines each name as a call of this
// function; it is included into every file of such a test.
//
// A guard macro rather than #pragma once: the header is part of the tests' precompiled header,
// which the compiler cache may hand a fresh clone from a build in another folder. The compiler
// knows a once-only header by its path, so a test that includes it again from the clone's own
// folder would define the function twice; the macro comes with the precompiled header.
#ifndef TV_TEST_PATH_H
#define TV_TEST_PATH_H

#include <cstdio>
#include <cstdlib>

inline const char* tvTestPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "%s is not set: run this test through ctest, which sets it\n", name);
        std::abort();
    }
    return value;
}

#endif  // TV_TEST_PATH_H
