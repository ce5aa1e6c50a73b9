// The values that travel through `UsbBus`: status codes, descriptors as parsed records, the
// facts of a present device, and the bounded parsers of the standard descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace usb {

// Status of every `UsbBus` operation and transfer: 0 done, negative on failure. The same values
// travel on the simulated bus.
enum : int {
    kUsbOk = 0,
    kUsbIoError = -1,
    kUsbCancelled = -3,
    kUsbNoDevice = -4,
    kUsbTimeout = -7,
    kUsbStall = -9,
    kUsbOther = -99,
};

// A short text for a status, for log lines.
const char* statusText(int status);

enum class UsbSpeed : uint8_t { Unknown = 0, Low = 1, Full = 2, High = 3, Super = 4 };
enum class UsbTransferType : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };
enum class UsbDirection : uint8_t { Out = 0, In = 1 };

inline constexpr uint8_t kEndpointDirIn = 0x80;

// The 8-byte setup packet of a control transfer.
struct UsbSetup {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;

    bool isIn() const { return (bmRequestType & kEndpointDirIn) != 0; }
};

// Standard requests used by the layer and its callers.
enum : uint8_t {
    kRequestGetStatus = 0,
    kRequestClearFeature = 1,
    kRequestSetFeature = 3,
    kRequestGetDescriptor = 6,
    kRequestGetConfiguration = 8,
    kRequestSetConfiguration = 9,
    kRequestSetInterface = 11,
};
enum : uint8_t { kDescriptorDevice = 1, kDescriptorConfiguration = 2, kDescriptorString = 3 };
inline constexpr uint16_t kFeatureEndpointHalt = 0;

struct UsbDeviceDescriptor {
    uint16_t bcdUSB = 0;
    uint8_t bDeviceClass = 0;
    uint8_t bDeviceSubClass = 0;
    uint8_t bDeviceProtocol = 0;
    uint8_t bMaxPacketSize0 = 0;
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint16_t bcdDevice = 0;
    uint8_t iManufacturer = 0;
    uint8_t iProduct = 0;
    uint8_t iSerialNumber = 0;
    uint8_t bNumConfigurations = 0;
};

struct UsbEndpointInfo {
    uint8_t address = 0;  // bit 7 set: IN
    uint8_t attributes = 0;
    uint16_t maxPacketSize = 0;
    uint8_t interval = 0;

    UsbTransferType type() const { return UsbTransferType(attributes & 3); }
    UsbDirection direction() const {
        return (address & kEndpointDirIn) ? UsbDirection::In : UsbDirection::Out;
    }
};

// One interface descriptor (one alternate setting) with its endpoints.
struct UsbInterfaceInfo {
    uint8_t number = 0;
    uint8_t alternateSetting = 0;
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
    uint8_t iInterface = 0;
    std::vector<UsbEndpointInfo> endpoints;
};

struct UsbConfigurationInfo {
    uint8_t value = 0;
    uint8_t iConfiguration = 0;
    uint8_t attributes = 0;
    uint8_t maxPower = 0;
    std::vector<UsbInterfaceInfo> interfaces;
};

// The facts of one present device, as the arrival notification reports them.
struct UsbDeviceInfo {
    // The bus's number for the device; it changes when the device leaves and comes back.
    uint32_t deviceId = 0;
    // The port path as one 32-bit number: bus number in the top byte, then one hub port per
    // nibble. Stays the same across a reset of the port.
    uint32_t locationId = 0;
    UsbSpeed speed = UsbSpeed::Unknown;
    uint8_t busNumber = 0;
    uint8_t portNumber = 0;
    UsbDeviceDescriptor descriptor;
    UsbConfigurationInfo configuration;  // the active configuration

    // The first interface (alternate setting 0) with this class, subclass and protocol.
    const UsbInterfaceInfo* findInterface(uint8_t cls, uint8_t subClass, uint8_t protocol) const;
    const UsbInterfaceInfo* interfaceByNumber(uint8_t number) const;
    // The first endpoint of that interface with this transfer type and direction.
    const UsbEndpointInfo* findEndpoint(uint8_t interfaceNumber, UsbTransferType type,
                                        UsbDirection dir) const;
    const UsbEndpointInfo* endpointByAddress(uint8_t address) const;
};

// Bounded parsers of the standard descriptors; nullopt on a short or inconsistent input.
std::optional<UsbDeviceDescriptor> parseDeviceDescriptor(std::span<const uint8_t> bytes);
// The full set of a configuration: configuration, interface and endpoint descriptors, with any
// class-specific descriptors between them skipped.
std::optional<UsbConfigurationInfo> parseConfigurationSet(std::span<const uint8_t> bytes);
// A string descriptor's text as UTF-8 (its UTF-16LE code units after the 2-byte head).
std::optional<std::string> parseStringDescriptor(std::span<const uint8_t> bytes);

}  // namespace usb
