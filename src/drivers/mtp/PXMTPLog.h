// The MTP driver's log: one line format for every instance, "[file][function()][line][TAG] text",
// written to the system log when the global level admits it. The level and the destination are
// shared by every instance (the driver's PXLogLevel and PXLogType properties).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace mtp {

enum : int {
    kLogBugs = 1,
    kLogErro = 2,
    kLogWarn = 3,
    kLogNoti = 4,
    kLogInfo = 5,
    kLogVerb = 6,
    kLogDump = 7,
    kLogSilent = 99
};

extern std::atomic<int> g_logLevel;  // 2 when the driver is loaded
extern std::atomic<int> g_logType;   // 1 when the driver is loaded

inline bool logEnabled(int level) {
    const int current = g_logLevel.load(std::memory_order_relaxed);
    return current != kLogSilent && current >= level;
}

constexpr const char* baseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/') {
            base = p + 1;
        }
    }
    return base;
}

// A levelled line: the three fields, the level's tag, then the text.
void logLine(int level, const char* file, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// A line written whatever the level, formatted as given.
void logPlain(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A levelled line without a tag field: the three fields, then the text.
void logUntagged(int level, const char* file, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Rows of 16 bytes under `label`, at `level`. Compiled out of release builds: the bytes are the
// user's files and messages.
void HexDump(int level, const void* tag, const char* file, const char* function, int line, const char* label,
             const uint8_t* data, int count);
// One row of the dump (exposed for its test).
std::string HexDumpLine(const uint8_t* data, int count, int offset);

// Tests and the driver host may watch the lines (level, whole line); the system log still gets them.
void setLogHook(std::function<void(int level, const std::string& line)> hook);

}  // namespace mtp

#define PXLOG(level, ...)                                                                      \
    do {                                                                                       \
        if (::mtp::logEnabled(level)) {                                                        \
            ::mtp::logLine(level, ::mtp::baseName(__FILE__), __func__, __LINE__, __VA_ARGS__); \
        }                                                                                      \
    } while (0)
#define PXLOG_BUGS(...) PXLOG(::mtp::kLogBugs, __VA_ARGS__)
#define PXLOG_ERRO(...) PXLOG(::mtp::kLogErro, __VA_ARGS__)
#define PXLOG_WARN(...) PXLOG(::mtp::kLogWarn, __VA_ARGS__)
#define PXLOG_NOTI(...) PXLOG(::mtp::kLogNoti, __VA_ARGS__)
#define PXLOG_INFO(...) PXLOG(::mtp::kLogInfo, __VA_ARGS__)
#define PXLOG_VERB(...) PXLOG(::mtp::kLogVerb, __VA_ARGS__)
#ifdef NDEBUG
#define PXHEXDUMP(label, data, count) \
    do {                              \
    } while (0)
#else
#define PXHEXDUMP(label, data, count)                                                                \
    ::mtp::HexDump(::mtp::kLogDump, "com_torvane_driver_PXMTP", ::mtp::baseName(__FILE__), __func__, \
                   __LINE__, label, data, int(count))
#endif
