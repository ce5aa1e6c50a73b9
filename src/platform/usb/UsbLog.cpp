#include "platform/usb/UsbLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<UsbLogHook> g_hook{nullptr};

}  // namespace

void UsbSetLogHook(UsbLogHook hook) {
    g_hook.store(hook);
}

void UsbLog(UsbLogLevel level, const char* format, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (const UsbLogHook hook = g_hook.load()) {
        hook(level, line);
        return;
    }
    std::fprintf(stderr, "%s\n", line);
}
