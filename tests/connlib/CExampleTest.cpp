// Runs the plain C example program against the fake daemon.
#include <sys/wait.h>
#include <unistd.h>

#include "ConnlibTestSupport.h"

TEST(ConnlibCExample, RunsAgainstTheDaemonUsingOnlyThePublicHeader) {
    FakeDaemon daemon;
    FakePhone phone;
    phone.suid = "c-phone";
    daemon.SetPhones({phone});
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("TV_CONN_PORT", std::to_string(daemon.port()).c_str(), 1);
        ::execl(TV_CONNLIB_C_EXAMPLE, TV_CONNLIB_C_EXAMPLE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(daemon.Count(CONN_STACK_MSG_DEVICESCAN), 1);
}
