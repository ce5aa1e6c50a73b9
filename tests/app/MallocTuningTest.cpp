// How the application's allocator keeps what its sessions free: a connection's threads, started
// afresh on every plug, share a bounded number of arenas instead of each taking (and keeping) one
// of its own, and large blocks keep their mappings of their own, returned when freed.
#include <gtest/gtest.h>

#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "app/MallocTuning.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TV_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TV_SANITIZED_ALLOCATOR 1
#endif
#endif

namespace {

// The arenas glibc has made so far, as its own report lists them.
int arenaCount() {
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    if (!out)
        return -1;
    malloc_info(0, out);
    std::fclose(out);
    int count = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++count;
    std::free(text);
    return count;
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace

// What someone tuning or measuring the allocator chose in the environment stands.
TEST(MallocTuning, ASettingChosenInTheEnvironmentIsLeftAlone) {
    const struct {
        const char* variable;
        bool (*apply)();
    } cases[] = {
        {"MALLOC_ARENA_MAX", MallocTuning::limitArenas},
        {"MALLOC_MMAP_THRESHOLD_", MallocTuning::fixMmapThreshold},
    };
    for (const auto& c : cases) {
        ScopedEnv env(c.variable, "6");
        EXPECT_FALSE(c.apply()) << c.variable;
    }
}

// Sixteen threads each holding memory at the same moment, as a connection's channels and
// decoders do: without the limit glibc gives each one an arena of its own.
TEST(MallocTuning, ManyThreadsShareTheLimitedArenas) {
#if defined(TV_SANITIZED_ALLOCATOR)
    GTEST_SKIP() << "a sanitizer's allocator has no glibc arenas";
#else
    ScopedEnv env("MALLOC_ARENA_MAX", nullptr);
    ASSERT_TRUE(MallocTuning::limitArenas());

    constexpr int kThreads = 16;
    std::latch allocated(kThreads + 1);
    std::latch counted(1);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            auto* block = static_cast<char*>(std::malloc(64 * 1024));
            std::memset(block, 1, 64 * 1024);
            allocated.arrive_and_wait();
            counted.wait();
            std::free(block);
        });
    }
    allocated.arrive_and_wait();
    const int arenas = arenaCount();
    counted.count_down();
    threads.clear();
    EXPECT_GE(arenas, 1);
    EXPECT_LE(arenas, MallocTuning::kArenaLimit);
#endif
}

// A freed picture-sized block does not move the threshold: the next one is again a mapping of its
// own (glibc would otherwise serve it, and keep its space, from the arena).
TEST(MallocTuning, ALargeBlockStaysAMappingAfterOneWasFreed) {
#if defined(TV_SANITIZED_ALLOCATOR)
    GTEST_SKIP() << "a sanitizer's allocator has no glibc threshold";
#else
    ScopedEnv env("MALLOC_MMAP_THRESHOLD_", nullptr);
    ASSERT_TRUE(MallocTuning::fixMmapThreshold());

    constexpr std::size_t kPicture = 3 * 1024 * 1024;  // a 1080p picture's planes
    void* first = std::malloc(kPicture);
    ASSERT_NE(first, nullptr);
    std::free(first);
    const std::size_t mappedBefore = mallinfo2().hblks;
    void* second = std::malloc(kPicture);
    ASSERT_NE(second, nullptr);
    const std::size_t mappedAfter = mallinfo2().hblks;
    std::free(second);
    EXPECT_EQ(mappedAfter, mappedBefore + 1);
#endif
}
