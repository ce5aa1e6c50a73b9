// The main channel's decoding path logs; in a fuzz run its log file goes to a
// folder of the run's own rather than the user's data folder. Included by each
// fuzz target of this folder, once per executable.
#pragma once

#include <stdlib.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/mc_fuzz_logXXXXXX";
    if (::mkdtemp(folder)) {
        ::setenv("XDG_DATA_HOME", folder, 1);
    }
    return 0;
}
