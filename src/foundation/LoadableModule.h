// A shared module of the program's own that is mapped only the first time something needs it
// (the media module, the crypto module): looked for beside the running program, in the
// installation's private library folder and along the program's library search path, opened
// with dlopen, handed the host's services through its init function and never unloaded.
// Each module has one instance of this loader (MediaModule.h, CryptoModule.h hold theirs).
//
// Threads: any. The first caller of entry() loads the module on its own thread.
#pragma once

#include <QString>
#include <mutex>

// What the host hands a module after loading it: bump kModuleHostVersion when the layout changes.
inline constexpr int kModuleHostVersion = 1;
struct ModuleHost {
    int version = kModuleHostVersion;
    // One log entry, already formatted: the module's function and line and the message.
    void (*log)(int line, const char* function, const char* message) = nullptr;
};

class LoadableModule {
public:
    // `fileName`: the module's file ("libtv_media.so"); `initSymbol`: its exported
    // bool (*)(const ModuleHost*); `what`: how the log names it ("media module").
    LoadableModule(const char* fileName, const char* initSymbol, const char* what)
        : fileName_(fileName), initSymbol_(initSymbol), what_(what) {}
    LoadableModule(const LoadableModule&) = delete;
    LoadableModule& operator=(const LoadableModule&) = delete;

    // The address of the module's exported function `symbol`, loading the module on the first
    // call; null when the module cannot be loaded or lacks the symbol (logged once each).
    void* entry(const char* symbol);
    // True once the module has been loaded.
    bool isLoaded();
    // The load failure ("" while none happened), for the messages that report it.
    QString loadError();

private:
    void load();  // under lock_

    const char* fileName_;
    const char* initSymbol_;
    const char* what_;
    std::mutex lock_;
    bool tried_ = false;
    void* handle_ = nullptr;
    QString error_;
};
