// tluddrv: runs the system's USB drivers in user space. It serves every phone that comes and goes
// on the USB bus (libusb, or the simulated bus at TV_USB_SIMBUS) until SIGINT or SIGTERM, and
// says on standard output what it serves.
//
// Installed, it runs as two units: `--composite` as root (a system unit), which selects each
// phone's configuration and tells it the driver version and the host identifier; `--mtp` as the
// user at the seat (a user unit), which serves the phone's MTP interface to that user's clients
// through a socket per phone in $XDG_RUNTIME_DIR/tluddrv. Without either it runs both drivers in
// one process (a demo, or a test on the simulated bus). The log options give every MTP driver its
// log level and type at start; a client may change them later (tlmtp log-level), under the same
// rule.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/host/DriverHost.h"

namespace {

int usage(FILE* to, const char* program) {
    std::fprintf(to,
                 "usage: %s [--composite | --mtp] [--log-level LEVEL] [--log-type TYPE]\n"
                 "  --composite        only the composite driver (configuration, driver version, host\n"
                 "                     identifier)\n"
                 "  --mtp              only the MTP driver, its clients' socket in $XDG_RUNTIME_DIR/tluddrv\n"
                 "  --log-level LEVEL  the MTP driver's log level: 1 to 6 for more lines, 7 adds the data\n"
                 "                     dumps (debug builds), 99 none; 2 (errors) by default; only root\n"
                 "                     raises it\n"
                 "  --log-type TYPE    2 marks the lines for the USB debug channel; 1 by default\n"
                 "(TV_USB_SIMBUS=PATH serves the simulated bus at PATH)\n",
                 program);
    return to == stdout ? 0 : 2;
}

bool number(const char* text, int64_t* out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (!*text || *end || errno != 0 || v < 0 || v > 0xFFFF) {
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using Drivers = drivers::DriverHost::Drivers;
    Drivers which = Drivers::Both;
    kit::PropertyTable driverProperties;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--composite") == 0 || std::strcmp(argv[i], "--mtp") == 0) {
            const Drivers chosen = argv[i][2] == 'c' ? Drivers::CompositeOnly : Drivers::MtpOnly;
            if (which != Drivers::Both && which != chosen) {
                return usage(stderr, argv[0]);
            }
            which = chosen;
            continue;
        }
        const char* key = std::strcmp(argv[i], "--log-level") == 0  ? "PXLogLevel"
                          : std::strcmp(argv[i], "--log-type") == 0 ? "PXLogType"
                                                                    : nullptr;
        int64_t value = 0;
        if (!key) {
            return usage(std::strcmp(argv[i], "--help") == 0 ? stdout : stderr, argv[0]);
        }
        if (i + 1 >= argc || !number(argv[i + 1], &value)) {
            return usage(stderr, argv[0]);
        }
        driverProperties[key] = value;
        ++i;
    }
    if (auto level = driverProperties.find("PXLogLevel");
        level != driverProperties.end() &&
        !mtp::com_torvane_driver_PXMTP::logLevelChangeAllowed(std::get<int64_t>(level->second), geteuid())) {
        std::fprintf(stderr, "%s: only root may raise the MTP driver's log level\n", argv[0]);
        return 2;
    }
    // Block the stop signals before any thread starts, so that only sigwait() below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    drivers::DriverHost host([](const std::string& line) {
        std::printf("tluddrv %s\n", line.c_str());
        std::fflush(stdout);
    });
    host.setDriverProperties(std::move(driverProperties));
    host.serveDrivers(which);
    // Clients of the MTP driver reach it through a socket per phone in the runtime folder.
    if (which != Drivers::CompositeOnly) {
        if (const std::string folder = drivers::userClientSocketFolder(); !folder.empty()) {
            host.serveUserClients(folder);
        } else if (which == Drivers::MtpOnly) {
            std::fprintf(stderr,
                         "tluddrv: no runtime folder for the clients' socket (XDG_RUNTIME_DIR is not set)\n");
            return 1;
        }
    }
    if (!host.start()) {
        return 1;
    }
    int sig = 0;
    sigwait(&stopSignals, &sig);
    host.stop();
    std::printf("tluddrv stopped\n");
    return 0;
}
