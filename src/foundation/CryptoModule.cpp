#include "foundation/CryptoModule.h"

namespace CryptoModule {
namespace {

LoadableModule& module() {
    static LoadableModule m(kFileName, kInitSymbol, "crypto module");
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

}  // namespace CryptoModule
