#include "transfer/FileShareServers.h"

#include "foundation/MediaModule.h"

FileShareServers* FileShareServers::get() {
    using Entry = FileShareServers* (*)();
    auto entry = reinterpret_cast<Entry>(MediaModule::module().entry(kSymbol));
    return entry ? entry() : nullptr;
}
