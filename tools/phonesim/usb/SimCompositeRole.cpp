#include "phonesim/usb/SimCompositeRole.h"

#include <cstdio>

#include "phonesim/usb/PhoneUsbIdentity.h"

namespace phonesim {

namespace {

// A vendor attribute descriptor (class-specific interface, subtype 0x80) holding one attribute
// unit: u16 key, u16 length, the value.
std::vector<uint8_t> vendorAttribute(uint16_t key, std::vector<uint8_t> value) {
    std::vector<uint8_t> d;
    d.reserve(7 + value.size());
    d.push_back(uint8_t(7 + value.size()));
    for (uint8_t b : {uint8_t(0x24), uint8_t(0x80), uint8_t(key), uint8_t(key >> 8), uint8_t(value.size()),
                      uint8_t(value.size() >> 8)}) {
        d.push_back(b);
    }
    for (uint8_t b : value) {
        d.push_back(b);
    }
    return d;
}

}  // namespace

SimUsbIdentity compositePhoneUsbIdentity(unsigned index) {
    SimUsbIdentity id = phoneUsbIdentity(index);
    SimUsbConfiguration second = id.configurations.front();
    second.value = kCompositeSecondConfigurationValue;
    // CONN: its own attribute says the phone takes vendor commands (key 7, bit 0).
    second.interfaces[0].classDescriptors = vendorAttribute(7, {1});

    SimUsbInterface control;
    control.number = kCompositeAcmControlInterface;
    control.interfaceClass = 2;     // CDC
    control.interfaceSubClass = 2;  // ACM
    control.interfaceProtocol = 1;
    control.name = "Modem";
    control.endpoints = {{0x84, 3, 16, 9}};
    // Interface association over the two interfaces of the function, class CDC.
    control.leadingDescriptors = {8, 0x0B, kCompositeAcmControlInterface, 2, 2, 2, 1, 0};
    control.classDescriptors = {5,
                                0x24,
                                0x00,
                                0x10,
                                0x01,  // header
                                5,
                                0x24,
                                0x01,
                                0x00,
                                kCompositeAcmDataInterface,  // call management
                                5,
                                0x24,
                                0x06,
                                kCompositeAcmControlInterface,
                                kCompositeAcmDataInterface};  // union
    const auto wantsHostId = vendorAttribute(12, {1});
    control.classDescriptors.insert(control.classDescriptors.end(), wantsHostId.begin(), wantsHostId.end());

    SimUsbInterface data;
    data.number = kCompositeAcmDataInterface;
    data.interfaceClass = 10;  // CDC data
    data.endpoints = {{0x05, 2, 512, 0}, {0x85, 2, 512, 0}};

    second.interfaces.push_back(control);
    second.interfaces.push_back(data);
    id.configurations.push_back(second);
    return id;
}

void SimCompositeRole::setHostIdentifierStatus(int32_t status) {
    std::lock_guard held(m_);
    hostIdentifierStatus_ = status;
}

std::vector<std::string> SimCompositeRole::events() const {
    std::lock_guard held(m_);
    return events_;
}

void SimCompositeRole::note(std::string event) {
    std::lock_guard held(m_);
    events_.push_back(std::move(event));
}

std::optional<SimControlReply> SimCompositeRole::controlRequest(SimUsbDevice&, const SimUsbSetup& setup,
                                                                std::span<const uint8_t> data) {
    if (setup.requestType != 0x40) {
        return std::nullopt;
    }
    if (setup.request == 0xA1) {
        std::string text = "A1";
        for (uint8_t b : data) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", b);
            text += hex;
        }
        note(text);
        return SimControlReply{0, {}};
    }
    if (setup.request == 0xA3) {
        int32_t status;
        {
            std::lock_guard held(m_);
            status = hostIdentifierStatus_;
        }
        note("A3 " + std::string(data.begin(), data.end()) + (status ? " refused" : ""));
        return SimControlReply{status, {}};
    }
    return std::nullopt;
}

void SimCompositeRole::reset(SimUsbDevice&) {
    note("reset");
}

void SimCompositeRole::configurationChanged(SimUsbDevice&, uint8_t value) {
    note("config " + std::to_string(value));
}

}  // namespace phonesim
