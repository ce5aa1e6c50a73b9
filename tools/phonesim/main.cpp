// phonesim: plays the phone's side of the system's protocols for tests and demos.
#include <cstdio>
#include <cstring>

#include "phonesim/PhonesimCommands.h"

static void printUsage() {
    std::fprintf(stderr, "usage: phonesim <command> [arguments]\ncommands:\n");
    for (const auto& c : phonesim::commands()) {
        std::fprintf(stderr, "  %.*s %.*s\n", int(c.name.size()), c.name.data(), int(c.usage.size()),
                     c.usage.data());
    }
}

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        printUsage();
        return argc < 2 ? 2 : 0;
    }
    for (const auto& c : phonesim::commands()) {
        if (c.name == argv[1]) {
            return c.run(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "phonesim: unknown command \"%s\"\n", argv[1]);
    printUsage();
    return 2;
}
