// The backend-independent parts of UsbBus: the submit forms, the synchronous transfers and the
// choice of backend.
#include "platform/usb/UsbBus.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace usb {

int UsbDeviceHandle::submitBulk(uint8_t endpoint, std::vector<uint8_t> buffer, UsbTransferCallback callback,
                                uint64_t* transferId) {
    Request r;
    r.kind = Kind::Bulk;
    r.endpoint = endpoint;
    r.buffer = std::move(buffer);
    r.callback = std::move(callback);
    return submit(std::move(r), transferId);
}

int UsbDeviceHandle::submitInterrupt(uint8_t endpoint, std::vector<uint8_t> buffer,
                                     UsbTransferCallback callback, uint64_t* transferId) {
    Request r;
    r.kind = Kind::Interrupt;
    r.endpoint = endpoint;
    r.buffer = std::move(buffer);
    r.callback = std::move(callback);
    return submit(std::move(r), transferId);
}

int UsbDeviceHandle::submitControl(const UsbSetup& setup, std::vector<uint8_t> buffer,
                                   UsbTransferCallback callback, uint64_t* transferId) {
    Request r;
    r.kind = Kind::Control;
    r.setup = setup;
    if (setup.isIn()) {
        buffer.resize(setup.wLength);
    } else if (buffer.size() != setup.wLength) {
        return kUsbOther;
    }
    r.buffer = std::move(buffer);
    r.callback = std::move(callback);
    return submit(std::move(r), transferId);
}

int UsbDeviceHandle::transferSync(Request&& request, std::vector<uint8_t>& buffer, unsigned timeoutMs,
                                  size_t* actual) {
    // The state outlives this call: after a time-out the completion may still come.
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        UsbTransferResult result;
    };
    auto w = std::make_shared<Waiter>();
    request.direct = true;
    request.buffer = std::move(buffer);
    request.callback = [w](UsbTransferResult&& r) {
        std::lock_guard lock(w->m);
        w->result = std::move(r);
        w->done = true;
        w->cv.notify_all();
    };
    uint64_t id = 0;
    if (int st = submit(std::move(request), &id); st != kUsbOk) {
        return st;
    }
    std::unique_lock lock(w->m);
    bool timedOut = false;
    if (!w->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return w->done; })) {
        timedOut = true;
        lock.unlock();
        cancel(id);
        lock.lock();
        // A cancel completes promptly on both backends; the bound only guards a lost peer.
        w->cv.wait_for(lock, std::chrono::seconds(2), [&] { return w->done; });
        if (!w->done) {
            return kUsbTimeout;
        }
    }
    buffer = std::move(w->result.buffer);
    if (actual) {
        *actual = w->result.actualLength;
    }
    if (timedOut && w->result.status == kUsbCancelled) {
        return kUsbTimeout;
    }
    return w->result.status;
}

int UsbDeviceHandle::controlTransfer(const UsbSetup& setup, std::vector<uint8_t>& buffer, unsigned timeoutMs,
                                     size_t* actualLength) {
    if (setup.isIn()) {
        buffer.resize(setup.wLength);
    } else if (buffer.size() != setup.wLength) {
        return kUsbOther;
    }
    Request r;
    r.kind = Kind::Control;
    r.setup = setup;
    size_t actual = 0;
    const int st = transferSync(std::move(r), buffer, timeoutMs, &actual);
    if (st == kUsbOk && setup.isIn()) {
        buffer.resize(std::min(actual, buffer.size()));
    }
    if (actualLength) {
        *actualLength = actual;
    }
    return st;
}

int UsbDeviceHandle::bulkTransfer(uint8_t endpoint, std::vector<uint8_t>& buffer, unsigned timeoutMs,
                                  size_t* actualLength) {
    Request r;
    r.kind = Kind::Bulk;
    r.endpoint = endpoint;
    return transferSync(std::move(r), buffer, timeoutMs, actualLength);
}

int UsbDeviceHandle::getStringDescriptor(uint8_t index, uint16_t languageId, std::vector<uint8_t>& descriptor,
                                         unsigned timeoutMs, uint16_t maxLength) {
    UsbSetup s;
    s.bmRequestType = 0x80;
    s.bRequest = kRequestGetDescriptor;
    s.wValue = uint16_t((kDescriptorString << 8) | index);
    s.wIndex = languageId;
    s.wLength = maxLength;
    return controlTransfer(s, descriptor, timeoutMs);
}

int UsbDeviceHandle::getString(uint8_t index, std::string& text, unsigned timeoutMs) {
    std::vector<uint8_t> langs;
    if (int st = getStringDescriptor(0, 0, langs, timeoutMs); st != kUsbOk) {
        return st;
    }
    if (langs.size() < 4) {
        return kUsbIoError;
    }
    const uint16_t lang = uint16_t(langs[2] | (langs[3] << 8));
    std::vector<uint8_t> d;
    if (int st = getStringDescriptor(index, lang, d, timeoutMs); st != kUsbOk) {
        return st;
    }
    auto parsed = parseStringDescriptor(d);
    if (!parsed) {
        return kUsbIoError;
    }
    text = std::move(*parsed);
    return kUsbOk;
}

int UsbDeviceHandle::clearHalt(uint8_t endpoint, unsigned timeoutMs) {
    UsbSetup s;
    s.bmRequestType = 0x02;  // standard, to an endpoint
    s.bRequest = kRequestClearFeature;
    s.wValue = kFeatureEndpointHalt;
    s.wIndex = endpoint;
    std::vector<uint8_t> none;
    return controlTransfer(s, none, timeoutMs);
}

int UsbDeviceHandle::setConfiguration(uint8_t value, unsigned timeoutMs) {
    UsbSetup s;
    s.bmRequestType = 0x00;
    s.bRequest = kRequestSetConfiguration;
    s.wValue = value;
    std::vector<uint8_t> none;
    return controlTransfer(s, none, timeoutMs);
}

std::unique_ptr<UsbBus> UsbBus::createDefault() {
    const char* path = std::getenv("TV_USB_SIMBUS");
    if (path && *path) {
        return createSimulated(path);
    }
    return createLibusb();
}

}  // namespace usb
