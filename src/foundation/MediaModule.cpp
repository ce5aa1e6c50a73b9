#include "foundation/MediaModule.h"

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <mutex>
#include <vector>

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

// The folders the program's own library search path names (its run path among them), as the
// dynamic loader would search them for a library the program itself asks for. Asked of the
// loader rather than left to a bare-name dlopen: a sanitizer's runtime answers dlopen from a
// library of its own, whose search path is not the program's.
QStringList searchPath() {
    QStringList out;
    void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    Dl_serinfo size{};
    if (!self || dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size < sizeof(Dl_serinfo)) {
        return out;
    }
    std::vector<char> buffer(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *info = size;
    if (dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
        for (unsigned i = 0; i < info->dls_cnt; ++i) {
            out << QFile::decodeName(info->dls_serpath[i].dls_name);
        }
    }
    return out;
}

// Where the module is looked for, in order: beside the running program (the build, and a
// program moved with its module), the private library folder of the installation, and last the
// program's library search path (the build's other programs find it through their run path).
// Named files rather than run-path folders of the program: every folder of a run path is
// searched for every library the program loads at its start.
QStringList candidates() {
    QStringList out;
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!program.isEmpty()) {
        out << QFileInfo(program).absolutePath() + '/' + QString::fromUtf8(kFileName);
    }
#ifdef TV_PRIVATE_DIR_FULL
    out << QStringLiteral(TV_PRIVATE_DIR_FULL "/") + QString::fromUtf8(kFileName);
#endif
    for (const QString& folder : searchPath()) {
        out << folder + '/' + QString::fromUtf8(kFileName);
    }
    return out;
}

// Under the lock of `l`.
void load(Loaded& l) {
    l.tried = true;
    // RTLD_NOW: a module that does not match this program fails here, not in the middle of a
    // stream.
    void* handle = nullptr;
    l.error = QStringLiteral("not found");
    for (const QString& path : candidates()) {
        if (!QFileInfo::exists(path)) {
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
