#include "keyexchange/KeyExchangeLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<KeyExchangeLogHook> g_hook{nullptr};

}  // namespace

void KeyExchangeSetLogHook(KeyExchangeLogHook hook) {
    g_hook.store(hook);
}

void KeyExchangeLog(const char* format, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (const KeyExchangeLogHook hook = g_hook.load()) {
        hook(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line);
}
