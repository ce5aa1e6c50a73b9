// phonesim started in the background of an interactive shell (`phonesim mtp ... &`) shares the
// shell's terminal. A job that reads a terminal it does not own is stopped by the kernel, and a
// stopped phonesim serves no bus: the host programs then find no phone. Each case here runs the
// role as such a job on a pseudo-terminal, types a line while it is in the background, checks
// that its simulated USB bus still answers, then brings it forward and checks that it reads the
// line then.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

std::string phonesimPath() {
    ensureTestApp();
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath("../../tools/phonesim/phonesim")
        .toStdString();
}

// A shell's session on a pseudo-terminal: the session leader (standing for the shell, its job in
// the foreground) and the role, started in a process group of its own, in the background.
class BackgroundJob {
public:
    explicit BackgroundJob(std::vector<std::string> argv) {
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        int toLeader[2], fromLeader[2];
        if (::pipe(toLeader) != 0 || ::pipe(fromLeader) != 0)
            return;
        leader_ = ::fork();
        if (leader_ == 0) {
            ::close(master_);
            ::close(toLeader[1]);
            ::close(fromLeader[0]);
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            const pid_t job = ::fork();
            if (job == 0) {
                ::setpgid(0, 0);
                for (int fd = 0; fd < 3; ++fd)
                    ::dup2(slave, fd);
                ::close(slave);
                std::vector<char*> args;
                for (auto& a : argv)
                    args.push_back(a.data());
                args.push_back(nullptr);
                ::execv(args[0], args.data());
                ::_exit(127);
            }
            ::setpgid(job, job);
            (void)!::write(fromLeader[1], &job, sizeof job);
            // One byte from the test: the job is brought forward, as `fg` does.
            char go = 0;
            if (::read(toLeader[0], &go, 1) == 1) {
                ::tcsetpgrp(slave, job);
                ::kill(-job, SIGCONT);
            }
            int status = 0;
            ::waitpid(job, &status, 0);
            ::_exit(0);
        }
        ::close(slave);
        ::close(toLeader[0]);
        ::close(fromLeader[1]);
        toLeader_ = toLeader[1];
        if (::read(fromLeader[0], &job_, sizeof job_) != sizeof job_)
            job_ = -1;
        ::close(fromLeader[0]);
    }
    ~BackgroundJob() {
        if (job_ > 0) {
            ::kill(job_, SIGCONT);
            ::kill(job_, SIGTERM);
        }
        if (toLeader_ >= 0)
            ::close(toLeader_);
        if (leader_ > 0) {
            int status = 0;
            ::waitpid(leader_, &status, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }
    bool started() const { return job_ > 0; }
    // The job's state is "T": stopped (by SIGTTIN, here).
    bool stopped() const {
        std::string stat;
        if (FILE* f = std::fopen(("/proc/" + std::to_string(job_) + "/stat").c_str(), "r")) {
            char buf[512];
            stat.assign(buf, std::fread(buf, 1, sizeof buf, f));
            std::fclose(f);
        }
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    }
    void type(const std::string& line) { (void)!::write(master_, (line + "\n").data(), line.size() + 1); }
    void bringForward() {
        const char go = 1;
        (void)!::write(toLeader_, &go, 1);
    }
    // Waits until the terminal has shown `text` (the job's output and the terminal's echo).
    bool shows(const std::string& text) {
        return tvtest::waitFor([&] {
            pollfd p{master_, POLLIN, 0};
            while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                char chunk[4096];
                const ssize_t n = ::read(master_, chunk, sizeof chunk);
                if (n <= 0)
                    break;
                screen_.append(chunk, std::size_t(n));
            }
            return screen_.find(text) != std::string::npos;
        });
    }
    const std::string& screen() const { return screen_; }

private:
    int master_ = -1;
    int toLeader_ = -1;
    pid_t leader_ = -1;
    pid_t job_ = -1;
    std::string screen_;
};

// The simulated bus answers a HELLO with HELLO_DONE (after a DEVICE_ADDED per device).
bool busAnswers(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bool answered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // length 12, type 1 (HELLO), dev 0, tag 0, version 1
        const unsigned char hello[16] = {12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
        if (::write(fd, hello, sizeof hello) == ssize_t(sizeof hello)) {
            std::string got;
            answered = tvtest::waitFor([&] {
                pollfd p{fd, POLLIN, 0};
                char chunk[4096];
                while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                    const ssize_t n = ::read(fd, chunk, sizeof chunk);
                    if (n <= 0)
                        return false;
                    got.append(chunk, std::size_t(n));
                }
                // Walk the frames for a HELLO_DONE.
                for (std::size_t at = 0; at + 6 <= got.size();) {
                    std::uint32_t length = 0;
                    std::memcpy(&length, got.data() + at, 4);
                    if (got[at + 4] == 2 && got[at + 5] == 0)
                        return true;
                    at += 4 + length;
                }
                return false;
            });
        }
    }
    ::close(fd);
    return answered;
}

struct Role {
    const char* name;
    std::vector<std::string> arguments;  // after the socket path
    const char* ready;                   // its line once the bus is up
    const char* typed;                   // a command it answers
    const char* answer;
};

TEST(PhonesimInTheBackground, ARoleStartedWithAnAmpersandServesOnAndReadsOnceBroughtForward) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Role roles[] = {
        // Its own poll loop.
        {"mtp", {"--folder", dir.path().toStdString()}, "mtp ready", "normal", "ok normal"},
        // A loop of its own that blocks on each line.
        {"conn", {}, "ready", "help", "keepalive I MS"},
        // The whole phone, reading through the event loop.
        {"phone", {"--unplugged", "--no-sound"}, "ready", "status", "plugged=0"},
    };
    for (const Role& role : roles) {
        SCOPED_TRACE(role.name);
        const std::string bus = dir.filePath(QString::fromUtf8(role.name) + ".sock").toStdString();
        std::vector<std::string> argv{phonesimPath(), role.name, "--socket", bus};
        argv.insert(argv.end(), role.arguments.begin(), role.arguments.end());
        BackgroundJob job(argv);
        ASSERT_TRUE(job.started());
        // Typed at the shell's prompt as the job starts: waiting there when it first looks at
        // its input.
        job.type(role.typed);
        ASSERT_TRUE(job.shows(role.ready)) << job.screen();
        EXPECT_TRUE(busAnswers(bus)) << "the bus is served while the job is in the background\n"
                                     << job.screen();
        EXPECT_FALSE(job.stopped()) << "stopped for reading the shell's terminal";
        job.bringForward();
        EXPECT_TRUE(job.shows(role.answer)) << "brought forward, it reads the line\n" << job.screen();
    }
}

}  // namespace
