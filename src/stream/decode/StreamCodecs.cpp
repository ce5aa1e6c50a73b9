#include "stream/decode/StreamCodecs.h"

#include "foundation/MediaModule.h"

StreamCodecs* StreamCodecs::get() {
    using Entry = StreamCodecs* (*)();
    auto entry = reinterpret_cast<Entry>(MediaModule::module().entry(kSymbol));
    return entry ? entry() : nullptr;
}
