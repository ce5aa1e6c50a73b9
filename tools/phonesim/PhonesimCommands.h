// The command table of the phonesim executable: one entry per protocol area that can be
// played from the command line (`phonesim <command> [arguments]`).
#pragma once

#include <span>
#include <string_view>

namespace phonesim {

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(int argc, char** argv);  // argv[0] is the command name
};

// Every command phonesim knows, in the order `phonesim --help` lists them.
std::span<const Command> commands();

}  // namespace phonesim
