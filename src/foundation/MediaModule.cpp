#include "foundation/MediaModule.h"

#include <dlfcn.h>

#include <QFileInfo>
#include <QStringList>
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

// Where the module is looked for, in order: beside the running program (the build, and a
// program moved with its module), the private library folder of the installation, and last the
// bare name through the library search path (the build's other programs find it through their
// run path). Named files rather than run-path folders: every folder of a run path is searched
// for every library the program loads at its start.
QStringList candidates() {
    QStringList out;
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!program.isEmpty()) {
        out << QFileInfo(program).absolutePath() + '/' + QString::fromUtf8(kFileName);
    }
#ifdef TV_PRIVATE_DIR_FULL
    out << QStringLiteral(TV_PRIVATE_DIR_FULL "/") + QString::fromUtf8(kFileName);
#endif
    out << QString::fromUtf8(kFileName);
    return out;
}

// Under the lock of `l`.
void load(Loaded& l) {
    l.tried = true;
    // RTLD_NOW: a module that does not match this program fails here, not in the middle of a
    // stream.
    void* handle = nullptr;
    for (const QString& path : candidates()) {
        if (path.contains('/') && !QFileInfo::exists(path)) {
            continue;
        }
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            break;
        }
        const char* why = dlerror();
        l.error = QString::fromUtf8(why ? why : "unknown error");
    }
    if (!handle) {
        VYN_LOG("media module %s cannot be loaded: %s", kFileName, qPrintable(l.error));
        return;
    }
    l.error.clear();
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
