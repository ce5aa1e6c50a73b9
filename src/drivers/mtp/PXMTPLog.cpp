#include "drivers/mtp/PXMTPLog.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace mtp {

std::atomic<int> g_logLevel{kLogErro};
std::atomic<int> g_logType{1};

namespace {

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
std::function<void(int, const std::string&)>& hook() {
    static std::function<void(int, const std::string&)> h;
    return h;
}

const char* tagOf(int level) {
    switch (level) {
        case kLogBugs:
            return "BUGS";
        case kLogErro:
            return "ERRO";
        case kLogWarn:
            return "WARN";
        case kLogNoti:
            return "NOTI";
        case kLogInfo:
            return "INFO";
        default:
            return "VERB";
    }
}

int syslogPriority(int level) {
    switch (level) {
        case kLogBugs:
            return LOG_CRIT;
        case kLogErro:
            return LOG_ERR;
        case kLogWarn:
            return LOG_WARNING;
        case kLogNoti:
            return LOG_NOTICE;
        case kLogInfo:
            return LOG_INFO;
        default:
            return LOG_DEBUG;
    }
}

void emit(int level, const std::string& line) {
    // Type 2 asks for the USB debug channel: the lines still go to the system log, marked with
    // that channel's four-character tag so that they can be filtered apart.
    if (g_logType.load(std::memory_order_relaxed) == 2) {
        syslog(syslogPriority(level), "PLTX %s", line.c_str());
    } else {
        syslog(syslogPriority(level), "%s", line.c_str());
    }
    std::lock_guard held(hookMutex());
    if (hook()) {
        hook()(level, line);
    }
}

std::string vformat(const char* format, va_list args) {
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    return text;
}

}  // namespace

void logLine(int level, const char* file, const char* function, int line, const char* format, ...) {
    char head[256];
    snprintf(head, sizeof head, "[%s][%s()][%05d][%s] ", file, function, line, tagOf(level));
    va_list args;
    va_start(args, format);
    emit(level, head + vformat(format, args));
    va_end(args);
}

void logUntagged(int level, const char* file, const char* function, int line, const char* format, ...) {
    if (!logEnabled(level)) {
        return;
    }
    char head[256];
    snprintf(head, sizeof head, "[%s][%s()][%05d]", file, function, line);
    va_list args;
    va_start(args, format);
    emit(level, head + vformat(format, args));
    va_end(args);
}

void logPlain(const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(kLogErro, vformat(format, args));
    va_end(args);
}

std::string HexDumpLine(const uint8_t* data, int count, int offset) {
    std::string text;
    char piece[16];
    snprintf(piece, sizeof piece, "%08x | ", offset);
    text += piece;
    for (int col = 0; col < 16; ++col) {
        if (col < count) {
            snprintf(piece, sizeof piece, "%02x", data[col]);
            text += piece;
        } else {
            text += "  ";
        }
        text += col == 7 ? "  " : " ";
    }
    text += " | ";
    for (int col = 0; col < 16 && col < count; ++col) {
        const uint8_t c = data[col];
        text += (c >= 0x20 && c <= 0x7E) ? char(c) : '.';
        if (col == 7) {
            text += ' ';
        }
    }
    return text;
}

void HexDump(int level, const void* tag, const char* file, const char* function, int line, const char* label,
             const uint8_t* data, int count) {
    if (!logEnabled(level)) {
        return;
    }
    logUntagged(level, file, function, line, "%p : %s():%05dline [%s]", tag, function, line, label);
    for (int offset = 0; offset < count; offset += 16) {
        logUntagged(level, file, function, line, "%s",
                    HexDumpLine(data + offset, count - offset, offset).c_str());
    }
    logUntagged(level, file, function, line, "0x%08x", unsigned(count));
}

void setLogHook(std::function<void(int, const std::string&)> h) {
    std::lock_guard held(hookMutex());
    hook() = std::move(h);
}

}  // namespace mtp
