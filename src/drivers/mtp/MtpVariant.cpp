// Property values and descriptors.
#include "drivers/mtp/MtpVariant.h"

#include <algorithm>
#include <cstring>

#include "drivers/mtp/PXMTPLog.h"

namespace mtp {

using VM = CPelltrixMTPVariantMangager;

namespace {
bool isArrayCode(uint16_t type) {
    return type >= 0x4001 && type <= 0x400A;
}
bool isScalarCode(uint16_t type) {
    return type >= 0x0001 && type <= 0x000A;
}
}  // namespace

std::span<const uint8_t> _MTP_VARIANT::valueBytes() const {
    if (isString() || isArray()) {
        return elements;
    }
    return std::span<const uint8_t>(v.data(), std::min<size_t>(m_cbElementSize, v.size()));
}

MTP_RESULT VM::MTP_VariantInit(_MTP_VARIANT& variant) {
    variant = _MTP_VARIANT{};
    return kMtpResultOK;
}

MTP_RESULT VM::MTP_VariantSetType(_MTP_VARIANT& variant, uint16_t type, uint32_t count) {
    variant.m_wDataType = type;
    variant.m_cbElementSize = MTP_GetElementSizeFromDataType(type);
    if (isScalarCode(type)) {
        variant.m_dwNumElements = 1;
    } else if (isArrayCode(type) || type == DATATYPE_STRING) {
        variant.m_dwNumElements = count;
    }
    return kMtpResultOK;
}

MTP_RESULT VM::MTP_VariantClear(_MTP_VARIANT& variant) {
    if (!isArrayCode(variant.m_wDataType) && variant.m_wDataType != DATATYPE_STRING) {
        PXLOG_INFO("m_Variant Tyep is UNDEFINED");
    }
    variant = _MTP_VARIANT{};
    return kMtpResultOK;
}

uint32_t VM::MTP_GetElementSizeFromDataType(uint16_t type) {
    if (type == DATATYPE_STRING) {
        return 2;
    }
    switch (type & ~DATATYPE_ARRAYMASK) {
        case 0x0001:
        case 0x0002:
            return 1;
        case 0x0003:
        case 0x0004:
            return 2;
        case 0x0005:
        case 0x0006:
            return 4;
        case 0x0007:
        case 0x0008:
            return 8;
        case 0x0009:
        case 0x000A:
            return 16;
        default:
            PXLOG_BUGS("INVALID TYPE");
            return 0;
    }
}

MTP_RESULT VM::MTP_GetPropValueRawSize(const _MTP_VARIANT& variant, uint64_t* size, uint32_t* prefix) {
    if (!size) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    uint32_t pre = 0;
    if (variant.isString()) {
        *size = variant.m_dwNumElements ? 2ull * variant.m_dwNumElements + 1 : 1;
        pre = 1;
    } else if (variant.isArray()) {
        *size = uint64_t(variant.m_cbElementSize) * variant.m_dwNumElements + 4;
        pre = 4;
    } else {
        *size = variant.m_cbElementSize;
    }
    if (prefix) {
        *prefix = pre;
    }
    return kMtpResultOK;
}

MTP_RESULT VM::MTP_WritePropValue(const _MTP_VARIANT& variant, uint8_t** cursor, uint32_t room,
                                  const uint8_t* bytes, uint64_t bytesSize) {
    if (!cursor || !*cursor || !bytes || room == 0) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    // The value must come with every byte its type and count declare: nothing the client did not
    // send (or memory past it) goes to the phone.
    const uint64_t need = uint64_t(variant.m_cbElementSize) *
                          (variant.isString() || variant.isArray() ? variant.m_dwNumElements : 1);
    if (bytesSize < need) {
        PXLOG_ERRO("Value of %llu bytes declared with %llu bytes sent", (unsigned long long)need,
                   (unsigned long long)bytesSize);
        return kMtpResultNoFit;
    }
    MTP_RESULT r = kMtpResultOK;
    if (variant.isString()) {
        PXLOG_VERB("DATATYPE_STRING");
        // The units may be unaligned in the caller's buffer.
        std::vector<uint16_t> units(variant.m_dwNumElements);
        if (!units.empty()) {
            std::memcpy(units.data(), bytes, 2 * units.size());
        }
        r = MTP_WriteString(cursor, room, units.empty() ? nullptr : units.data(), uint32_t(units.size()));
        if (r) {
            PXLOG_ERRO("WriteString Failed");
        }
    } else if (variant.isArray()) {
        PXLOG_VERB("DATATYPE_ARRAYMASK");
        r = MTP_WriteArrayPropValue(cursor, room, variant.m_cbElementSize, variant.m_dwNumElements, bytes);
        if (r) {
            PXLOG_ERRO("WriteArrayPropValue Failed");
        }
    } else {
        PXLOG_VERB("DATATYPE_FIXVAR");
        if (room < variant.m_cbElementSize) {
            PXLOG_ERRO("WriteNumber Failed");
            return kMtpResultBufferSmall;
        }
        r = MTP_WriteNumber(cursor, variant.m_cbElementSize, bytes);
        if (r) {
            PXLOG_ERRO("WriteNumber Failed");
        }
    }
    return r;
}

MTP_RESULT MTP_WriteArrayPropValue(uint8_t** cursor, uint32_t room, uint32_t elementSize, uint32_t count,
                                   const uint8_t* elements) {
    if (!cursor || !*cursor || !elements) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    const uint64_t bytes = uint64_t(elementSize) * count;
    if (uint64_t(room) < bytes + 4) {
        PXLOG_ERRO("Buffer (%u bytes) is not big enough to store %u array elements, %u bytes each", room,
                   count, elementSize);
        return kMtpResultBufferSmall;
    }
    (void)MTP_WriteNumber(cursor, 4, &count);
    std::memcpy(*cursor, elements, bytes);
    *cursor += bytes;
    return kMtpResultOK;
}

MTP_RESULT MTP_ParsePropValue(DatasetParser& p, uint32_t remaining, uint16_t type, _MTP_VARIANT& out) {
    if (remaining == 0) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    VM::MTP_VariantInit(out);
    PXLOG_VERB("MtpDataType 0x%04x", type);
    if (type == DATATYPE_STRING) {
        VM::MTP_VariantSetType(out, type, 0);
        MtpString units;
        const MTP_RESULT r = p.MTP_ParseString(remaining, units);
        if (r) {
            PXLOG_ERRO("ParseString failed");
            return r;
        }
        out.m_dwNumElements = uint32_t(units.size());
        out.elements.resize(2 * units.size());
        if (!units.empty()) {
            std::memcpy(out.elements.data(), units.data(), out.elements.size());
        }
        return kMtpResultOK;
    }
    if (type & DATATYPE_ARRAYMASK) {
        const MTP_RESULT r = MTP_ParseArrayPropValue(p, remaining, type, out);
        if (r) {
            PXLOG_ERRO("ParseArrayPropValue failed");
        }
        return r;
    }
    VM::MTP_VariantSetType(out, type, 1);
    if (remaining < out.m_cbElementSize) {
        PXLOG_ERRO("Raw data is too short (%u byte, %u byte)", remaining, out.m_cbElementSize);
        return kMtpResultNoFit;
    }
    const MTP_RESULT r = p.MTP_ParseNumber(out.m_cbElementSize, uint32_t(out.v.size()), out.v.data());
    if (r) {
        PXLOG_ERRO("ParseNumber failed");
    }
    return r;
}

MTP_RESULT MTP_ParseArrayPropValue(DatasetParser& p, uint32_t remaining, uint16_t type, _MTP_VARIANT& out) {
    if (type == 0) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    out.elements.clear();
    if (remaining <= 3) {
        PXLOG_ERRO("Raw data is too short");
        return kMtpResultNoFit;
    }
    uint32_t n = 0;
    if (const MTP_RESULT r = p.parse(n); r) {
        PXLOG_ERRO("ParseNumber failed");
        return r;
    }
    VM::MTP_VariantSetType(out, type, n);
    if (n == 0) {
        PXLOG_NOTI("ZRO ELMNT ARRY");
        return kMtpResultOK;
    }
    auto emptied = [&](MTP_RESULT r) {
        out.elements.clear();
        out.m_cbElementSize = 0;
        out.m_dwNumElements = 0;
        return r;
    };
    const uint64_t bytes = uint64_t(out.m_cbElementSize) * n;
    if (bytes > 0xFFFFFFFFull) {
        PXLOG_ERRO("Invalid value (TOO BIG) detected for nItems(%u) * ItemBytes (%u)", n,
                   out.m_cbElementSize);
        return emptied(kMtpResultBadArray);
    }
    if (uint64_t(remaining) < bytes + 4) {
        PXLOG_ERRO("There are too many items in the array, it does not fit within the raw buffer");
        return emptied(kMtpResultNoFit);
    }
    out.elements.resize(bytes);
    if (!p.takeBytes(out.elements.data(), uint32_t(bytes))) {
        PXLOG_ERRO("Not enough string data in queue.");
        return emptied(kMtpResultTooShort);
    }
    return kMtpResultOK;
}

MTP_RESULT MTP_ParsePropEnumValues(DatasetParser& p, uint32_t remaining, uint16_t type,
                                   std::vector<_MTP_VARIANT>& values) {
    values.clear();
    if (remaining == 0) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    const uint64_t end = uint64_t(p.consumed()) + remaining;
    // The count is read from the enumeration's own bytes, never from what follows the dataset.
    if (remaining < 2) {
        PXLOG_ERRO("Raw data is too short");
        return kMtpResultNoFit;
    }
    uint16_t n = 0;
    if (const MTP_RESULT r = p.parse(n); r) {
        PXLOG_ERRO("ParseNumber failed");
        return r;
    }
    // Every value takes at least a byte (a string's count, an array's count, a number's bytes):
    // a count the bytes left cannot back is refused before anything is made for it, and a type
    // of no size cannot stretch a few bytes into thousands of empty values.
    const uint32_t elementSize = VM::MTP_GetElementSizeFromDataType(type);
    const uint64_t smallest = type == DATATYPE_STRING       ? 1
                              : (type & DATATYPE_ARRAYMASK) ? 4
                                                            : std::max<uint32_t>(elementSize, 1);
    if (uint64_t(n) * smallest > remaining - 2) {
        PXLOG_ERRO("%u enumeration values do not fit %u bytes", n, remaining - 2);
        return kMtpResultBadArray;
    }
    values.resize(n);
    for (auto& value : values) {
        const uint32_t left = p.consumed() >= end ? 0 : uint32_t(end - p.consumed());
        if (const MTP_RESULT r = MTP_ParsePropValue(p, left, type, value); r) {
            PXLOG_ERRO("ParsePropValue failed");
            values.clear();
            return r;
        }
    }
    return kMtpResultOK;
}

MTP_RESULT MTP_ParseRawDevicePropDescData(ByteSource& source, _MTP_DEVICE_PROP_DESC& desc, uint32_t size) {
    desc = _MTP_DEVICE_PROP_DESC{};
    if (size == 0) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    if (size <= 4) {
        PXLOG_ERRO("raw data is too short");
        return kMtpResultTooShort;
    }
    DatasetParser p(source, size);
    if (MTP_RESULT r = p.parse(desc.DevicePropertyCode);
        r || (r = p.parse(desc.DataType)) || (r = p.parse(desc.GetSet))) {
        PXLOG_ERRO("ParseNumber failed");
        return r;
    }
    for (_MTP_VARIANT* value : {&desc.FactoryDefaultValue, &desc.CurrentValue}) {
        if (const MTP_RESULT r = MTP_ParsePropValue(p, p.remaining(), desc.DataType, *value); r) {
            PXLOG_ERRO("ParsePropValue failed for default property value");
            return r;
        }
    }
    if (p.remaining() == 0) {
        PXLOG_ERRO("raw data is too short");
        return kMtpResultTooShort;
    }
    if (const MTP_RESULT r = p.parse(desc.FormFlag); r) {
        PXLOG_ERRO("ParseNumber failed");
        return r;
    }
    if (desc.FormFlag == kFormRange) {
        const char* failures[] = {"ParsePropValue failed for RangeMin Value",
                                  "ParsePropValue failed for RangeMax Value",
                                  "ParsePropValue failed for RangeStep Value"};
        _MTP_VARIANT* range[] = {&desc.MinimumValue, &desc.MaximumValue, &desc.StepSize};
        for (int i = 0; i < 3; ++i) {
            if (const MTP_RESULT r = MTP_ParsePropValue(p, p.remaining(), desc.DataType, *range[i]); r) {
                PXLOG_ERRO("%s", failures[i]);
                return r;
            }
        }
    } else if (desc.FormFlag == kFormEnumeration) {
        if (const MTP_RESULT r = MTP_ParsePropEnumValues(p, p.remaining(), desc.DataType, desc.EnumValues);
            r) {
            PXLOG_ERRO("ParsePropEnumValue failed");
            return r;
        }
    }
    return kMtpResultOK;
}

MTP_RESULT MTP_ParseRawObjectPropDescData(ByteSource& source, _MTP_OBJECT_PROP_DESC& desc, uint32_t size) {
    desc = _MTP_OBJECT_PROP_DESC{};
    if (size == 0) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    if (size <= 4) {
        PXLOG_ERRO("Raw data is too short");
        return kMtpResultNoFit;
    }
    DatasetParser p(source, size);
    if (MTP_RESULT r = p.parse(desc.PropertyCode);
        r || (r = p.parse(desc.DataType)) || (r = p.parse(desc.GetSet))) {
        PXLOG_ERRO("ParseNumber failed");
        return r;
    }
    if (const MTP_RESULT r = MTP_ParsePropValue(p, p.remaining(), desc.DataType, desc.FactoryDefaultValue);
        r) {
        PXLOG_ERRO("ParsePropValue failed for default property value");
        return r;
    }
    if (p.remaining() <= 4) {
        PXLOG_ERRO("Raw data is too short");
        return kMtpResultNoFit;
    }
    if (MTP_RESULT r = p.parse(desc.GroupCode); r || (r = p.parse(desc.FormFlag))) {
        PXLOG_ERRO("ParseNumber failed");
        return r;
    }
    switch (desc.FormFlag) {
        case kFormRange: {
            const char* failures[] = {"ParsepropValue failed for RangeMin value",
                                      "ParsePropValue failed for RangeMax value",
                                      "ParsePropValue failed for RangeStep value"};
            _MTP_VARIANT* range[] = {&desc.MinimumValue, &desc.MaximumValue, &desc.StepSize};
            for (int i = 0; i < 3; ++i) {
                if (const MTP_RESULT r = MTP_ParsePropValue(p, p.remaining(), desc.DataType, *range[i]); r) {
                    PXLOG_ERRO("%s", failures[i]);
                    return r;
                }
            }
            return kMtpResultOK;
        }
        case kFormEnumeration:
            if (const MTP_RESULT r =
                    MTP_ParsePropEnumValues(p, p.remaining(), desc.DataType, desc.EnumValues);
                r) {
                PXLOG_ERRO("ParsePropEnumValues failed");
                return r;
            }
            return kMtpResultOK;
        case kFormRegularExpression:
            if (const MTP_RESULT r =
                    MTP_ParsePropValue(p, p.remaining(), desc.DataType, desc.RegularExpression);
                r) {
                PXLOG_ERRO("ParsePropValue failed for RangeMax value");
                return r;
            }
            return kMtpResultOK;
        default:
            // A form this driver does not read (no form among them): its bytes are dropped so
            // that the next dataset starts clean. Dropping them needs no pause.
            p.skip(p.remaining());
            PXLOG_ERRO("Cant parse Form Flag(0x%02x)", desc.FormFlag);
            return kMtpResultOK;
    }
}

}  // namespace mtp
