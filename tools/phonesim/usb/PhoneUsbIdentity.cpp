#include "phonesim/usb/PhoneUsbIdentity.h"

#include <cstdio>

namespace phonesim {

SimUsbIdentity phoneUsbIdentity(unsigned index, uint16_t productId) {
    SimUsbIdentity id;
    id.vendorId = CONN_USB_VENDOR_ID;
    id.productId = productId;
    id.bcdDevice = 0x0400;
    id.manufacturer = "Torvane";
    id.product = "Torvane Phone";
    char serial[32];
    std::snprintf(serial, sizeof(serial), "SIM%016X", 0x51A0000u + index);
    id.serialNumber = serial;
    id.speed = 3;  // high speed: 512-byte bulk packets
    id.busNumber = 1;
    id.portNumber = uint8_t(1 + index % 15);
    // Bus 1 in the top byte, then the root port in the next nibble, then the hub port.
    id.locationId = 0x01000000u | (uint32_t(1 + index % 15) << 20) | (uint32_t((index / 15) % 16) << 16);

    SimUsbInterface conn;
    conn.number = kConnInterfaceNumber;
    conn.interfaceClass = CONN_USB_INTERFACE_CLASS;
    conn.interfaceSubClass = CONN_USB_INTERFACE_SUBCLASS;
    conn.interfaceProtocol = CONN_USB_INTERFACE_PROTOCOL;
    conn.name = "CONN";
    conn.endpoints = {{kConnOutEndpoint, 2, kConnMaxPacketSize, 0},
                      {kConnInEndpoint, 2, kConnMaxPacketSize, 0}};

    SimUsbInterface mtp;
    mtp.number = kMtpInterfaceNumber;
    mtp.interfaceClass = MTP_USB_INTERFACE_CLASS;
    mtp.interfaceSubClass = MTP_USB_INTERFACE_SUBCLASS;
    mtp.interfaceProtocol = MTP_USB_INTERFACE_PROTOCOL;
    mtp.name = "MTP";
    mtp.endpoints = {
        {kMtpOutEndpoint, 2, 512, 0}, {kMtpInEndpoint, 2, 512, 0}, {kMtpEventEndpoint, 3, 28, 6}};

    SimUsbConfiguration config;
    config.value = 1;
    config.interfaces = {conn, mtp};
    id.configurations = {config};
    return id;
}

}  // namespace phonesim
