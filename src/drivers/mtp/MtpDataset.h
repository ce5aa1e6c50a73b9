// The MTP datasets the phone sends (DeviceInfo, StorageInfo, ObjectInfo, number arrays) and the
// one the driver sends (the ObjectInfo of SendObjectInfo): the wire primitives, the in-memory
// forms, their bounded parsers and the ObjectInfo writer.
//
// Wire forms (all little-endian):
//   number  1, 2, 4 or 8 bytes
//   string  u8 count c, then c UTF-16 code units (the last one the NUL); c = 0 is the empty string
//   array   u32 element count n, then n elements
//
//   DeviceInfo   u16 StandardVersion, u32 VendorExtensionID, u16 VendorExtensionVersion,
//                string VendorExtensionDesc, u16 FunctionalMode, five u16 arrays (operations,
//                events, device properties, capture formats, playback formats), four strings
//                (Manufacturer, Model, DeviceVersion, SerialNumber)
//   StorageInfo  u16 StorageType, u16 FilesystemType, u16 AccessCapability, u64 MaxCapacity,
//                u64 FreeSpaceInBytes, u32 FreeSpaceInObjects, string StorageDescription,
//                string VolumeIdentifier                                  (fixed part: 26 bytes)
//   ObjectInfo   0 u32 StorageID, 4 u16 ObjectFormat, 6 u16 ProtectionStatus,
//                8 u32 or u64 ObjectCompressedSize (the width the device uses), then u16
//                ThumbFormat, u32 ThumbCompressedSize, ThumbPixWidth, ThumbPixHeight,
//                ImagePixWidth, ImagePixHeight, ImageBitDepth, ParentObject, u16 AssociationType,
//                u32 AssociationDesc, u32 SequenceNumber, then four strings (FileName,
//                CaptureDate, ModificationDate, Keywords)      (fixed part: 52 or 56 bytes)
//
// The parsers take their bytes from a ByteSource one field at a time (the receive ring in the
// driver, a span in tests and fuzzing) and keep a count of the bytes they consumed; every read
// of a variable-length field is checked against the bytes of the dataset that remain. Sizes are
// computed in 64 bits. Threads: the calling client's; no lock beyond the ring's own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "drivers/mtp/CirQueue.h"

namespace mtp {

// The result of every parse and write helper; 0 is success.
using MTP_RESULT = uint32_t;
enum : MTP_RESULT {
    kMtpResultOK = 0,
    kMtpResultNoFit = 6,         // a value does not fit the bytes or the string limit
    kMtpResultBadString = 15,    // a count byte announces more bytes than remain
    kMtpResultInvalidArgs = 16,  // a missing argument or a size of 0 where one is needed
    kMtpResultBufferSmall = 18,  // the output buffer is too small
    kMtpResultRingShort = 19,    // the source holds fewer bytes than a field needs
    kMtpResultBadArray = 25,     // an element count that does not fit the dataset
    kMtpResultNoMemory = 26,     // an allocation failed
    kMtpResultTooShort = 27,     // the dataset is too short for its fixed fields
};

// Where a parser takes its bytes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies at most `n` bytes into `dst`; the number copied.
    virtual uint32_t take(uint8_t* dst, uint32_t n) = 0;
};

class SpanSource : public ByteSource {
public:
    explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint32_t take(uint8_t* dst, uint32_t n) override;
    size_t left() const { return bytes_.size() - pos_; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

class RingSource : public ByteSource {
public:
    explicit RingSource(_CirQueue& ring) : ring_(ring) {}
    uint32_t take(uint8_t* dst, uint32_t n) override;

private:
    _CirQueue& ring_;
};

// A string as received: its code units, the NUL included when the phone sent one. The count
// byte of the wire is units.size(). An absent string is empty.
using MtpString = std::vector<uint16_t>;

struct _MTP_DEVICE_INFO_EX {
    uint16_t StandardVersion = 0;
    uint32_t VendorExtensionID = 0;
    uint16_t VendorExtensionVersion = 0;
    MtpString VendorExtensionDesc;
    uint16_t FunctionalMode = 0;
    std::vector<uint16_t> OperationsSupported;
    std::vector<uint16_t> EventsSupported;
    std::vector<uint16_t> DevicePropertiesSupported;
    std::vector<uint16_t> CaptureFormats;
    std::vector<uint16_t> PlaybackFormats;
    MtpString Manufacturer;
    MtpString Model;
    MtpString DeviceVersion;
    MtpString SerialNumber;
};

struct _MTP_STORAGE_INFO_EX {
    uint16_t StorageType = 0;
    uint16_t FilesystemType = 0;
    uint16_t AccessCapability = 0;
    uint64_t MaxCapacity = 0;
    uint64_t FreeSpaceInBytes = 0;
    uint32_t FreeSpaceInObjects = 0;
    MtpString StorageDescription;
    MtpString VolumeIdentifier;
};

struct _MTP_OBJECT_INFO_EX {
    uint32_t StorageID = 0;
    uint16_t ObjectFormat = 0;
    uint16_t ProtectionStatus = 0;
    uint64_t ObjectCompressedSize = 0;  // 4 or 8 bytes on the wire
    uint16_t ThumbFormat = 0;
    uint32_t ThumbCompressedSize = 0;
    uint32_t ThumbPixWidth = 0;
    uint32_t ThumbPixHeight = 0;
    uint32_t ImagePixWidth = 0;
    uint32_t ImagePixHeight = 0;
    uint32_t ImageBitDepth = 0;
    uint32_t ParentObject = 0;
    uint16_t AssociationType = 0;
    uint32_t AssociationDesc = 0;
    uint32_t SequenceNumber = 0;
    MtpString FileName;
    MtpString CaptureDate;
    MtpString ModificationDate;
    MtpString m_bstrKeywords;
};

inline constexpr uint32_t kDeviceInfoMinSize = 8;    // a DeviceInfo of 7 bytes or fewer is refused
inline constexpr uint32_t kStorageInfoMinSize = 26;  // ... a StorageInfo of 25 or fewer
inline constexpr uint32_t kObjectInfoMinSize = 52;   // ... an ObjectInfo of 51 or fewer
inline constexpr uint32_t kMaxStringUnits = 255;     // the count byte, the NUL included

// The readers of one dataset: the source, the dataset's size and the bytes consumed so far.
class DatasetParser {
public:
    DatasetParser(ByteSource& source, uint32_t datasetSize) : source_(source), size_(datasetSize) {}

    uint32_t consumed() const { return consumed_; }
    uint32_t datasetSize() const { return size_; }
    // The dataset's bytes not yet consumed (0 once a fixed field ran past the end).
    uint32_t remaining() const { return consumed_ >= size_ ? 0 : size_ - consumed_; }

    // Zeroes `fieldSize` bytes at `field`, then takes `bytes` (at most fieldSize) into its start.
    MTP_RESULT MTP_ParseNumber(uint32_t bytes, uint32_t fieldSize, void* field);
    template <typename T>
    MTP_RESULT parse(T& field, uint32_t wireBytes = sizeof(T)) {
        return MTP_ParseNumber(wireBytes, sizeof(T), &field);
    }
    MTP_RESULT MTP_ParseString(uint32_t remaining, MtpString& out);
    // A u32-counted array of `wireElementSize`-byte elements into `out` (element size in memory
    // sizeof(T), equal to the wire's in every caller).
    template <typename T>
    MTP_RESULT MTP_ParseNumbersArray(uint32_t remaining, std::vector<T>& out);
    // Takes `n` bytes into `dst`; false (the count not advanced) when fewer came.
    bool takeBytes(uint8_t* dst, uint32_t n);
    // Takes and drops up to `n` bytes; the number dropped.
    uint32_t skip(uint64_t n);

    ByteSource& source() { return source_; }

private:
    MTP_RESULT parseArrayCount(uint32_t remaining, uint32_t elementSize, uint32_t* count);

    ByteSource& source_;
    const uint32_t size_;
    uint32_t consumed_ = 0;
};

MTP_RESULT MTP_ParseRawDeviceInfoData(ByteSource& source, _MTP_DEVICE_INFO_EX& info, uint32_t size);
MTP_RESULT MTP_ParseRawStorageInfoData(ByteSource& source, _MTP_STORAGE_INFO_EX& info, uint32_t size);
// `compSizeFieldSize` is the width of ObjectCompressedSize on the wire (8, else 4). `parsedSize`
// receives the bytes consumed on every way out.
MTP_RESULT MTP_ParseRawObjectInfoData(ByteSource& source, _MTP_OBJECT_INFO_EX& info, uint32_t size,
                                      uint32_t compSizeFieldSize, uint32_t* parsedSize);

// The writers: `cursor` advances over what was written.
MTP_RESULT MTP_WriteNumber(uint8_t** cursor, uint32_t bytes, const void* value);
// Writes at most `limit` code units of `units` (up to its first NUL), then the NUL.
MTP_RESULT MTP_WriteString(uint8_t** cursor, uint32_t room, const uint16_t* units, uint32_t limit);
inline MTP_RESULT MTP_WriteString(uint8_t** cursor, uint32_t room, const MtpString& s) {
    return MTP_WriteString(cursor, room, s.empty() ? nullptr : s.data(), uint32_t(s.size()));
}
MTP_RESULT MTP_WriteObjectInfoToBuffer(const _MTP_OBJECT_INFO_EX& info, uint32_t compSizeFieldSize,
                                       uint8_t* buffer, uint32_t bufferSize, uint32_t* written);
// The bytes MTP_WriteObjectInfoToBuffer needs for `info` at most.
uint64_t objectInfoWireSize(const _MTP_OBJECT_INFO_EX& info, uint32_t compSizeFieldSize);

// A single DeviceInfo field by its number (0 to 13; 2 is VendorExtensionDesc, 3 the version):
// its bytes as held, and what a fetch of it records.
struct DeviceInfoFieldRecord {
    uint32_t count = 0;         // element count of an array field
    uint32_t elementSize = 0;   // 2 for an array field
    uint32_t stringLength = 0;  // character count of a string field
};
inline constexpr uint32_t kDeviceInfoFieldCount = 14;
inline constexpr uint64_t kNoField = 0xFFFFFFFF;
// The field's size in bytes (`destination` null: the size alone, nothing recorded), or kNoField
// for an unknown number or a destination smaller than the field.
uint64_t GetDeviceInfoField(const _MTP_DEVICE_INFO_EX& info, uint32_t field, void* destination,
                            uint32_t destinationSize, DeviceInfoFieldRecord* record);

// Whether the first `count` code units (up to a NUL) are UTF-16: every surrogate of a pair has
// its other half. A name with half a pair cannot be shown or stored as the phone meant it.
bool MTP_IsUtf16(const uint16_t* units, size_t count);

size_t pxwcslen(const uint16_t* units);
size_t pxmbstowcs(uint16_t* destination, const char* source, size_t n);

// ---- templates

template <typename T>
MTP_RESULT DatasetParser::MTP_ParseNumbersArray(uint32_t remaining, std::vector<T>& out) {
    static_assert(sizeof(T) <= 8);
    out.clear();
    uint32_t n = 0;
    if (const MTP_RESULT r = parseArrayCount(remaining, sizeof(T), &n); r != kMtpResultOK || n == 0) {
        return r;
    }
    out.resize(n);
    for (auto& element : out) {
        if (const MTP_RESULT r = parse(element); r != kMtpResultOK) {
            out.clear();
            return r;
        }
    }
    return kMtpResultOK;
}

}  // namespace mtp
