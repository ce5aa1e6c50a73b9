// How phonesim's roles read their command line (the one helper all roles use, in-process): each
// option is applied in order, and the role stops on `--help` or on what it cannot take.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "phonesim/common/RoleProcess.h"

namespace {

constexpr char kUsage[] = "usage: phonesim test [--port N] [--flag]\n";
constexpr char kCommands[] = "commands: quit\n";

struct Parsed {
    std::optional<int> exit;
    int port = -1;
    bool flag = false;
    std::string out;
    std::string err;
};

Parsed parse(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    Parsed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.exit = phonesim::parseRoleOptions(int(words.size()), argv.data(),
                                        {
                                            {"--port", true,
                                             [&](const char* v) {
                                                 p.port = std::atoi(v);
                                                 return p.port >= 0 && p.port <= 65535;
                                             }},
                                            {"--flag", false, [&](const char*) { p.flag = true; }},
                                        },
                                        kUsage, kCommands);
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// What a refused command line prints: the one thing that was wrong, and where the options are.
std::string refused(const std::string& what) {
    return "phonesim test: " + what + "\nrun \"phonesim test --help\" for its options\n";
}

TEST(RoleOptions, AppliesWhatItTakesAndStopsOnHelpOrWhatItCannotTake) {
    const std::string usageAndCommands = std::string(kUsage) + kCommands;
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::optional<int> exit;
        int port;
        bool flag;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"no options", {"test"}, std::nullopt, -1, false, "", ""},
        {"a value and a flag", {"test", "--port", "7", "--flag"}, std::nullopt, 7, true, "", ""},
        {"a later value wins", {"test", "--port", "7", "--port", "8"}, std::nullopt, 8, false, "", ""},
        {"help stops before the rest", {"test", "--help", "--bogus"}, 0, -1, false, usageAndCommands, ""},
        {"help after an option", {"test", "--flag", "--help"}, 0, -1, true, usageAndCommands, ""},
        {"an option not listed",
         {"test", "--bogus"},
         2,
         -1,
         false,
         "",
         refused("unknown option \"--bogus\"")},
        {"a value where an option belongs", {"test", "7"}, 2, -1, false, "", refused("unknown option \"7\"")},
        {"a value missing at the end", {"test", "--port"}, 2, -1, false, "", refused("--port needs a value")},
        {"a value the option refuses",
         {"test", "--port", "70000", "--flag"},
         2,
         70000,
         false,
         "",
         refused("--port does not take \"70000\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.words);
        EXPECT_EQ(p.exit, c.exit);
        EXPECT_EQ(p.port, c.port);
        EXPECT_EQ(p.flag, c.flag);
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(p.err, c.err);
    }
}

}  // namespace
