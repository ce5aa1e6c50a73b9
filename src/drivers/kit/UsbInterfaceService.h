// The provider of an interface driver: one interface of an opened USB device, with its pipes.
// One client at a time may open it; opening claims the interface on the device, so another
// program that holds it makes the open fail, and lastOpenStatus() says why.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drivers/kit/Service.h"
#include "drivers/kit/UsbPipe.h"
#include "platform/usb/UsbBus.h"

namespace kit {

class WorkLoop;

class UsbInterfaceService : public Service {
public:
    // `loop` carries the completions of the pipes' transfers; it outlives the interface.
    UsbInterfaceService(std::shared_ptr<usb::UsbDeviceHandle> device, const usb::UsbDeviceInfo& info,
                        uint8_t interfaceNumber, WorkLoop& loop);
    ~UsbInterfaceService() override;

    const usb::UsbDeviceInfo& deviceInfo() const { return info_; }
    uint8_t interfaceNumber() const { return number_; }
    const std::shared_ptr<usb::UsbDeviceHandle>& device() const { return device_; }
    WorkLoop& workLoop() const { return loop_; }

    // The first pipe of this transfer type and direction, or null. Valid while the interface is.
    UsbPipe* findNextPipe(usb::UsbTransferType type, usb::UsbDirection direction) const;

    // A control request to the device (the interface's owner).
    IOReturn deviceRequest(const usb::UsbSetup& setup, std::vector<uint8_t>& data, uint32_t timeoutMs,
                           uint32_t* transferred = nullptr);

    // The USB status of the last failed claim (usb::kUsbOk when none failed).
    int lastOpenStatus() const { return lastOpenStatus_; }

protected:
    bool handleOpen(Service* client, uint32_t options, void* argument) override;
    void handleClose(Service* client, uint32_t options) override;

private:
    std::shared_ptr<usb::UsbDeviceHandle> device_;
    usb::UsbDeviceInfo info_;
    uint8_t number_;
    WorkLoop& loop_;
    std::vector<std::unique_ptr<UsbPipe>> pipes_;
    int lastOpenStatus_ = 0;
};

}  // namespace kit
