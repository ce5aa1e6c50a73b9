// Runs the plain C example program against the fake daemon.
#include <sys/wait.h>
#include <unistd.h>

#include "ConnlibTestSupport.h"

namespace {

int RunExample(uint16_t port, const char* argument) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TV_CONN_PORT", std::to_string(port).c_str(), 1);
        ::execl(TV_CONNLIB_C_EXAMPLE, TV_CONNLIB_C_EXAMPLE, argument, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(ConnlibCExample, RunsAgainstTheDaemonUsingOnlyThePublicHeader) {
    FakeDaemon daemon;
    FakePhone phone;
    phone.suid = "c-phone";
    daemon.SetPhones({phone});
    EXPECT_EQ(RunExample(daemon.port(), nullptr), 0);
    EXPECT_EQ(daemon.Count(CONN_STACK_MSG_DEVICESCAN), 1);
    EXPECT_TRUE(daemon.WaitForConnectedClients(0));
}

// An application that exits without ConnlibCleanup: the library stops its
// threads at unload instead of ending the process abnormally.
TEST(ConnlibCExample, ExitWithoutCleanupEndsNormally) {
    FakeDaemon daemon;
    EXPECT_EQ(RunExample(daemon.port(), "--no-cleanup"), 0);
    EXPECT_TRUE(daemon.WaitForConnectedClients(0));
}
