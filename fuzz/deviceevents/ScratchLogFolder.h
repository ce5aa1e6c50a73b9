// The channel's parsers log; in a fuzz run the log file goes to a folder of the
// run's own rather than the user's data folder. Included once per executable.
#pragma once

#include <stdlib.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/idc_fuzz_logXXXXXX";
    if (::mkdtemp(folder)) {
        ::setenv("XDG_DATA_HOME", folder, 1);
    }
    return 0;
}
