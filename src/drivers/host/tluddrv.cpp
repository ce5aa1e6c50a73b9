// tluddrv: runs the system's USB drivers in user space. It serves every phone that comes and goes
// on the USB bus (libusb, or the simulated bus at TV_USB_SIMBUS) until SIGINT or SIGTERM, and
// says on standard output what it serves.
//
// Installed, it runs as two units: `--composite` as root (a system unit), which selects each
// phone's configuration and tells it the driver version and the host identifier; `--mtp` as the
// user at the seat (a user unit), which serves the phone's MTP interface to that user's clients
// through a socket per phone in $XDG_RUNTIME_DIR/tluddrv. Without either it runs both drivers in
// one process (a demo, or a test on the simulated bus).
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "drivers/host/DriverHost.h"

int main(int argc, char** argv) {
    using Drivers = drivers::DriverHost::Drivers;
    Drivers which = Drivers::Both;
    if (argc == 2 && std::strcmp(argv[1], "--composite") == 0) {
        which = Drivers::CompositeOnly;
    } else if (argc == 2 && std::strcmp(argv[1], "--mtp") == 0) {
        which = Drivers::MtpOnly;
    } else if (argc > 1) {
        std::fprintf(
            stderr,
            "usage: %s [--composite | --mtp]\n"
            "  --composite  only the composite driver (configuration, driver version, host identifier)\n"
            "  --mtp        only the MTP driver, its clients' socket in $XDG_RUNTIME_DIR/tluddrv\n"
            "(TV_USB_SIMBUS=PATH serves the simulated bus at PATH)\n",
            argv[0]);
        return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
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
