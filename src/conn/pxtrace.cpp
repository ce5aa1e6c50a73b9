// DbgOut on syslog(3), the Linux stand-in for the system log.
#include "conn/pxtrace.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

std::atomic<uint32_t> g_DebugArea{0xFFFFFFFFu};
std::atomic<uint32_t> g_DebugLevel{2};

namespace {

constexpr size_t kTextSize = 2048;
constexpr size_t kTagSize = 32;
constexpr size_t kHexRowMax = 511;

std::mutex traceLock;
char g_Tag[kTagSize] = "MTLCS2";
bool g_LibraryAreas = false;
DbgOutSink g_Sink = nullptr;
void* g_SinkContext = nullptr;

const char* AreaFormat(unsigned long area) {
    if (area == 1)
        return "General : %s";
    if (g_LibraryAreas) {
        switch (area) {
            case 2:
                return "Export : %s";
            case 8:
                return "DeviceScan : %s";
            case 64:
                return "Service : %s";
            case 128:
                return "Setting : %s";
            case 256:
                return "Socket : %s";
            case 512:
                return "Dump : %s";
            default:
                return "All : %s";
        }
    }
    switch (area) {
        case 2:
            return "Data : %s";
        case 8:
            return "Service : %s";
        case 16:
            return "Setting : %s";
        case 32:
            return "Socket : %s";
        case 64:
            return "USB : %s";
        case 128:
            return "USB I/O : %s";
        default:
            return "All : %s";
    }
}

// The function's own name out of what the log macros pass (__PRETTY_FUNCTION__): "long
// ns::f(int)" and the lambda "ns::f(int)::<lambda(void*)>" both give "f", so that a line written
// in a lambda names the function that holds it. A plain name comes back as it is.
std::string_view ShortFunctionName(std::string_view pretty) {
    std::size_t end = pretty.size();
    int angle = 0;
    for (std::size_t i = 0; i < pretty.size(); ++i) {
        const char c = pretty[i];
        if (c == '<') {
            ++angle;
        } else if (c == '>' && angle > 0) {
            --angle;
        } else if (c == '(' && angle == 0) {
            if (pretty.substr(i, 10) == "(anonymous") {
                // clang's "(anonymous namespace)::" is part of the name, not its parameters.
                const std::size_t close = pretty.find(')', i);
                if (close == std::string_view::npos)
                    break;
                i = close;
                continue;
            }
            end = i;
            break;
        }
    }
    std::string_view head = pretty.substr(0, end);
    const std::size_t cut = head.find_last_of(": ");
    return cut == std::string_view::npos ? head : head.substr(cut + 1);
}

// Caller holds traceLock.
void Emit(unsigned long area, const char* line) {
    const char* format = AreaFormat(area);
    if (g_Sink) {
        char out[kTextSize + 256];
        std::snprintf(out, sizeof out, format, line);
        g_Sink(out, g_SinkContext);
        return;
    }
    // Every line goes at the error priority, whatever the caller's level: the
    // level only decides whether the line is written at all.
    syslog(LOG_ERR, format, line);
}

}  // namespace

void DlSetDebugParameter(const char* tag, const char*, const char*, unsigned long areaMask,
                         unsigned long level, unsigned long) {
    std::lock_guard<std::mutex> guard(traceLock);
    std::snprintf(g_Tag, sizeof g_Tag, "%s", tag ? tag : "MTLCS2");
    g_LibraryAreas = std::strcmp(g_Tag, "CSLIB") == 0;
    g_DebugArea = areaMask ? static_cast<uint32_t>(areaMask) : 0xFFFFFFFFu;
    g_DebugLevel = level ? static_cast<uint32_t>(level) : 2;
}

void DbgOutSetSink(DbgOutSink sink, void* context) {
    std::lock_guard<std::mutex> guard(traceLock);
    g_Sink = sink;
    g_SinkContext = context;
}

void DbgOut(unsigned long area, unsigned long level, const char* function, unsigned long line, bool,
            const char* format, ...) {
    if ((area & g_DebugArea.load(std::memory_order_relaxed)) == 0 ||
        level > g_DebugLevel.load(std::memory_order_relaxed))
        return;

    std::lock_guard<std::mutex> guard(traceLock);
    char text[kTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    char full[kTextSize + 256];
    int prefix = 0;
    if (g_Tag[0] != '\0')
        prefix = std::snprintf(full, sizeof full, "[%s]", g_Tag);
    const std::string_view name = ShortFunctionName(function ? function : "");
    std::snprintf(full + prefix, sizeof full - static_cast<size_t>(prefix), "[%.*s:%lu\t] %s",
                  static_cast<int>(name.size()), name.data(), line, text);
    Emit(area, full);
}

void HexDump(const char* title, int line, const unsigned char* data, int length) {
    DbgOut(DBG_AREA_GENERAL, DBG_LEVEL_VERBOSE, "HexDump", static_cast<unsigned long>(line), false,
           "%s():%05dline [%d]", title ? title : "", line, length);
    if (length <= 0 || data == nullptr)
        return;
    if ((1 & g_DebugArea.load(std::memory_order_relaxed)) == 0 ||
        5 > g_DebugLevel.load(std::memory_order_relaxed))
        return;

    for (int row = 0; row < length; row += 32) {
        std::string out;
        char cell[16];
        std::snprintf(cell, sizeof cell, "%08x | ", static_cast<unsigned>(row));
        out += cell;
        for (int col = 0; col < 32; ++col) {
            int i = row + col;
            if (i < length) {
                std::snprintf(cell, sizeof cell, "%02x", data[i]);
                out += cell;
            } else {
                out += "  ";
            }
            out += ((col + 1) % 16 == 0) ? "  " : " ";
        }
        out += " | ";
        for (int col = 0; col < 32 && row + col < length; ++col) {
            unsigned char c = data[row + col];
            bool plain = c >= 0x20 && c <= 0x7E && c != '%' && c != '\\';
            out += plain ? static_cast<char>(c) : '.';
            if ((col + 1) % 16 == 0)
                out += ' ';
        }
        if (out.size() > kHexRowMax)
            out.resize(kHexRowMax);
        // The row is data, never a format.
        DbgOut(DBG_AREA_GENERAL, DBG_LEVEL_VERBOSE, "HexDumpLine", static_cast<unsigned long>(line), false,
               "%s", out.c_str());
    }
}
