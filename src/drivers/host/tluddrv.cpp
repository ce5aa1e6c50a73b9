// tluddrv: runs the system's USB drivers in user space. It serves the MTP interface of every
// phone that comes and goes on the USB bus (libusb, or the simulated bus at TV_USB_SIMBUS) until
// SIGINT or SIGTERM, and says on standard output what it serves. The MTP driver's clients
// connect to its socket in $XDG_RUNTIME_DIR/tluddrv (/run/tluddrv for a system service).
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "drivers/host/DriverHost.h"

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n(TV_USB_SIMBUS=PATH serves the simulated bus at PATH)\n", argv[0]);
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
    // Clients of the MTP driver reach it through a socket per phone in the runtime folder.
    if (const std::string folder = drivers::userClientSocketFolder(); !folder.empty()) {
        host.serveUserClients(folder);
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
