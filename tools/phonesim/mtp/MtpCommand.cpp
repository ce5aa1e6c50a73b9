// `phonesim mtp --socket PATH [--folder DIR]`: serves the simulated USB bus with one phone whose
// MTP interface answers from DIR, until SIGINT or SIGTERM. Lines on
// standard input change its behaviour for the next operation:
//   stall | short | null-packet | response | silent | malformed | part | stop | other | zlp |
//   extra-zlp | extra-null | normal
//   event CODE [P1 [P2 [P3]]]     (hexadecimal code, decimal parameters)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "phonesim/common/RoleProcess.h"
#include "phonesim/mtp/SimMtpResponder.h"
#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimUsbBusServer.h"

namespace phonesim {

namespace {

const char* kUsage = "usage: phonesim mtp --socket PATH [--folder DIR]\n";

bool applyLine(SimMtpResponder& mtp, const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    using F = SimMtpResponder::Fault;
    static const std::pair<const char*, F> faults[] = {
        {"stall", F::StallIn},
        {"short", F::ShortPacket},
        {"null-packet", F::NullPacket},
        {"response", F::ResponseInsteadOfData},
        {"silent", F::Silent},
        {"malformed", F::Malformed},
        {"part", F::PartThenResponse},
        {"stop", F::PartThenSilence},
        {"other", F::OtherTransaction},
        {"zlp", F::ZeroLengthPacket},
        {"extra-zlp", F::ExtraZeroLength},
        {"extra-null", F::ExtraNullPacket},
        {"normal", F::None},
    };
    for (const auto& [name, fault] : faults) {
        if (word == name) {
            mtp.setFault(fault);
            return true;
        }
    }
    if (word == "event") {
        std::string code;
        in >> code;
        std::vector<uint32_t> params;
        for (uint32_t p; params.size() < 3 && in >> p;) {
            params.push_back(p);
        }
        char* end = nullptr;
        const unsigned long value = std::strtoul(code.c_str(), &end, 16);
        return !code.empty() && end && *end == 0 && value <= 0xFFFF && mtp.sendEvent(uint16_t(value), params);
    }
    return word.empty();
}

}  // namespace

int runMtp(int argc, char** argv) {
    std::string socketPath;
    std::string folder;
    if (const auto exit = parseRoleOptions(argc, argv,
                                           {
                                               {"--socket", true, [&](const char* v) { socketPath = v; }},
                                               {"--folder", true, [&](const char* v) { folder = v; }},
                                           },
                                           kUsage)) {
        return *exit;
    }
    if (socketPath.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const sigset_t stopSignals = blockStopSignals();

    SimUsbBusServer server;
    if (!server.start(socketPath)) {
        return 1;
    }
    auto mtp = std::make_shared<SimMtpResponder>(folder);
    auto phone = std::make_shared<SimUsbDevice>(phoneUsbIdentity(0));
    phone->addFunction(mtp);
    server.addDevice(phone);
    std::printf("mtp ready %s\n", socketPath.c_str());
    std::fflush(stdout);

    // One loop waits for a line or a stop signal. In the background (started with `&`) the
    // terminal is left to the shell, and the loop looks twice a second whether it was brought
    // forward.
    keepRunningInTheBackground();
    const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    std::string buffered;
    bool stdinOpen = true;
    for (bool running = sigFd >= 0; running;) {
        const bool readStdin = stdinOpen && ownsTerminalInput(STDIN_FILENO);
        pollfd fds[2] = {{readStdin ? STDIN_FILENO : -1, POLLIN, 0}, {sigFd, POLLIN, 0}};
        if (poll(fds, 2, stdinOpen && !readStdin ? 500 : -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents) {
            break;
        }
        if (fds[0].revents) {
            char chunk[512];
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && (errno == EIO || errno == EINTR || errno == EAGAIN)) {
                continue;  // sent to the background between the look and the read
            }
            if (n <= 0) {
                stdinOpen = false;  // no more commands; serve on until stopped
                continue;
            }
            buffered.append(chunk, size_t(n));
            for (size_t nl; (nl = buffered.find('\n')) != std::string::npos;) {
                const std::string line = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                // The line as typed, escaped: an answer never drives the terminal it is shown on.
                const QByteArray shown = shownLine(QByteArrayView(line.data(), qsizetype(line.size())));
                std::printf("%s %s\n", applyLine(*mtp, line) ? "ok" : "error", shown.constData());
                std::fflush(stdout);
            }
        }
    }
    if (sigFd >= 0) {
        close(sigFd);
    }
    server.stop();
    return 0;
}

}  // namespace phonesim
