#include "mainchannel/MCCryptoEngine.h"

#include "foundation/CryptoModule.h"

MCCryptoEngine* MCCryptoEngine::get() {
    using Entry = MCCryptoEngine* (*)();
    auto entry = reinterpret_cast<Entry>(CryptoModule::module().entry(kSymbol));
    return entry ? entry() : nullptr;
}
