#include "phonesim/usb/SimUsbDevice.h"

#include "phonesim/usb/BusWire.h"
#include "phonesim/usb/SimUsbBusCore.h"

namespace phonesim {

namespace {

// UTF-8 to UTF-16 code units (BMP and surrogate pairs).
std::vector<uint16_t> utf16(const std::string& s) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        uint32_t cp = 0xfffd;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xe0) == 0xc0 && i + 1 < s.size()) {
            cp = ((c & 0x1f) << 6) | (uint8_t(s[i + 1]) & 0x3f);
            n = 2;
        } else if ((c & 0xf0) == 0xe0 && i + 2 < s.size()) {
            cp = ((c & 0x0f) << 12) | ((uint8_t(s[i + 1]) & 0x3f) << 6) | (uint8_t(s[i + 2]) & 0x3f);
            n = 3;
        } else if ((c & 0xf8) == 0xf0 && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((uint8_t(s[i + 1]) & 0x3f) << 12) | ((uint8_t(s[i + 2]) & 0x3f) << 6) |
                 (uint8_t(s[i + 3]) & 0x3f);
            n = 4;
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(uint16_t(0xd800 + (cp >> 10)));
            out.push_back(uint16_t(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(uint16_t(cp));
        }
    }
    return out;
}

}  // namespace

SimUsbDevice::SimUsbDevice(SimUsbIdentity identity) : identity_(std::move(identity)) {
    strings_.push_back(identity_.manufacturer);
    strings_.push_back(identity_.product);
    strings_.push_back(identity_.serialNumber);
    for (const auto& c : identity_.configurations) {
        for (const auto& itf : c.interfaces) {
            strings_.push_back(itf.name);
        }
    }
}

void SimUsbDevice::addFunction(std::shared_ptr<SimUsbFunction> function) {
    functions_.push_back(std::move(function));
}

bool SimUsbDevice::send(uint8_t endpoint, std::vector<uint8_t> bytes) {
    std::shared_ptr<SimUsbBusCore> core;
    {
        std::lock_guard lock(linkM_);
        core = core_.lock();
    }
    return core && core->deviceSend(*this, endpoint, std::move(bytes));
}

bool SimUsbDevice::sendLazy(uint8_t endpoint, size_t size, SimUsbPieceFill fill) {
    std::shared_ptr<SimUsbBusCore> core;
    {
        std::lock_guard lock(linkM_);
        core = core_.lock();
    }
    return core && fill && core->deviceSendLazy(*this, endpoint, size, std::move(fill));
}

bool SimUsbDevice::halt(uint8_t endpoint) {
    std::shared_ptr<SimUsbBusCore> core;
    {
        std::lock_guard lock(linkM_);
        core = core_.lock();
    }
    return core && core->deviceHalt(*this, endpoint);
}

bool SimUsbDevice::discard(uint8_t endpoint) {
    std::shared_ptr<SimUsbBusCore> core;
    {
        std::lock_guard lock(linkM_);
        core = core_.lock();
    }
    return core && core->deviceDiscard(*this, endpoint);
}

void SimUsbDevice::link(const std::shared_ptr<SimUsbBusCore>& core, uint16_t number) {
    std::lock_guard lock(linkM_);
    core_ = core;
    number_ = number;
}

void SimUsbDevice::unlink() {
    std::lock_guard lock(linkM_);
    core_.reset();
    number_ = 0;
}

uint8_t SimUsbDevice::interfaceStringIndex(size_t configuration, size_t interface) const {
    size_t idx = 3;
    for (size_t c = 0; c < identity_.configurations.size(); ++c) {
        for (size_t i = 0; i < identity_.configurations[c].interfaces.size(); ++i) {
            ++idx;
            if (c == configuration && i == interface) {
                return identity_.configurations[c].interfaces[i].name.empty() || idx > 255 ? 0 : uint8_t(idx);
            }
        }
    }
    return 0;
}

// Device descriptor, 18 bytes: see the host side's parser for the offsets.
std::vector<uint8_t> SimUsbDevice::deviceDescriptor() const {
    std::vector<uint8_t> d;
    d.push_back(18);
    d.push_back(1);
    usbbus::put16(d, identity_.bcdUsb);
    d.push_back(identity_.deviceClass);
    d.push_back(identity_.deviceSubClass);
    d.push_back(identity_.deviceProtocol);
    d.push_back(identity_.maxPacketSize0);
    usbbus::put16(d, identity_.vendorId);
    usbbus::put16(d, identity_.productId);
    usbbus::put16(d, identity_.bcdDevice);
    d.push_back(identity_.manufacturer.empty() ? 0 : 1);
    d.push_back(identity_.product.empty() ? 0 : 2);
    d.push_back(identity_.serialNumber.empty() ? 0 : 3);
    d.push_back(uint8_t(identity_.configurations.size()));
    return d;
}

std::vector<uint8_t> SimUsbDevice::configurationSet(size_t index) const {
    if (index >= identity_.configurations.size()) {
        return {};
    }
    const SimUsbConfiguration& c = identity_.configurations[index];
    std::vector<uint8_t> d = {9, 2, 0, 0, uint8_t(c.interfaces.size()), c.value, 0, c.attributes, c.maxPower};
    for (size_t i = 0; i < c.interfaces.size(); ++i) {
        const SimUsbInterface& itf = c.interfaces[i];
        d.insert(d.end(), itf.leadingDescriptors.begin(), itf.leadingDescriptors.end());
        d.insert(d.end(), {9, 4, itf.number, 0, uint8_t(itf.endpoints.size()), itf.interfaceClass,
                           itf.interfaceSubClass, itf.interfaceProtocol, interfaceStringIndex(index, i)});
        d.insert(d.end(), itf.classDescriptors.begin(), itf.classDescriptors.end());
        for (const SimUsbEndpoint& ep : itf.endpoints) {
            d.insert(d.end(), {7, 5, ep.address, ep.attributes, uint8_t(ep.maxPacketSize),
                               uint8_t(ep.maxPacketSize >> 8), ep.interval});
        }
    }
    d[2] = uint8_t(d.size());
    d[3] = uint8_t(d.size() >> 8);
    return d;
}

std::optional<std::vector<uint8_t>> SimUsbDevice::stringDescriptor(uint8_t index) const {
    if (index == 0) {
        return std::vector<uint8_t>{4, 3, 0x09, 0x04};  // one language: US English
    }
    if (size_t(index) > strings_.size() || strings_[index - 1].empty()) {
        return std::nullopt;
    }
    std::vector<uint16_t> units = utf16(strings_[index - 1]);
    units.resize(std::min<size_t>(units.size(), 126));  // bLength is one byte
    std::vector<uint8_t> d = {uint8_t(2 + 2 * units.size()), 3};
    for (uint16_t u : units) {
        usbbus::put16(d, u);
    }
    return d;
}

}  // namespace phonesim
