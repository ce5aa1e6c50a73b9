// A loaded module's log entries reach the host's log function whole, formatted, with their line
// and function, and only once a host of the module's version was handed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ModuleLog.h"

namespace {

struct Entry {
    int line;
    std::string function;
    std::string message;
};
std::vector<Entry> entries;

void hostLog(int line, const char* function, const char* message) {
    entries.push_back({line, function, message});
}

TEST(ModuleLog, EntriesReachAMatchingHostWholeAndNothingElseDoes) {
    entries.clear();
    ModuleLog log;
    log.print(1, "before", "no host yet %d", 1);
    ModuleHost other;
    other.version = kModuleHostVersion + 1;
    other.log = hostLog;
    EXPECT_FALSE(log.setHost(&other));
    EXPECT_FALSE(log.setHost(nullptr));
    log.print(2, "refused", "a host of another version %d", 2);
    EXPECT_TRUE(entries.empty());

    ModuleHost host;
    host.log = hostLog;
    ASSERT_TRUE(log.setHost(&host));
    const std::string longText(5000, 'x');
    log.print(40, "decode", "ret: %d, %s", -11, "again");
    log.print(41, "long", "%s|", longText.c_str());
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].line, 40);
    EXPECT_EQ(entries[0].function, "decode");
    EXPECT_EQ(entries[0].message, "ret: -11, again");
    EXPECT_EQ(entries[1].message, longText + "|");
}

}  // namespace
