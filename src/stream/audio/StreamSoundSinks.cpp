#include "stream/audio/StreamSoundSinks.h"

#include "foundation/MediaModule.h"

StreamSoundSinks* StreamSoundSinks::get() {
    using Entry = StreamSoundSinks* (*)();
    auto entry = reinterpret_cast<Entry>(MediaModule::module().entry(kSymbol));
    return entry ? entry() : nullptr;
}
