// Keeps the posted arrival/removal calls away from a delegate once the bus has stopped.
// Posted work holds a shared reference to the gate; stop() closes it and waits for a call in
// progress (a recursive lock, so stop() from inside a delegate call does not wait for itself).
#pragma once

#include <mutex>

#include "platform/usb/UsbBus.h"

namespace usb {

class UsbDelegateGate {
public:
    explicit UsbDelegateGate(UsbBusDelegate* delegate) : delegate_(delegate) {}
    void close() {
        std::lock_guard lock(m_);
        delegate_ = nullptr;
    }
    void added(const UsbDeviceInfo& info) {
        std::lock_guard lock(m_);
        if (delegate_) {
            delegate_->usbDeviceAdded(info);
        }
    }
    void removed(const UsbDeviceInfo& info) {
        std::lock_guard lock(m_);
        if (delegate_) {
            delegate_->usbDeviceRemoved(info);
        }
    }

private:
    std::recursive_mutex m_;
    UsbBusDelegate* delegate_;
};

}  // namespace usb
