#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

// Sets an environment variable for the life of one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

struct PathCase {
    const char* variable;
    QString (*get)();
    QString fallbackUnderHome;  // empty: fallback is not under home
};

TEST(Paths, EnvironmentOverridesAndRelativeValuesAreIgnored) {
    const PathCase cases[] = {
        {"XDG_DATA_HOME", &Paths::dataHome, "/.local/share"},
        {"XDG_CONFIG_HOME", &Paths::configHome, "/.config"},
        {"XDG_DOWNLOAD_DIR", &Paths::downloadsDir, "/Downloads"},
        {"TV_SYSTEM_DIR", &Paths::systemDir, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        {
            ScopedEnv env(c.variable, "/tmp/tv-paths-test");
            EXPECT_EQ(c.get(), "/tmp/tv-paths-test");
        }
        {
            ScopedEnv env(c.variable, "relative/dir");
            const QString fallback = c.get();
            EXPECT_TRUE(QDir::isAbsolutePath(fallback));
            if (!c.fallbackUnderHome.isEmpty()) {
                EXPECT_EQ(fallback, QDir::homePath() + c.fallbackUnderHome);
            } else {
                EXPECT_EQ(fallback, "/var/lib/torvane");
            }
        }
    }
}

TEST(Paths, ApplicationFoldersHangOffTheirBases) {
    ScopedEnv data("XDG_DATA_HOME", "/tmp/d");
    ScopedEnv config("XDG_CONFIG_HOME", "/tmp/c");
    EXPECT_EQ(Paths::appDataDir("TorvaneVyn"), "/tmp/d/TorvaneVyn");
    EXPECT_EQ(Paths::preferencesDir(), "/tmp/c/TorvaneVyn");
}

}  // namespace
