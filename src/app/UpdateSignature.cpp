#include "app/UpdateSignature.h"

#include "foundation/CryptoModule.h"

UpdateSignature* UpdateSignature::get() {
    using Entry = UpdateSignature* (*)();
    auto entry = reinterpret_cast<Entry>(CryptoModule::module().entry(kSymbol));
    return entry ? entry() : nullptr;
}
