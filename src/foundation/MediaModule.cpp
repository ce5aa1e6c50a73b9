#include "foundation/MediaModule.h"

namespace MediaModule {
namespace {

LoadableModule& module() {
    static LoadableModule m(kFileName, kInitSymbol, "media module");
    return m;
}

}  // namespace

void* entry(const char* symbol) {
    return module().entry(symbol);
}

bool isLoaded() {
    return module().isLoaded();
}

QString loadError() {
    return module().loadError();
}

}  // namespace MediaModule
