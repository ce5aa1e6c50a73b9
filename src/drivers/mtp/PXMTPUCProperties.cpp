// The user client's property operations: descriptors fetched one field at a time, values got in
// run, size and fetch phases and set in run, declare and send phases, the supported property
// codes, and property lists got element by element or sent whole.
//
// A value crosses to the client as its bytes alone: a string's UTF-16 units with the NUL and
// without the count byte, an array's elements without the count, a scalar's little-endian
// bytes. Descriptor values cross as the 26-byte variant record below, followed for field 3 (and
// the device descriptor's field 4) by the value's bytes when it is a string or an array:
//
//   offset  size  field
//   0       2     data type (0: no value)
//   2       4     bytes per element (2 for a string)
//   6       4     elements: 1 for a scalar, the array's count, a string's units with the NUL
//   10      16    a scalar's value in its first bytes, the rest zero; zero for a string or array
//
// A structure larger than the inline limit crosses as a descriptor, which on this socket holds
// the same bytes: every fetch and send here takes both forms, so no field, value or list is
// "delivered" or "sent" empty for being large.
#include <cstring>

#include "drivers/mtp/MtpPropList.h"
#include "drivers/mtp/PXMTPLog.h"
#include "drivers/mtp/PXMTPUC.h"
#include "drivers/mtp/PXMTPUCArgs.h"

namespace mtp {

using namespace kit;
using namespace ucargs;
using UC = com_torvane_driver_PXMTPUC;
using VM = CPelltrixMTPVariantMangager;

namespace {

constexpr uint32_t kVariantRecordSize = 26;
constexpr uint32_t kRecordTypeAt = 0;
constexpr uint32_t kRecordElementSizeAt = 2;
constexpr uint32_t kRecordCountAt = 6;
constexpr uint32_t kRecordValueAt = 10;
static_assert(kRecordValueAt + 16 == kVariantRecordSize);

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = uint8_t(v >> (8 * i));
    }
}

void appendRecord(std::vector<uint8_t>& b, const _MTP_VARIANT& v) {
    const size_t at = b.size();
    b.resize(at + kVariantRecordSize, 0);
    put16(b, at + kRecordTypeAt, v.m_wDataType);
    put32(b, at + kRecordElementSizeAt, v.m_cbElementSize);
    put32(b, at + kRecordCountAt, v.m_dwNumElements);
    if (!v.isString() && !v.isArray()) {
        const auto value = v.valueBytes();
        std::memcpy(b.data() + at + kRecordValueAt, value.data(), std::min<size_t>(value.size(), 16));
    }
}

template <typename T>
DescField fixedField(T value) {
    DescField f{true, std::vector<uint8_t>(sizeof(T)), 0, 0, 0};
    std::memcpy(f.bytes.data(), &value, sizeof(T));
    return f;
}

DescField valueField(const _MTP_VARIANT& v) {
    DescField f{true, {}, 0, 0, 0};
    appendRecord(f.bytes, v);
    if (v.isString()) {
        f.bytes.insert(f.bytes.end(), v.elements.begin(), v.elements.end());
        f.out2 = v.m_dwNumElements;
    } else if (v.isArray()) {
        f.bytes.insert(f.bytes.end(), v.elements.begin(), v.elements.end());
        f.out0 = v.m_dwNumElements;
        f.out1 = v.m_cbElementSize;
    }
    return f;
}

DescField recordField(const _MTP_VARIANT& v) {
    DescField f{true, {}, 0, 0, 0};
    appendRecord(f.bytes, v);
    return f;
}

DescField enumField(const std::vector<_MTP_VARIANT>& values) {
    DescField f{true, {}, values.size(), kVariantRecordSize, 0};
    for (const auto& v : values) {
        appendRecord(f.bytes, v);
    }
    return f;
}

DescField deviceDescField(const _MTP_DEVICE_PROP_DESC& d, uint64_t n) {
    switch (n) {
        case 0:
            return fixedField(d.DevicePropertyCode);
        case 1:
            return fixedField(d.DataType);
        case 2:
            return fixedField(d.GetSet);
        case 3:
            return valueField(d.CurrentValue);
        case 4:
            return valueField(d.FactoryDefaultValue);
        case 5:
            return fixedField(d.FormFlag);
        case 6:
            return fixedField(uint32_t(d.EnumValues.size()));
        case 7:
            return enumField(d.EnumValues);
        case 8:
            return recordField(d.MinimumValue);
        case 9:
            return recordField(d.MaximumValue);
        case 10:
            return recordField(d.StepSize);
        default:
            return {};
    }
}

DescField objectDescField(const _MTP_OBJECT_PROP_DESC& d, uint64_t n) {
    switch (n) {
        case 0:
            return fixedField(d.PropertyCode);
        case 1:
            return fixedField(d.DataType);
        case 2:
            return fixedField(d.GetSet);
        case 3:
            return valueField(d.FactoryDefaultValue);
        case 4:
            return fixedField(d.FormFlag);
        case 5:
            return fixedField(d.GroupCode);
        case 6:
            return fixedField(uint32_t(d.EnumValues.size()));
        case 7:
            return enumField(d.EnumValues);
        case 8:
            return recordField(d.MinimumValue);
        case 9:
            return recordField(d.MaximumValue);
        case 10:
            return recordField(d.StepSize);
        default:
            return {};
    }
}

// The bytes a value takes in a call: what its wire form holds after its count.
uint64_t valueByteSize(const _MTP_VARIANT& v) {
    uint64_t wire = 0;
    uint32_t prefix = 0;
    VM::MTP_GetPropValueRawSize(v, &wire, &prefix);
    return wire - prefix;
}

}  // namespace

IOReturn UC::getDevicePropDesc(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 10) {
        return responsePhase(args, [&](uint16_t* code) {
            return call_->GetDevicePropDesc(&m_DevicePropDesc, uint16_t(in(args, 1)), code);
        });
    }
    return descriptorField(selector, args, 12, deviceDescField(m_DevicePropDesc, in(args, 1)));
}

IOReturn UC::getObjectPropDesc(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 35) {
        return responsePhase(args, [&](uint16_t* code) {
            return call_->GetObjectPropDesc(&m_ObjectPropDesc, uint16_t(in(args, 1)), uint16_t(in(args, 2)),
                                            code);
        });
    }
    return descriptorField(selector, args, 37, objectDescField(m_ObjectPropDesc, in(args, 1)));
}

IOReturn UC::getDevicePropValue(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    switch (selector) {
        case 52:
            return responsePhase(args, [&](uint16_t* code) {
                return call_->GetDevicePropValue(uint16_t(in(args, 1)), uint16_t(in(args, 2)), &m_Variant,
                                                 code);
            });
        case 53: {
            const uint64_t size = valueByteSize(m_Variant);
            out(args, 0, size);
            setStructureOutputCheck(54, size);
            return kIOReturnSuccess;
        }
        default: {
            const auto bytes = m_Variant.valueBytes();
            fill(args, bytes.data(), bytes.size());
            return kIOReturnSuccess;
        }
    }
}

IOReturn UC::getObjectPropValue(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    switch (selector) {
        case 32:
            return responsePhase(args, [&](uint16_t* code) {
                return call_->GetObjectPropValue(uint32_t(in(args, 1)), uint16_t(in(args, 2)),
                                                 uint16_t(in(args, 3)), &m_Variant, code);
            });
        case 33: {
            uint64_t wire = 0;
            uint32_t prefix = 0;
            VM::MTP_GetPropValueRawSize(m_Variant, &wire, &prefix);
            const uint64_t size = wire - prefix;
            PXLOG_VERB("DataChunkSiz %lu, Len Byte %u", (unsigned long)wire, prefix);
            if (size == 0) {
                VM::MTP_VariantInit(m_Variant);
            }
            out(args, 0, size);
            setStructureOutputCheck(34, size);
            return kIOReturnSuccess;
        }
        default: {
            // The value is delivered once: whatever happens here, it is not held afterwards.
            struct Clear {
                _MTP_VARIANT& v;
                ~Clear() { VM::MTP_VariantClear(v); }
            } clear{m_Variant};
            if (args.hasOutputDescriptor) {
                PXLOG_VERB("OutputSize %lld", (long long)args.structureOutput.size());
            }
            if (m_Variant.m_wDataType == 0 && !args.structureOutput.empty()) {
                PXLOG_BUGS("m_Variant Tyep is UNDEFINED");
                return kIOReturnInvalid;
            }
            if (m_Variant.isString()) {
                // Only the sizes: a value may be a user's file name or text.
                PXLOG_VERB("m_cbElementSize %d, m_dwNumElements %d", int(m_Variant.m_cbElementSize),
                           int(m_Variant.m_dwNumElements));
            } else if (m_Variant.isArray()) {
                PXLOG_VERB("ARRAY MSK");
            } else {
                PXLOG_VERB("ELSE");
            }
            const auto bytes = m_Variant.valueBytes();
            fill(args, bytes.data(), bytes.size());
            return kIOReturnSuccess;
        }
    }
}

IOReturn UC::declareValue(ExternalMethodArguments& args, uint32_t sendSelector) {
    VM::MTP_VariantClear(m_Variant);
    const uint16_t type = uint16_t(in(args, 1));
    const uint64_t count = in(args, 2);
    const uint64_t bytes = in(args, 3);
    VM::MTP_VariantSetType(m_Variant, type, uint32_t(count));
    // The bytes the client will send must be exactly the value its type and count declare:
    // the container then carries no byte the client did not send, and no sent byte is lost.
    uint64_t need = 0;
    bool fits = m_Variant.m_cbElementSize != 0 && count <= 0xFFFFFFFFull;
    if (fits && m_Variant.isString()) {
        fits = count <= kMaxStringUnits;
        need = 2 * count;
    } else if (fits && m_Variant.isArray()) {
        need = uint64_t(m_Variant.m_cbElementSize) * count;
    } else {
        need = m_Variant.m_cbElementSize;
    }
    if (!fits || bytes != need) {
        PXLOG_ERRO("Value of type 0x%04x, count %llu declared with %llu bytes", type,
                   (unsigned long long)count, (unsigned long long)bytes);
        VM::MTP_VariantInit(m_Variant);
        return kIOReturnBadArgument;
    }
    setStructureInputCheck(sendSelector, bytes);
    return kIOReturnSuccess;
}

IOReturn UC::buildValueContainer(std::span<const uint8_t> bytes, std::vector<uint8_t>* container,
                                 uint64_t* length) {
    if (m_Variant.m_cbElementSize == 0) {
        PXLOG_ERRO("No value declared");
        return kIOReturnInvalid;
    }
    uint64_t wire = 0;
    VM::MTP_GetPropValueRawSize(m_Variant, &wire, nullptr);
    if (kHeaderSize + wire > 0xFFFFFFFFull) {
        PXLOG_ERRO("DataContainer alloc failed");
        return kIOReturnNoMemory;
    }
    PXLOG_VERB("cbReq %ld, cbChunk %ld, HDR %ld ", long(kHeaderSize + wire), long(wire), long(kHeaderSize));
    container->assign(kHeaderSize + wire, 0);
    uint8_t* cursor = container->data() + kHeaderSize;
    static const uint8_t none = 0;
    if (VM::MTP_WritePropValue(m_Variant, &cursor, uint32_t(wire), bytes.empty() ? &none : bytes.data(),
                               bytes.size()) != kMtpResultOK) {
        // A string without its NUL among the units sent, or one too long for its count byte.
        container->clear();
        return kIOReturnUnformattedMedia;
    }
    // A string that ends early is sent as written, not padded to its declared count.
    *length = uint64_t(cursor - container->data());
    return kIOReturnSuccess;
}

IOReturn UC::setDevicePropValue(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    switch (selector) {
        case 25:
            return requestPhase(args, [&](uint16_t* code) {
                return call_->SetDevicePropValue(kMTPActionRequest, uint16_t(in(args, 1)), nullptr, 0, code);
            });
        case 26:
            out(args, 0, kResponseUndefined);
            return declareValue(args, 27);
        default: {
            std::vector<uint8_t> container;
            uint64_t length = 0;
            const IOReturn built = buildValueContainer(args.structureInput, &container, &length);
            VM::MTP_VariantClear(m_Variant);
            return sendPhase(args, built, [&](uint16_t* code) {
                return call_->SetDevicePropValue(kMTPActionResponse, 0, &container, length, code);
            });
        }
    }
}

IOReturn UC::setObjectPropValue(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    switch (selector) {
        case 38:
            return requestPhase(args, [&](uint16_t* code) {
                return call_->SetObjectPropValue(kMTPActionRequest, uint32_t(in(args, 1)),
                                                 uint16_t(in(args, 2)), nullptr, 0, code);
            });
        case 39:
            return declareValue(args, 40);
        default: {
            if (args.hasInputDescriptor) {
                PXLOG_VERB("InputSize %lld", (long long)args.structureInput.size());
            }
            std::vector<uint8_t> container;
            uint64_t length = 0;
            const IOReturn built = buildValueContainer(args.structureInput, &container, &length);
            return sendPhase(args, built, [&](uint16_t* code) {
                return call_->SetObjectPropValue(kMTPActionResponse, 0, 0, &container, length, code);
            });
        }
    }
}

IOReturn UC::getObjectPropsSupported(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    switch (selector) {
        case 7:
            releaseElements();
            return responsePhase(args, [&](uint16_t* code) {
                std::vector<uint16_t> codes;
                const IOReturn st = call_->GetObjectPropsSupported(uint16_t(in(args, 1)), &codes, code);
                PXLOG_VERB("kRet 0x%x, RespCode 0x%04x", st, *code);
                m_ElementBytes.resize(2 * codes.size());
                for (size_t i = 0; i < codes.size(); ++i) {
                    m_ElementBytes[2 * i] = uint8_t(codes[i]);
                    m_ElementBytes[2 * i + 1] = uint8_t(codes[i] >> 8);
                }
                m_ElementsCount = uint32_t(codes.size());
                m_ElementsSize = uint32_t(m_ElementBytes.size());
                return st;
            });
        case 8:
            return heldArraySize(args, 9);
        default:
            return deliverHeldArray(args, m_ElementBytes.data(), m_ElementsCount, 2);
    }
}

IOReturn UC::getObjectPropList(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 61) {
        releaseElements();
        const IOReturn st = responsePhase(args, [&](uint16_t* code) {
            return call_->GetObjectPropList(uint32_t(in(args, 1)), uint16_t(in(args, 2)),
                                            uint16_t(in(args, 3)), uint32_t(in(args, 4)),
                                            uint32_t(in(args, 5)), &m_ElementBytes, &m_ElementsCount, code);
        });
        m_ElementsSize = uint32_t(m_ElementBytes.size());
        out(args, 1, m_ElementsCount);
        return st;
    }
    if (selector == 64) {
        if (uint32_t(in(args, 1)) != 0xFFFFFFFFu) {
            return kIOReturnError;
        }
        releaseElements();
        return kIOReturnSuccess;
    }
    const uint64_t index = in(args, 1);
    if (index >= m_ElementsCount) {
        PXLOG_ERRO("Bad arguement. request index[%d], but max element count %d", int(index),
                   int(m_ElementsCount));
        return kIOReturnBadArgument;
    }
    uint32_t handle = 0;
    uint16_t property = 0;
    if (selector == 62) {
        uint64_t size = 0;
        const IOReturn st = com_torvane_driver_PXMTP::GetObjectPropListElementSize(
            m_ElementBytes, uint32_t(index), &handle, &property, &size);
        if (st == kIOReturnSuccess) {
            out(args, 0, size);
            out(args, 1, property);
            out(args, 2, handle);
            setStructureOutputCheck(63, size);
        }
        return st;
    }
    auto& o = args.structureOutput;
    std::fill(o.begin(), o.end(), 0);
    const IOReturn st = com_torvane_driver_PXMTP::GetObjectPropListElement(m_ElementBytes, uint32_t(index),
                                                                           &handle, &property, o);
    args.structureOutputFilled = uint32_t(o.size());
    out(args, 0, handle);
    out(args, 1, property);
    out(args, 2, 0);
    return st;
}

IOReturn UC::checkedList(const ExternalMethodArguments& args, uint32_t* count) {
    // The count must be what the bytes sent hold, element by element and to the last byte: the
    // phone walks the list by the count.
    const uint64_t declared = in(args, 1);
    const auto extent = declared <= 0xFFFFFFFFull ? propListExtent(args.structureInput, uint32_t(declared))
                                                  : std::optional<uint64_t>();
    if (!extent || *extent != args.structureInput.size()) {
        PXLOG_ERRO("%llu properties declared with %zu bytes", (unsigned long long)declared,
                   args.structureInput.size());
        return kIOReturnBadArgument;
    }
    *count = uint32_t(declared);
    return kIOReturnSuccess;
}

IOReturn UC::setObjectPropList(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    switch (selector) {
        case 65:
            releaseElements();
            return requestPhase(args, [&](uint16_t* code) {
                return call_->SetObjectPropList(kMTPActionRequest, {}, 0, nullptr, code);
            });
        case 66:
            setStructureInputCheck(67, in(args, 1));
            return kIOReturnSuccess;
        default: {
            uint32_t count = 0;
            uint32_t failed = 0;
            const IOReturn st = sendPhase(args, checkedList(args, &count), [&](uint16_t* code) {
                return call_->SetObjectPropList(kMTPActionResponse, args.structureInput, count, &failed,
                                                code);
            });
            out(args, 1, failed);
            return st;
        }
    }
}

IOReturn UC::sendObjectPropList(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    switch (selector) {
        case 49: {
            releaseElements();
            // StorageID, ParentObjectHandle, ObjectFormatCode (u16), ObjectSize upper and lower.
            std::vector<uint8_t> block(kSendPropListParamsSize, 0);
            put32(block, 0, uint32_t(in(args, 1)));
            put32(block, 4, uint32_t(in(args, 2)));
            put16(block, 8, uint16_t(in(args, 3)));
            put32(block, 10, uint32_t(in(args, 4)));
            put32(block, 14, uint32_t(in(args, 5)));
            return requestPhase(args, [&](uint16_t* code) {
                return call_->SendObjectPropList(kMTPActionRequest, block, 0, nullptr, code);
            });
        }
        case 50:
            setStructureInputCheck(51, in(args, 1));
            return kIOReturnSuccess;
        default: {
            uint32_t results[4] = {};
            uint32_t count = 0;
            const IOReturn st = sendPhase(args, checkedList(args, &count), [&](uint16_t* code) {
                return call_->SendObjectPropList(kMTPActionResponse, args.structureInput, count, results,
                                                 code);
            });
            for (uint32_t i = 0; i < 4; ++i) {
                out(args, i + 1, results[i]);
            }
            return st;
        }
    }
}

}  // namespace mtp
