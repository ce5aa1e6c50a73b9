#include "app/MallocArenas.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace MallocArenas {

int limitArenas() {
    if (const char* chosen = std::getenv("MALLOC_ARENA_MAX"); chosen && *chosen) {
        return 0;
    }
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    // mallopt answers 1 when it took the setting; a sanitizer's allocator answers 0.
    return mallopt(M_ARENA_MAX, kLimit) == 1 ? kLimit : 0;
#else
    return 0;
#endif
}

}  // namespace MallocArenas
