#include "connectivity/WifiCiphers.h"

#include "foundation/CryptoModule.h"

WifiCiphers* WifiCiphers::get() {
    using Entry = WifiCiphers* (*)();
    auto entry = reinterpret_cast<Entry>(CryptoModule::module().entry(kSymbol));
    return entry ? entry() : nullptr;
}
