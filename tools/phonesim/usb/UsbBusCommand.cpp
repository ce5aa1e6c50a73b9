// `phonesim usb-bus --socket PATH [--devices N]`: serves the simulated USB bus with N phones
// (default 1) until SIGINT or SIGTERM. Until a phone role is plugged on, each phone's CONN
// interface writes back what it receives, so that the bus can be exercised end to end.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimUsbBusServer.h"

namespace phonesim {

int runUsbBus(int argc, char** argv) {
    std::string socketPath;
    long devices = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--socket") == 0 && i + 1 < argc) {
            socketPath = argv[++i];
        } else if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc) {
            char* end = nullptr;
            devices = std::strtol(argv[++i], &end, 10);
            if (!end || *end || devices < 0 || devices > 255) {
                std::fprintf(stderr, "phonesim usb-bus: --devices takes a number from 0 to 255\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: phonesim usb-bus --socket PATH [--devices N]\n");
            return 2;
        }
    }
    if (socketPath.empty()) {
        std::fprintf(stderr, "usage: phonesim usb-bus --socket PATH [--devices N]\n");
        return 2;
    }
    // Block the stop signals before any thread starts, so that only sigwait() below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimUsbBusServer server;
    if (!server.start(socketPath)) {
        return 1;
    }
    std::vector<std::shared_ptr<SimUsbDevice>> phones;
    for (long i = 0; i < devices; ++i) {
        auto phone = std::make_shared<SimUsbDevice>(phoneUsbIdentity(unsigned(i)));
        phone->addFunction(std::make_shared<SimUsbEchoFunction>(kConnOutEndpoint, kConnInEndpoint));
        server.addDevice(phone);
        phones.push_back(phone);
    }
    std::printf("usb-bus ready %s devices %ld\n", socketPath.c_str(), devices);
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    return 0;
}

}  // namespace phonesim
