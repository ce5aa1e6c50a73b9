// The single-instance lock: a second instance is told apart from a lock file that cannot be
// opened or locked, and neither lets the daemon run without the lock. The lock file's place: the
// user's runtime folder, or the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "conndaemon/connsvc_global.h"

namespace {

struct LockCase {
    const char* name;
    int expected;
    const char* says;  // in the failure text; "" when there is none
};

TEST(ConnsvcLock, HeldOrUnusableLockFilesStopTheStart) {
    char dirTemplate[] = "/tmp/tv-connsvc-lock-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    // What each case's path is made into before the check.
    const std::string held = dir + "/held.pid";
    const std::string folder = dir + "/folder.pid";
    const std::string link = dir + "/link.pid";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir + "/victim").c_str(), link.c_str()), 0);
    const struct {
        LockCase c;
        std::string path;
    } cases[] = {
        {{"FreeFileIsTaken", 0, ""}, held},
        {{"SecondTakerSeesAnotherInstance", -1, ""}, held},
        {{"FolderCannotBeOpened", -2, "cannot open the lock file"}, folder},
        {{"SymbolicLinkIsNotFollowed", -2, "it is a symbolic link"}, link},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.c.name);
        std::string failure;
        EXPECT_EQ(check_duplication(k.path.c_str(), &failure), k.c.expected);
        if (*k.c.says) {
            EXPECT_NE(failure.find(k.c.says), std::string::npos) << failure;
            EXPECT_NE(failure.find(k.path), std::string::npos) << "names the file: " << failure;
        }
    }
    struct stat st {};
    EXPECT_NE(lstat((dir + "/victim").c_str(), &st), 0) << "the link's target was created";
    std::system(("rm -rf " + dir).c_str());
}

// Sets or removes an environment variable for one scope, and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ConnsvcLock, LockFileLiesInTheRuntimeFolderUnlessTheTestNamesOne) {
    const struct {
        const char* name;
        const char* lockEnv;     // TV_CONN_LOCKFILE, nullptr: unset
        const char* runtimeDir;  // XDG_RUNTIME_DIR, nullptr: unset
        const char* expected;    // "" when the start must fail
    } cases[] = {
        {"RuntimeFolder", nullptr, "/run/user/1000", "/run/user/1000/tl_conn_service2.pid"},
        {"EmptyOverrideIsNoOverride", "", "/run/user/1000", "/run/user/1000/tl_conn_service2.pid"},
        {"TestsName", "/tmp/t/lock.pid", "/run/user/1000", "/tmp/t/lock.pid"},
        {"TestsNameWithoutRuntimeFolder", "/tmp/t/lock.pid", nullptr, "/tmp/t/lock.pid"},
        {"NoRuntimeFolder", nullptr, nullptr, ""},
        {"EmptyRuntimeFolder", nullptr, "", ""},
        {"RelativeRuntimeFolder", nullptr, "run/user/1000", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScopedEnv lock(kConnsvcLockFileEnv, k.lockEnv);
        ScopedEnv runtime(kConnsvcRuntimeDirEnv, k.runtimeDir);
        std::string failure;
        EXPECT_EQ(Connsvc_LockFilePath(&failure), k.expected);
        if (!*k.expected) {
            EXPECT_NE(failure.find("XDG_RUNTIME_DIR"), std::string::npos) << failure;
            EXPECT_NE(failure.find("TV_CONN_LOCKFILE"), std::string::npos) << failure;
        } else {
            EXPECT_TRUE(failure.empty()) << failure;
        }
    }
}

}  // namespace
