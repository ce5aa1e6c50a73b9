// A loaded module's log: printf-style entries formatted in the module and written through the log
// function the host handed it on loading (foundation/LoadableModule.h), so a module keeps no log of
// its own and its entries land in the run's log file with everyone else's.
//
// Threads: any; the host's log function is set once, when the module is loaded.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "foundation/LoadableModule.h"

class ModuleLog {
public:
    // Keeps the host's log for the module's lifetime; false when the host does not match.
    bool setHost(const ModuleHost* host) {
        if (!host || host->version != kModuleHostVersion || !host->log) {
            return false;
        }
        log_ = host->log;
        return true;
    }

    // Formats one entry and hands it to the host; nothing before the host was set.
    [[gnu::format(printf, 4, 5)]] void print(int line, const char* function, const char* format, ...) const {
        auto log = log_.load();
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

private:
    std::atomic<void (*)(int, const char*, const char*)> log_{nullptr};
};
