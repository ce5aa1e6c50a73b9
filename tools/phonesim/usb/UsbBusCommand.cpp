// `phonesim usb-bus --socket PATH [--devices N]`: serves the simulated USB bus with N phones
// (default 1) until SIGINT or SIGTERM. Until a phone role is plugged on, each phone's CONN
// interface writes back what it receives, so that the bus can be exercised end to end.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "phonesim/common/RoleProcess.h"
#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimUsbBusServer.h"

namespace phonesim {

namespace {

const char kUsage[] =
    "usage: phonesim usb-bus --socket PATH [--devices N]\n"
    "--devices takes a number from 0 to 255 (default 1).\n";

}  // namespace

int runUsbBus(int argc, char** argv) {
    std::string socketPath;
    long devices = 1;
    if (const auto exit = parseRoleOptions(argc, argv,
                                           {
                                               {"--socket", true, [&](const char* v) { socketPath = v; }},
                                               {"--devices", true,
                                                [&](const char* v) {
                                                    char* end = nullptr;
                                                    devices = std::strtol(v, &end, 10);
                                                    return end != v && !*end && devices >= 0 &&
                                                           devices <= 255;
                                                }},
                                           },
                                           kUsage)) {
        return *exit;
    }
    if (socketPath.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Block the stop signals before any thread starts, so that only sigwait() below sees them.
    const sigset_t stopSignals = blockStopSignals();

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
