// The process shell of tl_conn_service2: command line, single-instance lock, signals, and the
// run from start-up to the orderly end.
#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "conndaemon/connsvc_global.h"

namespace {

// Signals leave the signal context through this pipe; an ordinary thread acts on them.
int g_SignalPipe[2] = {-1, -1};
int g_LockFd = -1;

extern "C" void onSignal(int signal) {
    const int saved = errno;
    const unsigned char s = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = write(g_SignalPipe[1], &s, 1);
    errno = saved;
}

void signalThread() {
    for (;;) {
        unsigned char s = 0;
        const ssize_t n = read(g_SignalPipe[0], &s, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || s == 0)
            return;  // 0: the process is ending
        child_handler(s);
    }
}

}  // namespace

void child_handler(int signal) {
    switch (signal) {
        case SIGTERM:
            CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_NOTICE, "SIGTERM");
            Connsvc_SayGoodbye();
            break;
        case SIGUSR1:
            _exit(0);
        case SIGALRM:
        case SIGCHLD:
            _exit(1);
        default:
            break;
    }
}

int ProcessArgument(const std::vector<std::string>& arguments) {
    if (arguments.size() >= 2 && arguments[1] == "-version") {
        const std::string& path = arguments[0];
        const auto slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::printf("%s version : %s\n", name.c_str(), kConnsvcFileVersion);
        return 0;
    }
    // An option of the list ends well, as with any command-line tool; anything else is named, so
    // that a mistyped option is not taken for a daemon that failed.
    const bool listed = arguments.size() >= 2 && (arguments[1] == "--help" || arguments[1] == "--process");
    if (!listed && arguments.size() >= 2) {
        std::fprintf(stderr, "tl_conn_service2: unknown option \"%s\"\n", arguments[1].c_str());
    }
    std::printf("[option]-------------------\n");
    std::printf("    -version  : Check daemon version\n");
    std::printf("    --process : Run as process.\n");
    std::printf("    --help    : Show this help.\n");
    return listed ? 0 : 2;
}

int check_duplication(const char* path, std::string* failure) {
    // Not through a symbolic link, and not writable by others: the file only carries the lock.
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno;
        *failure = std::string("cannot open the lock file ") + path + ": " +
                   (err == ELOOP ? "it is a symbolic link" : std::strerror(err)) +
                   " (another user's daemon may hold it; TV_CONN_LOCKFILE names another)";
        return -2;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
            return -1;
        *failure = std::string("cannot lock the lock file ") + path + ": " + std::strerror(err);
        return -2;
    }
    g_LockFd = fd;  // held until the process ends
    return 0;
}

std::string Connsvc_LockFilePath(std::string* failure) {
    if (const char* path = std::getenv(kConnsvcLockFileEnv); path && *path)
        return path;
    const char* runtime = std::getenv(kConnsvcRuntimeDirEnv);
    if (!runtime || runtime[0] != '/') {
        *failure = std::string(kConnsvcRuntimeDirEnv) +
                   " names no folder: the lock file lies in the user's runtime folder (run the daemon "
                   "as the user's service, or name the lock file with " +
                   kConnsvcLockFileEnv + ")";
        return {};
    }
    return std::string(runtime) + "/" + kConnsvcLockFileName;
}

int Connsvc_Main(int argc, char** argv) {
    const char* perror = std::getenv("TV_CONN_LOG_STDERR");
    const bool toStderr = (perror && std::strcmp(perror, "1") == 0) || isatty(STDERR_FILENO);
    openlog("tl_conn_service2", LOG_PID | (toStderr ? LOG_PERROR : 0), LOG_LOCAL5);
    syslog(LOG_INFO, "starting");
    if (argc > 1) {
        std::vector<std::string> arguments(argv, argv + argc);
        const int status = ProcessArgument(arguments);
        std::fflush(stdout);
        return status;
    }
    std::string failure;
    const std::string lockFile = Connsvc_LockFilePath(&failure);
    if (lockFile.empty()) {
        std::fprintf(stderr, "tl_conn_service2: %s\n", failure.c_str());
        syslog(LOG_ERR, "%s", failure.c_str());
        return 1;
    }
    const char* lockPath = lockFile.c_str();
    const int lock = check_duplication(lockPath, &failure);
    if (lock == -1) {
        std::printf("Another (daemon) service already running...\n");
        std::fflush(stdout);
        std::fprintf(stderr, "tl_conn_service2: another instance is running (it holds %s)\n", lockPath);
        syslog(LOG_ERR, "another instance is running (it holds %s)", lockPath);
        return -2;
    }
    if (lock != 0) {
        std::fprintf(stderr, "tl_conn_service2: %s\n", failure.c_str());
        syslog(LOG_ERR, "%s", failure.c_str());
        return 1;
    }
    if (pipe2(g_SignalPipe, O_CLOEXEC) != 0) {
        std::printf("Connsvc Startup failure. status : %ld\n", CONN_ERROR_NO_MEMORY);
        return 1;
    }
    std::thread signals(signalThread);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGCHLD, SIGUSR1, SIGALRM})
        sigaction(s, &sa, nullptr);
    Global.bRegisterNotification = true;
    int exitStatus = 0;
    const long st = Connsvc_Startup();
    if (st < 0) {
        CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_ERROR, "Connsvc_Startup fail. Status : %ld", st);
        std::printf("Connsvc Startup failure. status : %ld\n", st);
        std::fflush(stdout);
        std::fprintf(stderr, "tl_conn_service2: %s\n",
                     Global.StartupFailure.empty() ? "start-up failed; the system log has the details"
                                                   : Global.StartupFailure.c_str());
        exitStatus = 1;  // a failed start must look failed to the service manager
    } else {
        CSLOG(CONNSVC_AREA_GENERAL, DBG_LEVEL_NOTICE, "Connsvc_Startup Success.");
        Connsvc_WaitGoodbye();
        Connsvc_Cleanup();
        syslog(LOG_NOTICE, "terminated");
    }
    const unsigned char end = 0;
    [[maybe_unused]] const ssize_t n = write(g_SignalPipe[1], &end, 1);
    signals.join();
    closelog();
    return exitStatus;
}
