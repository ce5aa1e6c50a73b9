#include "foundation/LoadableModule.h"

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <vector>

#include "foundation/VynDeskLogger.h"

namespace {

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

// Where a module is looked for, in order: beside the running program (the build, and a program
// moved with its modules), the private library folder of the installation, and last the
// program's library search path (the build's other programs find it through their run path).
// Named files rather than run-path folders of the program: every folder of a run path is
// searched for every library the program loads at its start.
QStringList candidates(const QString& fileName) {
    QStringList out;
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!program.isEmpty()) {
        out << QFileInfo(program).absolutePath() + '/' + fileName;
    }
#ifdef TV_PRIVATE_DIR_FULL
    out << QStringLiteral(TV_PRIVATE_DIR_FULL "/") + fileName;
#endif
    for (const QString& folder : searchPath()) {
        out << folder + '/' + fileName;
    }
    return out;
}

}  // namespace

void LoadableModule::load() {
    tried_ = true;
    // RTLD_NOW: a module that does not match this program fails here, not in the middle of its
    // first use.
    void* handle = nullptr;
    error_ = QStringLiteral("not found");
    for (const QString& path : candidates(QString::fromUtf8(fileName_))) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            break;
        }
        const char* why = dlerror();
        error_ = QString::fromUtf8(why ? why : "unknown error");
    }
    if (!handle) {
        VYN_LOG("%s %s cannot be loaded: %s", what_, fileName_, qPrintable(error_));
        return;
    }
    error_.clear();
    using Init = bool (*)(const ModuleHost*);
    auto init = reinterpret_cast<Init>(dlsym(handle, initSymbol_));
    static const ModuleHost host{kModuleHostVersion, &hostLog};
    if (!init || !init(&host)) {
        error_ = QStringLiteral("%1 does not match this program").arg(QString::fromUtf8(fileName_));
        VYN_LOG("%s %s cannot be used: %s", what_, fileName_, qPrintable(error_));
        dlclose(handle);
        return;
    }
    VYN_LOG("%s %s loaded", what_, fileName_);
    handle_ = handle;
}

void* LoadableModule::entry(const char* symbol) {
    std::lock_guard lock(lock_);
    if (!tried_) {
        load();
    }
    if (!handle_) {
        return nullptr;
    }
    void* address = dlsym(handle_, symbol);
    if (!address) {
        VYN_LOG("%s %s has no %s", what_, fileName_, symbol);
    }
    return address;
}

bool LoadableModule::isLoaded() {
    std::lock_guard lock(lock_);
    return handle_ != nullptr;
}

QString LoadableModule::loadError() {
    std::lock_guard lock(lock_);
    return error_;
}
