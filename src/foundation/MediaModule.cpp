#include "foundation/MediaModule.h"

#include <dlfcn.h>

#include <mutex>

#include "foundation/VynDeskLogger.h"

namespace MediaModule {
namespace {

struct Loaded {
    std::mutex lock;
    bool tried = false;
    void* handle = nullptr;
    QString error;
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

void hostLog(int line, const char* function, const char* message) {
    VynDeskLogger::VynDeskLoggerConsoleLogLogToFileLineFunctionFormat(1, "TorvaneVyn.log", line, function,
                                                                      "%s", message);
}

// Under the lock of `l`.
void load(Loaded& l) {
    l.tried = true;
    // RTLD_NOW: a module that does not match this program fails here, not in the middle of a
    // stream. The name (no slash) is looked up through the program's run path: its own folder
    // in the build, the private library folder when installed.
    void* handle = dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        l.error = QString::fromUtf8(why ? why : "unknown error");
        VYN_LOG("media module %s cannot be loaded: %s", kFileName, qPrintable(l.error));
        return;
    }
    using Init = bool (*)(const Host*);
    auto init = reinterpret_cast<Init>(dlsym(handle, kInitSymbol));
    static const Host host{kHostVersion, &hostLog};
    if (!init || !init(&host)) {
        l.error = QStringLiteral("%1 does not match this program").arg(QString::fromUtf8(kFileName));
        VYN_LOG("media module %s cannot be used: %s", kFileName, qPrintable(l.error));
        dlclose(handle);
        return;
    }
    VYN_LOG("media module %s loaded", kFileName);
    l.handle = handle;
}

}  // namespace

void* entry(const char* symbol) {
    Loaded& l = loaded();
    std::lock_guard lock(l.lock);
    if (!l.tried) {
        load(l);
    }
    if (!l.handle) {
        return nullptr;
    }
    void* address = dlsym(l.handle, symbol);
    if (!address) {
        VYN_LOG("media module %s has no %s", kFileName, symbol);
    }
    return address;
}

bool isLoaded() {
    Loaded& l = loaded();
    std::lock_guard lock(l.lock);
    return l.handle != nullptr;
}

QString loadError() {
    Loaded& l = loaded();
    std::lock_guard lock(l.lock);
    return l.error;
}

}  // namespace MediaModule
