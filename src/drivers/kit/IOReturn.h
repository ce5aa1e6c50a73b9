// Status codes of the driver kit and the drivers: 0 for success, the kit's error values
// otherwise, and the mapping from the USB layer's statuses.
#pragma once

#include <cstdint>

namespace kit {

using IOReturn = uint32_t;

inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = 0xE00002BC;
inline constexpr IOReturn kIOReturnNoMemory = 0xE00002BD;
inline constexpr IOReturn kIOReturnNoResources = 0xE00002BE;
inline constexpr IOReturn kIOReturnNoDevice = 0xE00002C0;
inline constexpr IOReturn kIOReturnNotPrivileged = 0xE00002C1;
inline constexpr IOReturn kIOReturnBadArgument = 0xE00002C2;
inline constexpr IOReturn kIOReturnExclusiveAccess = 0xE00002C5;
inline constexpr IOReturn kIOReturnBadMessageID = 0xE00002C6;
inline constexpr IOReturn kIOReturnUnsupported = 0xE00002C7;
inline constexpr IOReturn kIOReturnIOError = 0xE00002CA;
inline constexpr IOReturn kIOReturnNotOpen = 0xE00002CD;
inline constexpr IOReturn kIOReturnNotReadable = 0xE00002CE;
inline constexpr IOReturn kIOReturnNotWritable = 0xE00002CF;
inline constexpr IOReturn kIOReturnBadMedia = 0xE00002D1;
inline constexpr IOReturn kIOReturnStillOpen = 0xE00002D2;
inline constexpr IOReturn kIOReturnBusy = 0xE00002D5;
inline constexpr IOReturn kIOReturnTimeout = 0xE00002D6;
inline constexpr IOReturn kIOReturnNotReady = 0xE00002D8;
inline constexpr IOReturn kIOReturnNotAttached = 0xE00002D9;
inline constexpr IOReturn kIOReturnNoSpace = 0xE00002DB;
inline constexpr IOReturn kIOReturnMessageTooLarge = 0xE00002E1;
inline constexpr IOReturn kIOReturnUnsupportedMode = 0xE00002E6;
inline constexpr IOReturn kIOReturnUnderrun = 0xE00002E7;
inline constexpr IOReturn kIOReturnOverrun = 0xE00002E8;
inline constexpr IOReturn kIOReturnAborted = 0xE00002EB;
inline constexpr IOReturn kIOReturnNotResponding = 0xE00002ED;
inline constexpr IOReturn kIOReturnNotFound = 0xE00002F0;
inline constexpr IOReturn kIOReturnInvalid = 0xE0000001;
inline constexpr IOReturn kIOUSBPipeStalled = 0xE000404F;
inline constexpr IOReturn kIOUSBTransactionTimeout = 0xE0004051;

// Service messages.
inline constexpr uint32_t kIOMessageServiceIsTerminated = 0xE0000010;
inline constexpr uint32_t kIOMessageServiceIsSuspended = 0xE0000020;
inline constexpr uint32_t kIOMessageServiceIsResumed = 0xE0000030;
inline constexpr uint32_t kIOMessageServiceIsRequestingClose = 0xE0000100;
inline constexpr uint32_t kIOMessageServiceWasClosed = 0xE0000110;
inline constexpr uint32_t kIOMessageServiceBusyStateChange = 0xE0000120;
inline constexpr uint32_t kIOMessageServicePropertyChange = 0xE0000130;
inline constexpr uint32_t kIOMessageCanDevicePowerOff = 0xE0000200;
inline constexpr uint32_t kIOMessageDeviceWillPowerOff = 0xE0000210;
inline constexpr uint32_t kIOMessageDeviceWillNotPowerOff = 0xE0000220;
inline constexpr uint32_t kIOMessageDeviceHasPoweredOn = 0xE0000230;
inline constexpr uint32_t kIOMessageCanSystemPowerOff = 0xE0000240;
inline constexpr uint32_t kIOMessageSystemWillPowerOff = 0xE0000250;
inline constexpr uint32_t kIOMessageSystemWillNotPowerOff = 0xE0000260;
inline constexpr uint32_t kIOMessageCanSystemSleep = 0xE0000270;
inline constexpr uint32_t kIOMessageSystemWillSleep = 0xE0000280;
inline constexpr uint32_t kIOMessageSystemWillNotSleep = 0xE0000290;
inline constexpr uint32_t kIOMessageSystemHasPoweredOn = 0xE0000300;
inline constexpr uint32_t kIOMessageSystemWillRestart = 0xE0000310;
inline constexpr uint32_t kIOMessageSystemWillPowerOn = 0xE0000320;

// The kit's status for a status of the USB layer (usb::kUsb*).
IOReturn ioReturnFromUsb(int usbStatus);

}  // namespace kit
