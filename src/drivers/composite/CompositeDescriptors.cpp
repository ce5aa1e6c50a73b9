#include "drivers/composite/CompositeDescriptors.h"

#include <array>

namespace composite {

namespace {

uint16_t le16(Bytes b, size_t at) {
    return uint16_t(b[at] | (b[at + 1] << 8));
}

bool isWhcm(const InterfaceDescriptor& i) {
    return i.interfaceClass == kClassCdc && i.interfaceSubClass == kSubclassWhcm && i.interfaceProtocol == 0;
}

bool isVendorAttributes(Bytes d) {
    return d.size() >= 3 && d[1] == kDescClassInterface && d[2] == kSubtypeVendorAttributes;
}

}  // namespace

std::vector<Bytes> splitDescriptors(Bytes set) {
    std::vector<Bytes> out;
    if (set.size() < kConfigurationHeadLength || set[0] < kConfigurationHeadLength ||
        set[1] != kDescConfiguration) {
        return out;
    }
    const size_t end = std::min<size_t>(set.size(), le16(set, 2));
    size_t offset = 0;
    while (offset + 2 <= end) {
        const size_t length = set[offset];
        if (length < 2 || offset + length > end) {
            break;
        }
        out.push_back(set.subspan(offset, length));
        offset += length;
    }
    return out;
}

std::optional<InterfaceDescriptor> parseInterface(Bytes d) {
    if (d.size() < kInterfaceLength || d[1] != kDescInterface) {
        return std::nullopt;
    }
    return InterfaceDescriptor{d[2], d[3], d[5], d[6], d[7]};
}

std::vector<InterfaceDescriptor> interfacesOf(Bytes set) {
    std::vector<InterfaceDescriptor> out;
    for (Bytes d : splitDescriptors(set)) {
        if (auto i = parseInterface(d)) {
            out.push_back(*i);
        }
    }
    return out;
}

std::vector<Bytes> associatedDescriptors(Bytes set, uint8_t number) {
    std::vector<Bytes> out;
    bool inside = false;
    for (Bytes d : splitDescriptors(set)) {
        if (auto i = parseInterface(d)) {
            if (inside) {
                break;
            }
            inside = i->number == number && i->alternateSetting == 0;
        } else if (inside && d[1] == kDescClassInterface && d.size() >= 3) {
            out.push_back(d);
        }
    }
    return out;
}

std::optional<ConfigurationChoice> chooseConfiguration(const std::vector<std::vector<uint8_t>>& sets,
                                                       uint16_t vendorId, uint16_t productId) {
    if (sets.empty()) {
        return std::nullopt;
    }
    // The CDC flag carries over from configuration to configuration, as the phones' first
    // drivers had it; the data interfaces are those of the chosen configuration.
    bool cdc = false;
    for (const auto& set : sets) {
        const std::vector<Bytes> all = splitDescriptors(set);
        if (all.empty()) {
            return std::nullopt;
        }
        for (const InterfaceDescriptor& i : interfacesOf(set)) {
            if (i.interfaceClass != kClassCdc) {
                continue;
            }
            cdc = true;
            if (i.interfaceSubClass == kSubclassAcm) {
                cdc = !(vendorId == 0x0A5C && productId == 0x6300);
                if (i.interfaceProtocol == 0xFF) {
                    cdc = false;
                }
            }
        }
    }
    ConfigurationChoice choice;
    choice.index = sets.size() >= 2 ? 1 : 0;
    const Bytes chosen(sets[choice.index]);
    choice.value = chosen[5];
    choice.attributes = chosen[7];
    int dataCount = 0;
    for (const InterfaceDescriptor& i : interfacesOf(chosen)) {
        if (i.interfaceClass == kClassCdcData) {
            ++dataCount;
            choice.dataInterface = i.number;
        }
    }
    if (cdc && dataCount > 1) {
        choice.dataInterface = kNoInterface;
    }
    return choice;
}

Bytes findDAU(Bytes d, uint16_t key) {
    if (!isVendorAttributes(d)) {
        return {};
    }
    const size_t length = std::min<size_t>(d.size(), d[0]);
    size_t offset = 3;
    while (offset + 4 <= length) {
        const size_t n = le16(d, offset + 2);
        if (offset + 4 + n > length) {
            return {};
        }
        if (le16(d, offset) == key) {
            return d.subspan(offset, 4 + n);
        }
        offset += 4 + n;
    }
    return {};
}

std::optional<uint32_t> getDAU(Bytes d, uint16_t key) {
    const Bytes unit = findDAU(d, key);
    if (unit.empty()) {
        return std::nullopt;
    }
    uint32_t value = 0;
    const size_t n = std::min<size_t>(unit.size() - 4, 4);
    for (size_t i = 0; i < n; ++i) {
        value |= uint32_t(unit[4 + i]) << (8 * i);
    }
    return value;
}

std::vector<VendorCommand> vendorCommandsFor(Bytes set) {
    const std::vector<Bytes> all = splitDescriptors(set);

    // First pass: which interfaces the WHCM's own vendor-command attribute covers.
    std::array<bool, 256> covered{};
    int vendorCommands = 0;  // 1 allowed, -1 refused, 0 unknown
    bool inWhcm = false;
    for (Bytes d : all) {
        if (auto i = parseInterface(d)) {
            if (isWhcm(*i)) {
                inWhcm = true;
            } else if (inWhcm) {
                break;
            }
        } else if (inWhcm && isVendorAttributes(d)) {
            vendorCommands = 0;
            if (auto bits = getDAU(d, DAU_TYPE_SUPPORT_VENCMD)) {
                vendorCommands = (*bits & 1) ? 1 : -1;
            }
            const Bytes list = findDAU(d, kDauInterfaces);
            if (list.empty() || (list.size() == 6 && list[4] == 0xFF && list[5] == 0xFF)) {
                covered.fill(true);
            } else {
                for (size_t k = 4; k < list.size(); ++k) {
                    covered[list[k]] = true;
                }
            }
        }
    }

    // Second pass: the functions, each an interface with its class descriptors (and, after a
    // union descriptor, its data interface).
    std::vector<VendorCommand> out;
    uint8_t current = 0;
    int function = -1;  // -1 none, 0 open without an attribute of its own, 1 its own allows
    bool insideWhcm = false;
    bool unionSeen = false;
    bool sendVersion = false;
    auto closing = [&] { return function == 0 && covered[current] && vendorCommands == 1; };
    for (Bytes d : all) {
        if (auto i = parseInterface(d)) {
            if (isWhcm(*i)) {
                sendVersion = sendVersion || closing();
                function = -1;
                insideWhcm = true;
                unionSeen = false;
            } else if (unionSeen) {
                insideWhcm = false;
                unionSeen = false;
            } else {
                sendVersion = sendVersion || closing();
                current = i->number;
                function = 0;
                insideWhcm = false;
            }
        } else if (!insideWhcm && d[1] == kDescClassInterface && d.size() >= 3) {
            if (d[2] == kSubtypeUnion) {
                unionSeen = true;
            } else if (d[2] == kSubtypeVendorAttributes) {
                if (auto bits = getDAU(d, DAU_TYPE_SUPPORT_VENCMD)) {
                    function = (*bits & 1) ? 1 : -1;
                    sendVersion = sendVersion || (*bits & 1);
                } else if (getDAU(d, kDauHostIdentifier) == 1u) {
                    out.push_back(VendorCommand::HostIdentifier);
                } else {
                    function = 0;
                }
            }
        }
    }
    if (closing() || sendVersion) {
        out.push_back(VendorCommand::DriverVersion);
    }
    return out;
}

uint8_t acmDataInterface(Bytes set, uint8_t number, uint8_t fallback) {
    uint8_t answer = kNoInterface;
    bool subordinate = false;
    for (Bytes d : associatedDescriptors(set, number)) {
        if (d[2] == kSubtypeCallManagement && d.size() >= kCallManagementLength) {
            if (!subordinate) {
                answer = d[4];
                break;
            }
        } else if (d[2] == kSubtypeUnion && d.size() >= kUnionMinLength) {
            if (d[3] == number && answer == kNoInterface) {
                answer = d[4];
                break;
            }
            if (d[4] == number) {
                answer = d[3];
                subordinate = true;
            }
        }
    }
    return answer == kNoInterface ? fallback : answer;
}

EcmAnswer ecmDataInterface(Bytes set, uint8_t number) {
    EcmAnswer answer;
    for (Bytes d : associatedDescriptors(set, number)) {
        if (d[2] == kSubtypeUnion && d.size() >= kUnionMinLength && d[3] == number) {
            answer.dataInterface = d[4];
        } else if (d[2] == kSubtypeEthernet && d.size() >= kEthernetMinLength) {
            answer.macStringIndex = d[3];
        }
    }
    return answer;
}

bool checkIADClass(Bytes set, uint8_t number) {
    const std::vector<Bytes> all = splitDescriptors(set);
    for (size_t k = 1; k < all.size(); ++k) {
        const Bytes d = all[k];
        if (d[1] != kDescInterfaceAssociation || d.size() < kAssociationLength || d[3] == 0) {
            continue;
        }
        const uint8_t first = d[2];
        const uint8_t last = uint8_t(first + d[3] - 1);
        if (number < first || number > last) {
            continue;
        }
        if (d[4] == 0xE0) {
            return false;
        }
        if (d[4] == kClassCdc) {
            return true;
        }
    }
    return true;
}

uint8_t Asciihex_to_binary(char c) {
    if (c >= '0' && c <= '9') {
        return uint8_t(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return uint8_t(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return uint8_t(c - 'a' + 10);
    }
    return 0;
}

std::optional<std::array<uint8_t, 6>> parseMacAddress(std::string_view text) {
    if (text.size() < 12) {
        return std::nullopt;
    }
    std::array<uint8_t, 6> mac{};
    for (size_t i = 0; i < 6; ++i) {
        mac[i] = uint8_t((Asciihex_to_binary(text[2 * i]) << 4) | Asciihex_to_binary(text[2 * i + 1]));
    }
    return mac;
}

}  // namespace composite
