// The simulated phone's USB identity: the vendor interface that carries CONN and the MTP
// interface, with the endpoints the host side expects.
#pragma once

#include <cstdint>

#include "phonesim/usb/SimUsbDevice.h"
#include "platform/usb/UsbIds.h"

namespace phonesim {

inline constexpr uint8_t kConnInterfaceNumber = 0;
inline constexpr uint8_t kConnOutEndpoint = 0x01;
inline constexpr uint8_t kConnInEndpoint = 0x81;
inline constexpr uint16_t kConnMaxPacketSize = 512;

inline constexpr uint8_t kMtpInterfaceNumber = 1;
inline constexpr uint8_t kMtpOutEndpoint = 0x02;
inline constexpr uint8_t kMtpInEndpoint = 0x82;
inline constexpr uint8_t kMtpEventEndpoint = 0x83;

// Phone number `index` (0, 1, ...) on the bus: its own port, location id and serial number.
SimUsbIdentity phoneUsbIdentity(unsigned index, uint16_t productId = CONN_USB_DEVICE_PID[0]);

}  // namespace phonesim
