#include "app/MallocTuning.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace MallocTuning {

namespace {

bool chosenByEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// mallopt answers 1 when it took the setting; a sanitizer's allocator answers 0.
[[maybe_unused]] bool set(int parameter, int value) {
#if defined(__GLIBC__)
    return mallopt(parameter, value) == 1;
#else
    (void)parameter;
    (void)value;
    return false;
#endif
}

}  // namespace

bool limitArenas() {
    if (chosenByEnvironment("MALLOC_ARENA_MAX"))
        return false;
#if defined(M_ARENA_MAX)
    return set(M_ARENA_MAX, kArenaLimit);
#else
    return false;
#endif
}

bool fixMmapThreshold() {
    if (chosenByEnvironment("MALLOC_MMAP_THRESHOLD_"))
        return false;
#if defined(M_MMAP_THRESHOLD)
    // Setting it at all is what stops glibc from raising it.
    return set(M_MMAP_THRESHOLD, int(kMmapThreshold));
#else
    return false;
#endif
}

void apply() {
    limitArenas();
    fixMmapThreshold();
}

}  // namespace MallocTuning
