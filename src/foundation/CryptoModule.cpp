#include "foundation/CryptoModule.h"

LoadableModule& CryptoModule::module() {
    static LoadableModule m(kFileName, kInitSymbol, "crypto module");
    return m;
}
