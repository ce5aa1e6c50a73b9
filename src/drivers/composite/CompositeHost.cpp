#include "drivers/composite/CompositeHost.h"

#include <cstdio>

#include "platform/usb/UsbIds.h"

namespace composite {

namespace {

bool sameIdentity(const usb::UsbDeviceDescriptor& a, const usb::UsbDeviceDescriptor& b) {
    return a.idVendor == b.idVendor && a.idProduct == b.idProduct && a.bcdDevice == b.bcdDevice &&
           a.iSerialNumber == b.iSerialNumber && a.bNumConfigurations == b.bNumConfigurations;
}

}  // namespace

CompositeHost::CompositeHost(Report report, HostIdentifierStore hostIdentifier)
    : report_(std::move(report)), hostIdentifier_(std::move(hostIdentifier)) {}

CompositeHost::~CompositeHost() {
    stopAll();
}

bool CompositeHost::matches(const usb::UsbDeviceInfo& info) {
    return info.descriptor.idVendor == CONN_USB_VENDOR_ID;
}

bool CompositeHost::deviceAdded(usb::UsbBus& bus, const usb::UsbDeviceInfo& info) {
    if (!matches(info) || served_.count(info.deviceId)) {
        return true;
    }
    std::optional<uint8_t> resumed;
    if (auto it = left_.find(info.locationId); it != left_.end()) {
        if (sameIdentity(it->second.descriptor, info.descriptor) &&
            std::chrono::steady_clock::now() - it->second.when < kReenumerationWindow) {
            resumed = it->second.configValue;
        }
        left_.erase(it);
    }
    Served s;
    s.info = info;
    s.loop = std::make_unique<kit::WorkLoop>();
    int st = 0;
    s.handle = bus.open(info.deviceId, s.loop->executor(), &st);
    char line[192];
    if (!s.handle) {
        std::snprintf(line, sizeof line, "composite: cannot open %04x:%04x at location %08x (%s)",
                      info.descriptor.idVendor, info.descriptor.idProduct, info.locationId,
                      usb::statusText(st));
        report_(line);
        return true;
    }
    s.device = std::make_shared<CompositeDevice>(s.handle, info);
    s.driver = std::make_shared<TorvaneComposite>(*s.loop, hostIdentifier_);
    if (resumed) {
        s.driver->setResumedConfiguration(*resumed);
    }
    s.driver->attach(s.device.get());
    if (!s.driver->start(s.device.get())) {
        std::snprintf(line, sizeof line, "composite: the driver did not start on %04x:%04x at location %08x",
                      info.descriptor.idVendor, info.descriptor.idProduct, info.locationId);
        report_(line);
        release(s);
        return true;
    }
    std::snprintf(line, sizeof line, "composite: configuration %u selected%s on %04x:%04x at location %08x",
                  unsigned(s.driver->configValue()), resumed ? " again" : "", info.descriptor.idVendor,
                  info.descriptor.idProduct, info.locationId);
    report_(line);
    const bool current = info.configuration.value == s.driver->configValue();
    served_[info.deviceId] = std::move(s);
    return current;
}

void CompositeHost::deviceRemoved(const usb::UsbDeviceInfo& info) {
    auto it = served_.find(info.deviceId);
    if (it == served_.end()) {
        return;
    }
    Served s = std::move(it->second);
    served_.erase(it);
    left_[s.info.locationId] =
        Left{s.info.descriptor, s.driver->configValue(), std::chrono::steady_clock::now()};
    release(s);
}

void CompositeHost::stopAll() {
    while (!served_.empty()) {
        Served s = std::move(served_.begin()->second);
        served_.erase(served_.begin());
        release(s);
    }
    left_.clear();
}

void CompositeHost::release(Served& s) {
    if (s.device) {
        s.device->terminate();
    }
    s.driver.reset();
    s.device.reset();
    if (s.handle) {
        s.handle->close();
        s.handle.reset();
    }
    s.loop.reset();
}

}  // namespace composite
