// Property values of any MTP data type in one typed holder (`_MTP_VARIANT`), their parsers and
// writers, and the two property descriptors with their parsers.
//
// Data types: 0xFFFF the string; bit 0x4000 an array (0x4001 AINT8 .. 0x400A AUINT128); any other
// code a scalar (0x0001 INT8 .. 0x000A UINT128). Element sizes 1, 2, 4, 8, 16 bytes by pairs of
// codes, 2 for the string (one UTF-16 unit), 0 for a code the standard does not know.
//
//   value          scalar: the element's bytes; array: u32 count, then the elements;
//                  string: u8 count, then the code units
//   DevicePropDesc u16 code, u16 DataType, u8 GetSet, value FactoryDefault, value Current,
//                  u8 FormFlag, then the form: 1 range (min, max, step), 2 enumeration (u16 n,
//                  n values)
//   ObjectPropDesc u16 code, u16 DataType, u8 GetSet, value FactoryDefault, u32 GroupCode,
//                  u8 FormFlag, then the form: 1 range, 2 enumeration, 5 regular expression
//                  (a string); every other form's bytes are dropped
//
// Threads: the calling client's.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "drivers/mtp/MtpDataset.h"

namespace mtp {

inline constexpr uint16_t DATATYPE_STRING = 0xFFFF;
inline constexpr uint16_t DATATYPE_ARRAYMASK = 0x4000;

inline constexpr uint8_t kFormNone = 0;
inline constexpr uint8_t kFormRange = 1;
inline constexpr uint8_t kFormEnumeration = 2;
inline constexpr uint8_t kFormRegularExpression = 5;

// One value: a scalar in `v` (its first m_cbElementSize bytes), an array's elements or a
// string's code units in `elements` (m_cbElementSize * m_dwNumElements bytes).
struct _MTP_VARIANT {
    uint16_t m_wDataType = 0;
    uint32_t m_cbElementSize = 0;
    uint32_t m_dwNumElements = 0;
    std::array<uint8_t, 16> v{};
    std::vector<uint8_t> elements;

    bool isString() const { return m_wDataType == DATATYPE_STRING; }
    bool isArray() const { return m_wDataType != DATATYPE_STRING && (m_wDataType & DATATYPE_ARRAYMASK); }
    // The value bytes as held (the scalar's element bytes, or the elements).
    std::span<const uint8_t> valueBytes() const;
};

// The variant operations (static, no object).
struct CPelltrixMTPVariantMangager {
    static MTP_RESULT MTP_VariantInit(_MTP_VARIANT& variant);
    static MTP_RESULT MTP_VariantSetType(_MTP_VARIANT& variant, uint16_t type, uint32_t count);
    static MTP_RESULT MTP_VariantClear(_MTP_VARIANT& variant);
    static uint32_t MTP_GetElementSizeFromDataType(uint16_t type);
    // The value's wire size (64 bits) and the size of its count prefix.
    static MTP_RESULT MTP_GetPropValueRawSize(const _MTP_VARIANT& variant, uint64_t* size, uint32_t* prefix);
    // Writes a value of the variant's type, element size and count from `bytes`, which must hold
    // its element bytes (`bytesSize` of them): a count that the bytes do not back is refused.
    static MTP_RESULT MTP_WritePropValue(const _MTP_VARIANT& variant, uint8_t** cursor, uint32_t room,
                                         const uint8_t* bytes, uint64_t bytesSize);
};

MTP_RESULT MTP_WriteArrayPropValue(uint8_t** cursor, uint32_t room, uint32_t elementSize, uint32_t count,
                                   const uint8_t* elements);

MTP_RESULT MTP_ParsePropValue(DatasetParser& p, uint32_t remaining, uint16_t type, _MTP_VARIANT& out);
MTP_RESULT MTP_ParseArrayPropValue(DatasetParser& p, uint32_t remaining, uint16_t type, _MTP_VARIANT& out);
MTP_RESULT MTP_ParsePropEnumValues(DatasetParser& p, uint32_t remaining, uint16_t type,
                                   std::vector<_MTP_VARIANT>& values);

struct _MTP_DEVICE_PROP_DESC {
    uint16_t DevicePropertyCode = 0x5000;
    uint16_t DataType = 0;
    uint8_t GetSet = 0;
    _MTP_VARIANT CurrentValue;         // the dataset's second value
    _MTP_VARIANT FactoryDefaultValue;  // the dataset's first value
    uint8_t FormFlag = 0;
    std::vector<_MTP_VARIANT> EnumValues;  // NumberOfValues is its size
    _MTP_VARIANT MinimumValue;
    _MTP_VARIANT MaximumValue;
    _MTP_VARIANT StepSize;
};

struct _MTP_OBJECT_PROP_DESC {
    uint16_t PropertyCode = 0xD000;
    uint16_t DataType = 0;
    uint8_t GetSet = 0;
    _MTP_VARIANT FactoryDefaultValue;
    uint8_t FormFlag = 0;
    uint32_t GroupCode = 0;
    std::vector<_MTP_VARIANT> EnumValues;
    _MTP_VARIANT MinimumValue;
    _MTP_VARIANT MaximumValue;
    _MTP_VARIANT StepSize;
    _MTP_VARIANT RegularExpression;
};

MTP_RESULT MTP_ParseRawDevicePropDescData(ByteSource& source, _MTP_DEVICE_PROP_DESC& desc, uint32_t size);
MTP_RESULT MTP_ParseRawObjectPropDescData(ByteSource& source, _MTP_OBJECT_PROP_DESC& desc, uint32_t size);

}  // namespace mtp
