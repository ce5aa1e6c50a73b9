// The composite driver's reading of the phone's configuration descriptor sets: one bounded walk
// of a set, the choice of configuration, the vendor attribute descriptors and the vendor commands
// they ask for, and the answers to the interface drivers' queries. Pure functions over bytes, so
// that every malformed set can be tried without a device.
//
// A configuration descriptor set as the phone sends it:
//
//   offset  size  field
//   0       1     bLength (9)
//   1       1     bDescriptorType 2
//   2       2     wTotalLength: the bytes of the whole set, this descriptor included
//   4       1     bNumInterfaces
//   5       1     bConfigurationValue
//   6       1     iConfiguration
//   7       1     bmAttributes
//   8       1     bMaxPower
//   9 ...         further descriptors, each starting with bLength and bDescriptorType
//
// Every descriptor read lies inside both its own bLength and the set's wTotalLength (and the bytes
// at hand): a descriptor of length 0 or 1, or one that would run past either bound, ends the walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace composite {

using Bytes = std::span<const uint8_t>;

inline constexpr uint8_t kDescConfiguration = 0x02;
inline constexpr uint8_t kDescInterface = 0x04;
inline constexpr uint8_t kDescInterfaceAssociation = 0x0B;
inline constexpr uint8_t kDescClassInterface = 0x24;

inline constexpr uint8_t kSubtypeCallManagement = 0x01;
inline constexpr uint8_t kSubtypeUnion = 0x06;
inline constexpr uint8_t kSubtypeEthernet = 0x0F;
inline constexpr uint8_t kSubtypeVendorAttributes = 0x80;

inline constexpr uint8_t kClassCdc = 2;
inline constexpr uint8_t kClassCdcData = 10;
inline constexpr uint8_t kSubclassAcm = 2;
inline constexpr uint8_t kSubclassWhcm = 8;
inline constexpr uint8_t kNoInterface = 0xFF;

inline constexpr size_t kConfigurationHeadLength = 9;
inline constexpr size_t kInterfaceLength = 9;
inline constexpr size_t kAssociationLength = 8;
// bLength, bDescriptorType, bDescriptorSubtype, bControlInterface, bSubordinateInterface0.
inline constexpr size_t kUnionMinLength = 5;
// bLength, bDescriptorType, bDescriptorSubtype, bmCapabilities, bDataInterface.
inline constexpr size_t kCallManagementLength = 5;
// bLength, bDescriptorType, bDescriptorSubtype, iMACAddress (then statistics and sizes).
inline constexpr size_t kEthernetMinLength = 4;

// Vendor attribute keys.
inline constexpr uint16_t kDauInterfaces = 0;
inline constexpr uint16_t DAU_TYPE_SUPPORT_VENCMD = 7;
inline constexpr uint16_t kDauHostIdentifier = 12;

// The descriptors of a set in order, the configuration descriptor first; empty when the set does
// not start with a configuration descriptor.
std::vector<Bytes> splitDescriptors(Bytes set);

struct InterfaceDescriptor {
    uint8_t number = 0;
    uint8_t alternateSetting = 0;
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
};
std::optional<InterfaceDescriptor> parseInterface(Bytes descriptor);

// Every interface descriptor of a set (all alternate settings), in order.
std::vector<InterfaceDescriptor> interfacesOf(Bytes set);
// The class-specific interface descriptors that follow interface `number` (its first alternate
// setting) up to the next interface descriptor.
std::vector<Bytes> associatedDescriptors(Bytes set, uint8_t number);

// ---- Choosing the configuration

struct ConfigurationChoice {
    size_t index = 0;
    uint8_t value = 0;
    uint8_t attributes = 0;
    // The CDC data interface of the chosen configuration; kNoInterface for none or ambiguous.
    uint8_t dataInterface = kNoInterface;
};
// `sets[i]` is the full set of configuration index i. Index 1 with two or more configurations,
// else 0. Nullopt when there is no configuration or a set is missing or not a configuration.
std::optional<ConfigurationChoice> chooseConfiguration(const std::vector<std::vector<uint8_t>>& sets,
                                                       uint16_t vendorId, uint16_t productId);

// ---- Vendor attribute descriptors (0x24, subtype 0x80): units of u16 key, u16 length n, n bytes.

// The unit of `key` inside `descriptor` (its 4-byte head and value), or empty when the key is
// missing, the descriptor is not a vendor attribute descriptor, or the unit runs past bLength.
Bytes findDAU(Bytes descriptor, uint16_t key);
// The unit's value as a little-endian number of up to 4 bytes.
std::optional<uint32_t> getDAU(Bytes descriptor, uint16_t key);

enum class VendorCommand : uint8_t { HostIdentifier, DriverVersion };
// The vendor requests the set's attribute descriptors ask for, in the order they are sent: a host
// identifier for every interface that wants one, then at most one driver version.
std::vector<VendorCommand> vendorCommandsFor(Bytes set);

// ---- The interface drivers' queries

struct EcmAnswer {
    uint8_t dataInterface = kNoInterface;
    // The string index of the MAC address (0: none named, the serial number's is used).
    std::optional<uint8_t> macStringIndex;
};
// The data interface of an ACM control interface `number`, from its call-management and union
// descriptors; `fallback` (the scan's data interface) when they name none.
uint8_t acmDataInterface(Bytes set, uint8_t number, uint8_t fallback);
EcmAnswer ecmDataInterface(Bytes set, uint8_t number);
// False when `number` lies in an interface association whose function class is 0xE0.
bool checkIADClass(Bytes set, uint8_t number);
// Six bytes from the first 12 characters of `text`, read as hexadecimal pairs (others count 0).
std::optional<std::array<uint8_t, 6>> parseMacAddress(std::string_view text);
uint8_t Asciihex_to_binary(char c);

}  // namespace composite
