// The libusb-1.0 backend of UsbBus, for real phones: libusb's hot-plug and asynchronous
// transfers, one event thread that runs libusb's callbacks and a hot-plug worker that reads
// a new device's descriptors away from that thread.
#pragma once

#include <memory>

#include "platform/usb/UsbBus.h"

namespace usb {

class LibusbCore;

class LibusbBus final : public UsbBus {
public:
    LibusbBus();
    ~LibusbBus() override;

    int start(UsbBusDelegate* delegate, UsbExecutor executor) override;
    // Open handles keep libusb's event thread until they are closed.
    void stop() override;
    std::vector<UsbDeviceInfo> devices() const override;
    std::shared_ptr<UsbDeviceHandle> open(uint32_t deviceId, UsbExecutor completions, int* status) override;
    const char* backendName() const override { return "libusb"; }

private:
    std::shared_ptr<LibusbCore> core_;
};

// libusb's status codes as ours.
int statusFromLibusbError(int libusbError);
int statusFromLibusbTransfer(int transferStatus);
// The port path as one number: bus number in the top byte, then one hub port per nibble.
uint32_t locationIdFromPorts(uint8_t busNumber, const uint8_t* ports, int count);

}  // namespace usb
