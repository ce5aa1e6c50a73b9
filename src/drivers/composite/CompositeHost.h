// The driver host's side of the composite driver: one `TorvaneComposite` per phone device, started
// when the phone arrives, and let go when it leaves.
//
// A phone that leaves and comes back at the same port moments later, with the same identity, was
// re-enumerated (a port reset, or its own announcement of a new configuration): its driver is
// then started in the reset form, which only selects the configuration chosen before. The window
// is far shorter than a person takes to pull a cable and plug it in again, so a phone plugged in
// anew is always told the driver version and the host identifier again.
//
// Threads: every function runs on the driver host's worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "drivers/composite/HostIdentifier.h"
#include "drivers/composite/TorvaneComposite.h"
#include "drivers/kit/WorkLoop.h"
#include "platform/usb/UsbBus.h"

namespace composite {

inline constexpr auto kReenumerationWindow = std::chrono::seconds(5);

class CompositeHost {
public:
    using Report = std::function<void(const std::string& line)>;

    CompositeHost(Report report, HostIdentifierStore hostIdentifier);
    CompositeHost(const CompositeHost&) = delete;
    CompositeHost& operator=(const CompositeHost&) = delete;
    ~CompositeHost();

    // True when the device is a phone whose whole device this driver takes.
    static bool matches(const usb::UsbDeviceInfo& info);

    // False when the driver selected another configuration than the one `info` describes: the
    // device then comes back with a new arrival, and this one is out of date.
    bool deviceAdded(usb::UsbBus& bus, const usb::UsbDeviceInfo& info);
    void deviceRemoved(const usb::UsbDeviceInfo& info);
    // Lets go of every phone.
    void stopAll();

    size_t servedCount() const { return served_.size(); }

private:
    struct Served {
        std::unique_ptr<kit::WorkLoop> loop;
        std::shared_ptr<usb::UsbDeviceHandle> handle;
        std::shared_ptr<CompositeDevice> device;
        std::shared_ptr<TorvaneComposite> driver;
        usb::UsbDeviceInfo info;
    };
    struct Left {
        usb::UsbDeviceDescriptor descriptor;
        uint8_t configValue = 0;
        std::chrono::steady_clock::time_point when;
    };
    void release(Served& s);

    Report report_;
    HostIdentifierStore hostIdentifier_;
    std::map<uint32_t, Served> served_;  // by device id
    std::map<uint32_t, Left> left_;      // by location id
};

}  // namespace composite
