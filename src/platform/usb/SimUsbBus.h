// The simulated backend of UsbBus: the host side of the bus that phonesim serves on a
// Unix-domain socket. One reader thread per bus takes the frames in and hands notifications
// and completions to the callers' executors.
#pragma once

#include <memory>
#include <string>

#include "platform/usb/UsbBus.h"

namespace usb {

class SimBusCore;

// Run after a transfer's frame is written and before its submitter takes note that it was, for
// transfers submitted outside a completion handler. The bus's answer may land in that gap, as it
// does on a loaded machine; a test build widens the gap with a hook of its own. The programs
// themselves set none. Set it before any bus starts.
using SimBusSentHook = void (*)();
void setSimBusSentHook(SimBusSentHook hook);

class SimUsbBus final : public UsbBus {
public:
    explicit SimUsbBus(std::string socketPath);
    ~SimUsbBus() override;

    int start(UsbBusDelegate* delegate, UsbExecutor executor) override;
    void stop() override;
    std::vector<UsbDeviceInfo> devices() const override;
    std::shared_ptr<UsbDeviceHandle> open(uint32_t deviceId, UsbExecutor completions, int* status) override;
    const char* backendName() const override { return "simulated"; }

private:
    std::string path_;
    std::shared_ptr<SimBusCore> core_;
};

}  // namespace usb
