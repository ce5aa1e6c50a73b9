// The single-instance lock: a second instance is told apart from a lock file that cannot be
// opened or locked, and neither lets the daemon run without the lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

}  // namespace
