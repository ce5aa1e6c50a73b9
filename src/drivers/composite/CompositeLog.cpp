#include "drivers/composite/CompositeLog.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace composite {

namespace {

std::mutex hookMutex;
std::function<void(const std::string&)> hookFunction;

}  // namespace

void compositeLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    syslog(LOG_INFO, "%s", line);
    std::lock_guard held(hookMutex);
    if (hookFunction) {
        hookFunction(line);
    }
}

void setCompositeLogHook(std::function<void(const std::string&)> hook) {
    std::lock_guard held(hookMutex);
    hookFunction = std::move(hook);
}

}  // namespace composite
