// The libusb-1.0 backend of UsbBus, for real phones: libusb's hot-plug and asynchronous
// transfers, one event thread that runs libusb's callbacks and a hot-plug worker that reads
// a new device's descriptors away from that thread.
#pragma once

#include <cstdint>
#include <map>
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

// Transfers in flight by id (the caller guards it). Ids come from a counter and are never
// reused, so a cancel that arrives after its transfer ended finds nothing, rather than a newer
// transfer that happens to live at the same address.
template <class T>
class UsbTransferTable {
public:
    uint64_t add(T* transfer) {
        const uint64_t id = next_++;
        items_.emplace(id, transfer);
        return id;
    }
    T* find(uint64_t id) const {
        const auto it = items_.find(id);
        return it == items_.end() ? nullptr : it->second;
    }
    void erase(uint64_t id) { items_.erase(id); }
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    uint64_t next_ = 1;
    std::map<uint64_t, T*> items_;
};

// libusb's status codes as ours.
int statusFromLibusbError(int libusbError);
int statusFromLibusbTransfer(int transferStatus);
// The port path as one number: bus number in the top byte, then one hub port per nibble.
uint32_t locationIdFromPorts(uint8_t busNumber, const uint8_t* ports, int count);

}  // namespace usb
