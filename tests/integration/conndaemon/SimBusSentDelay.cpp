// Built into the daemon's test build only (tl_conn_service2_simbus_delay), never into the daemon:
// TV_SIMBUS_TEST_SENT_DELAY_US (microseconds, at most 100 ms; off when unset or 0) holds every
// transfer submitted outside a completion handler this long between writing its frame and taking
// note that it was written, so that the bus's answer lands in that gap, as it may on a loaded
// machine.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/usb/SimUsbBus.h"

namespace {

std::chrono::microseconds gDelay{0};

void holdAfterSending() {
    std::this_thread::sleep_for(gDelay);
}

// Set while the program starts, before any bus does.
[[maybe_unused]] const bool gInstalled = [] {
    const char* v = std::getenv("TV_SIMBUS_TEST_SENT_DELAY_US");
    const long us = v ? std::strtol(v, nullptr, 10) : 0;
    gDelay = std::chrono::microseconds(std::clamp(us, 0L, 100000L));
    if (gDelay.count() > 0) {
        usb::setSimBusSentHook(&holdAfterSending);
    }
    return true;
}();

}  // namespace
