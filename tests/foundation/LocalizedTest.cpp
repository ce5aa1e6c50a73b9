// The application's one text look-up: which table answers, and what shows when none does.
// The test binary carries a small bundle of its own at ":/bundle" (tests/foundation/bundle).
#include "foundation/Localized.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalizedTest, KeyAloneFallsBackToTheKey) {
    EXPECT_EQ(localized(QStringLiteral("TEST_IN_DEFAULT")), QStringLiteral("from the default table"));
    EXPECT_EQ(localized(QStringLiteral("TEST_MISSING")), QStringLiteral("TEST_MISSING"));
    // Only the default table is asked.
    EXPECT_EQ(localized(QStringLiteral("TEST_IN_MENU")), QStringLiteral("TEST_IN_MENU"));
}

TEST(LocalizedTest, TableThenDefaultTableThenTheGivenFallback) {
    const struct {
        const char* key;
        const char* fallback;
        const char* table;
        const char* expected;
    } cases[] = {
        {"TEST_IN_MENU", "fallback", "Menu", "from the menu table"},
        {"TEST_IN_BOTH", "fallback", "Menu", "both: the menu table"},
        {"TEST_IN_DEFAULT", "fallback", "Menu", "from the default table"},
        {"TEST_IN_BOTH", "fallback", "", "both: the default table"},
        {"TEST_IN_BOTH", "fallback", "Localizable", "both: the default table"},
        {"TEST_IN_MENU", "fallback", "", "fallback"},
        {"TEST_MISSING", "fallback", "Menu", "fallback"},
        {"TEST_MISSING", "fallback", "NoSuchTable", "fallback"},
        // An empty fallback stays empty: some windows leave a missing text blank.
        {"TEST_MISSING", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " in '" + c.table + "'");
        EXPECT_EQ(localized(QString::fromLatin1(c.key), QString::fromLatin1(c.fallback),
                            QString::fromLatin1(c.table)),
                  QString::fromLatin1(c.expected));
    }
}

}  // namespace
