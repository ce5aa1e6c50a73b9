#include "drivers/kit/UsbInterfaceService.h"

#include "drivers/kit/WorkLoop.h"

namespace kit {

UsbInterfaceService::UsbInterfaceService(std::shared_ptr<usb::UsbDeviceHandle> device,
                                         const usb::UsbDeviceInfo& info, uint8_t interfaceNumber,
                                         WorkLoop& loop)
    : Service("IOUSBInterface"),
      device_(std::move(device)),
      info_(info),
      number_(interfaceNumber),
      loop_(loop) {
    setProperty("locationID", int64_t(info.locationId));
    setProperty("idVendor", int64_t(info.descriptor.idVendor));
    setProperty("idProduct", int64_t(info.descriptor.idProduct));
    if (const auto* intf = info_.interfaceByNumber(number_)) {
        for (const auto& ep : intf->endpoints) {
            pipes_.push_back(std::make_unique<UsbPipe>(device_, ep, loop_));
        }
    }
}

UsbInterfaceService::~UsbInterfaceService() = default;

UsbPipe* UsbInterfaceService::findNextPipe(usb::UsbTransferType type, usb::UsbDirection direction) const {
    for (const auto& p : pipes_) {
        if (p->type() == type && p->direction() == direction) {
            return p.get();
        }
    }
    return nullptr;
}

IOReturn UsbInterfaceService::deviceRequest(const usb::UsbSetup& setup, std::vector<uint8_t>& data,
                                            uint32_t timeoutMs, uint32_t* transferred) {
    size_t actual = 0;
    const int st = device_->controlTransfer(setup, data, timeoutMs, &actual);
    if (transferred) {
        *transferred = uint32_t(actual);
    }
    return ioReturnFromUsb(st);
}

bool UsbInterfaceService::handleOpen(Service* client, uint32_t options, void* argument) {
    if (isOpen(nullptr)) {
        return isOpen(client);
    }
    const int st = device_->claimInterface(number_);
    lastOpenStatus_ = st;
    if (st != usb::kUsbOk) {
        return false;
    }
    return Service::handleOpen(client, options, argument);
}

void UsbInterfaceService::handleClose(Service* client, uint32_t options) {
    for (const auto& p : pipes_) {
        p->abort();
    }
    device_->releaseInterface(number_);
    Service::handleClose(client, options);
}

}  // namespace kit
