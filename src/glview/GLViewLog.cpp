#include "glview/GLViewLog.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace GLViewLog {
namespace {

std::atomic<void (*)(int, const char*, const char*)> hostLog{nullptr};

}  // namespace

bool setHost(const GLViewModule::Host* host) {
    if (!host || host->version != GLViewModule::kHostVersion || !host->log) {
        return false;
    }
    hostLog = host->log;
    return true;
}

void write(int line, const char* function, const char* format, ...) {
    auto log = hostLog.load();
    if (!log) {
        return;
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(size_t(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    log(line, function, text.data());
}

}  // namespace GLViewLog
