// Registration is an explicit list: objects that register themselves at load time would be
// dropped by the linker from the static library.
#include "PhonesimCommands.h"

#include <array>

namespace phonesim {

// Each protocol area declares its entry point here and adds one line to the table.

std::span<const Command> commands() {
    static const std::array<Command, 0> table{};
    return table;
}

}  // namespace phonesim
