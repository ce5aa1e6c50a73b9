// The phone's USB identity, named once for the daemon, the drivers, the driver host and the
// simulated phone. The values are the project's own settings: change them here only.
#pragma once

#include <array>
#include <cstdint>

// The phones' 16-bit USB vendor identifier.
inline constexpr uint16_t CONN_USB_VENDOR_ID = 0x3a5c;

// The product identifiers that are phones, searched in table order. A product that is not in
// the table is not a phone.
inline constexpr std::array<uint16_t, 8> CONN_USB_DEVICE_PID = {0x7100, 0x7101, 0x7102, 0x7103,
                                                                0x7104, 0x7105, 0x7106, 0x7107};

// The phone's vendor-specific interface that carries CONN: one bulk OUT and one bulk IN endpoint.
inline constexpr uint8_t CONN_USB_INTERFACE_CLASS = 255;
inline constexpr uint8_t CONN_USB_INTERFACE_SUBCLASS = 0x40;
inline constexpr uint8_t CONN_USB_INTERFACE_PROTOCOL = 2;

// The phone's MTP interface (still image class, as phones present it).
inline constexpr uint8_t MTP_USB_INTERFACE_CLASS = 6;
inline constexpr uint8_t MTP_USB_INTERFACE_SUBCLASS = 1;
inline constexpr uint8_t MTP_USB_INTERFACE_PROTOCOL = 1;

// True when `productId` is one of the phones' product identifiers.
constexpr bool isConnUsbProductId(uint16_t productId) {
    for (uint16_t pid : CONN_USB_DEVICE_PID) {
        if (pid == productId) {
            return true;
        }
    }
    return false;
}

// The inclusive range of the phones' product identifiers, as the application and the
// uninstaller see them.
inline constexpr uint16_t PhoneProductIdRange[2] = {0x7100, 0x710f};

// The three product identifiers inside PhoneProductIdRange that a phone presents while its USB
// mode is PTP; the application's USB watcher skips them.
inline constexpr std::array<uint16_t, 3> PhonePtpProductIds = {0x710a, 0x710b, 0x710c};
