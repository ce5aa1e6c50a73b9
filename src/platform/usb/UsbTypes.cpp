// Parsers of the standard USB descriptors and the look-ups over a device's facts.
#include "platform/usb/UsbTypes.h"

#include <algorithm>

namespace usb {

namespace {

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xf0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3f));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

}  // namespace

const char* statusText(int status) {
    switch (status) {
        case kUsbOk:
            return "done";
        case kUsbIoError:
            return "I/O error";
        case kUsbCancelled:
            return "cancelled";
        case kUsbNoDevice:
            return "no device";
        case kUsbTimeout:
            return "time-out";
        case kUsbStall:
            return "stall";
        default:
            return "failure";
    }
}

const UsbInterfaceInfo* UsbDeviceInfo::findInterface(uint8_t cls, uint8_t subClass, uint8_t protocol) const {
    for (const auto& itf : configuration.interfaces) {
        if (itf.alternateSetting == 0 && itf.interfaceClass == cls && itf.interfaceSubClass == subClass &&
            itf.interfaceProtocol == protocol) {
            return &itf;
        }
    }
    return nullptr;
}

const UsbInterfaceInfo* UsbDeviceInfo::interfaceByNumber(uint8_t number) const {
    for (const auto& itf : configuration.interfaces) {
        if (itf.alternateSetting == 0 && itf.number == number) {
            return &itf;
        }
    }
    return nullptr;
}

const UsbEndpointInfo* UsbDeviceInfo::findEndpoint(uint8_t interfaceNumber, UsbTransferType type,
                                                   UsbDirection dir) const {
    const UsbInterfaceInfo* itf = interfaceByNumber(interfaceNumber);
    if (!itf) {
        return nullptr;
    }
    for (const auto& ep : itf->endpoints) {
        if (ep.type() == type && ep.direction() == dir) {
            return &ep;
        }
    }
    return nullptr;
}

const UsbEndpointInfo* UsbDeviceInfo::endpointByAddress(uint8_t address) const {
    for (const auto& itf : configuration.interfaces) {
        for (const auto& ep : itf.endpoints) {
            if (ep.address == address) {
                return &ep;
            }
        }
    }
    return nullptr;
}

// Device descriptor (18 bytes):
//  0 bLength  1 bDescriptorType(1)  2 bcdUSB  4 class  5 subclass  6 protocol  7 bMaxPacketSize0
//  8 idVendor  10 idProduct  12 bcdDevice  14 iManufacturer  15 iProduct  16 iSerialNumber
//  17 bNumConfigurations
std::optional<UsbDeviceDescriptor> parseDeviceDescriptor(std::span<const uint8_t> b) {
    if (b.size() < 18 || b[0] < 18 || b[1] != kDescriptorDevice) {
        return std::nullopt;
    }
    UsbDeviceDescriptor d;
    d.bcdUSB = le16(&b[2]);
    d.bDeviceClass = b[4];
    d.bDeviceSubClass = b[5];
    d.bDeviceProtocol = b[6];
    d.bMaxPacketSize0 = b[7];
    d.idVendor = le16(&b[8]);
    d.idProduct = le16(&b[10]);
    d.bcdDevice = le16(&b[12]);
    d.iManufacturer = b[14];
    d.iProduct = b[15];
    d.iSerialNumber = b[16];
    d.bNumConfigurations = b[17];
    return d;
}

// Configuration set: a chain of descriptors, each starting with bLength and bDescriptorType.
//  configuration (9): 2 wTotalLength  4 bNumInterfaces  5 bConfigurationValue  6 iConfiguration
//                     7 bmAttributes  8 bMaxPower
//  interface (9):     2 bInterfaceNumber  3 bAlternateSetting  4 bNumEndpoints  5 class
//                     6 subclass  7 protocol  8 iInterface
//  endpoint (7):      2 bEndpointAddress  3 bmAttributes  4 wMaxPacketSize  6 bInterval
std::optional<UsbConfigurationInfo> parseConfigurationSet(std::span<const uint8_t> b) {
    if (b.size() < 9 || b[0] < 9 || b[1] != kDescriptorConfiguration) {
        return std::nullopt;
    }
    const size_t total = le16(&b[2]);
    if (total < 9 || total > b.size()) {
        return std::nullopt;
    }
    UsbConfigurationInfo c;
    c.value = b[5];
    c.iConfiguration = b[6];
    c.attributes = b[7];
    c.maxPower = b[8];
    size_t pos = b[0];
    while (pos < total) {
        if (total - pos < 2) {
            return std::nullopt;
        }
        const uint8_t len = b[pos];
        const uint8_t type = b[pos + 1];
        if (len < 2 || len > total - pos) {
            return std::nullopt;
        }
        const uint8_t* p = &b[pos];
        if (type == 4) {
            if (len < 9) {
                return std::nullopt;
            }
            UsbInterfaceInfo itf;
            itf.number = p[2];
            itf.alternateSetting = p[3];
            itf.interfaceClass = p[5];
            itf.interfaceSubClass = p[6];
            itf.interfaceProtocol = p[7];
            itf.iInterface = p[8];
            c.interfaces.push_back(std::move(itf));
        } else if (type == 5) {
            if (len < 7 || c.interfaces.empty()) {
                return std::nullopt;
            }
            UsbEndpointInfo ep;
            ep.address = p[2];
            ep.attributes = p[3];
            ep.maxPacketSize = uint16_t(le16(&p[4]) & 0x7ff);
            ep.interval = p[6];
            c.interfaces.back().endpoints.push_back(ep);
        }
        pos += len;
    }
    return c;
}

std::optional<std::string> parseStringDescriptor(std::span<const uint8_t> b) {
    if (b.size() < 2 || b[1] != kDescriptorString || b[0] < 2) {
        return std::nullopt;
    }
    const size_t len = std::min<size_t>(b[0], b.size());
    std::string out;
    for (size_t i = 2; i + 1 < len; i += 2) {
        uint32_t cu = le16(&b[i]);
        if (cu >= 0xd800 && cu < 0xdc00 && i + 3 < len) {
            const uint32_t lo = le16(&b[i + 2]);
            if (lo >= 0xdc00 && lo < 0xe000) {
                cu = 0x10000 + ((cu - 0xd800) << 10) + (lo - 0xdc00);
                i += 2;
            }
        }
        if (cu >= 0xd800 && cu < 0xe000) {
            cu = 0xfffd;  // a lone surrogate
        }
        appendUtf8(out, cu);
    }
    return out;
}

}  // namespace usb
