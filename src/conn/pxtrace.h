// The one logging call of the daemon and the library: one line per call to
// the system log (syslog(3)), "[tag][function:line\t] text" behind an area
// prefix such as "General : ". A line above the level threshold or outside
// the area mask returns after two comparisons, before any formatting.
//
// Threads: any thread; the trace lock keeps lines whole and in order.
#pragma once

#include <atomic>
#include <cstdint>

// Area bits of the daemon: 1 General, 2 Data, 8 Service, 16 Setting, 32 Socket, 64 USB, 128 USB I/O.
// Area bits of the library: 1 General, 2 Export, 8 DeviceScan, 64 Service, 128 Setting, 256 Socket,
// 512 Dump.
// Any other area is logged as "All : ".
inline constexpr unsigned long DBG_AREA_GENERAL = 1;

// Levels: 1 failures, 2 notable events (the default threshold), 3 to 5 detail.
inline constexpr unsigned long DBG_LEVEL_ERROR = 1;
inline constexpr unsigned long DBG_LEVEL_NOTICE = 2;
inline constexpr unsigned long DBG_LEVEL_INFO = 3;
inline constexpr unsigned long DBG_LEVEL_DETAIL = 4;
inline constexpr unsigned long DBG_LEVEL_VERBOSE = 5;

// Read without the trace lock by every DbgOut call, hence atomic (relaxed).
extern std::atomic<uint32_t> g_DebugArea;   // area mask, default all bits
extern std::atomic<uint32_t> g_DebugLevel;  // threshold, default 2

// Sets the tag (default "MTLCS2" when null), the area mask (default
// 0xFFFFFFFF when 0) and the level threshold (default 2 when 0). Directory,
// file name and size limit have no effect: no log file is written. The tag
// "CSLIB" selects the library's area names, any other the daemon's.
void DlSetDebugParameter(const char* tag, const char* directory, const char* fileName, unsigned long areaMask,
                         unsigned long level, unsigned long sizeLimit);

// One log line. `function` may be a compiler's pretty name (__PRETTY_FUNCTION__): the line
// carries the function's own name, and from a lambda the name of the function that holds it.
// `flag` has no effect. Texts longer than 2,048 bytes are cut.
void DbgOut(unsigned long area, unsigned long level, const char* function, unsigned long line, bool flag,
            const char* format, ...) __attribute__((format(printf, 6, 7)));

// Logs a hex dump of `length` bytes: a title line, then one line per 32 bytes.
void HexDump(const char* title, int line, const unsigned char* data, int length);

// Tests only: while a sink is set, every line (with its area prefix) goes to it
// instead of the system log.
using DbgOutSink = void (*)(const char* line, void* context);
void DbgOutSetSink(DbgOutSink sink, void* context);

// The usual call: area, level and the format; function and line filled in.
#define CONN_LOG(area, level, ...) DbgOut((area), (level), __PRETTY_FUNCTION__, __LINE__, false, __VA_ARGS__)
