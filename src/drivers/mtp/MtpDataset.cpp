// The dataset primitives, parsers and the ObjectInfo writer.
#include "drivers/mtp/MtpDataset.h"

#include <algorithm>
#include <cstring>

#include "drivers/mtp/PXMTPLog.h"

namespace mtp {

uint32_t SpanSource::take(uint8_t* dst, uint32_t n) {
    const size_t count = std::min<size_t>(n, bytes_.size() - pos_);
    if (count) {
        std::memcpy(dst, bytes_.data() + pos_, count);
    }
    pos_ += count;
    return uint32_t(count);
}

uint32_t RingSource::take(uint8_t* dst, uint32_t n) {
    return uint32_t(RemoveFromQueue(ring_, dst, n));
}

MTP_RESULT DatasetParser::MTP_ParseNumber(uint32_t bytes, uint32_t fieldSize, void* field) {
    if (!field || bytes > fieldSize) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    std::memset(field, 0, fieldSize);
    if (source_.take(static_cast<uint8_t*>(field), bytes) < bytes) {
        PXLOG_ERRO("Not enough data in queue.");
        return kMtpResultRingShort;
    }
    consumed_ += bytes;
    return kMtpResultOK;
}

bool DatasetParser::takeBytes(uint8_t* dst, uint32_t n) {
    if (source_.take(dst, n) < n) {
        return false;
    }
    consumed_ += n;
    return true;
}

uint32_t DatasetParser::skip(uint64_t n) {
    uint8_t scratch[256];
    uint64_t dropped = 0;
    while (dropped < n) {
        const uint32_t want = uint32_t(std::min<uint64_t>(sizeof scratch, n - dropped));
        const uint32_t got = source_.take(scratch, want);
        dropped += got;
        if (got < want) {
            break;
        }
    }
    consumed_ += uint32_t(dropped);
    return uint32_t(dropped);
}

MTP_RESULT DatasetParser::MTP_ParseString(uint32_t remaining, MtpString& out) {
    out.clear();
    if (remaining == 0) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    uint8_t count = 0;
    if (source_.take(&count, 1) < 1) {
        PXLOG_VERB("Not enough data in queue.");
        return kMtpResultRingShort;
    }
    consumed_ += 1;
    if (2ull * count + 1 > remaining) {
        PXLOG_ERRO("Invalid String");
        return kMtpResultBadString;
    }
    MtpString units(count);
    const uint32_t bytes = 2u * count;
    if (bytes && source_.take(reinterpret_cast<uint8_t*>(units.data()), bytes) < bytes) {
        PXLOG_ERRO("Not enough string data in queue.");
        PXLOG_ERRO("Memory Allocation failed");
        return kMtpResultNoMemory;
    }
    consumed_ += bytes;
    if (!MTP_IsUtf16(units.data(), units.size())) {
        PXLOG_ERRO("Invalid String: unpaired surrogate");
        return kMtpResultBadString;
    }
    out = std::move(units);
    return kMtpResultOK;
}

bool MTP_IsUtf16(const uint16_t* units, size_t count) {
    for (size_t i = 0; units && i < count && units[i] != 0; ++i) {
        const uint16_t u = units[i];
        if (u >= 0xDC00 && u < 0xE000) {
            return false;
        }
        if (u >= 0xD800 && u < 0xDC00) {
            if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

MTP_RESULT DatasetParser::parseArrayCount(uint32_t remaining, uint32_t elementSize, uint32_t* count) {
    if (remaining == 0 || elementSize == 0) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    uint32_t n = 0;
    if (const MTP_RESULT r = parse(n); r != kMtpResultOK) {
        PXLOG_ERRO("ParseNumber failed");
        return r;
    }
    if (n == 0) {
        PXLOG_VERB("No Array");
        *count = 0;
        return kMtpResultOK;
    }
    // The elements must lie inside the dataset: a count the bytes cannot hold is refused before
    // anything is allocated for it.
    if (remaining < 4 || (remaining - 4) / elementSize < n) {
        PXLOG_ERRO("Invalid array format. Declare %u %u-byte elements but raw data size is %u bytes", n,
                   elementSize, remaining);
        return kMtpResultBadArray;
    }
    *count = n;
    return kMtpResultOK;
}

namespace {

// The DeviceInfo, StorageInfo and ObjectInfo parsers stop at the first failing step with its
// code and the line that names the step.
#define MTP_STEP(expr, what)                                             \
    do {                                                                 \
        const MTP_RESULT r_ = (expr);                                    \
        PXLOG_VERB("MTP_REQUIRE_SUCCESS: checking result code %x.", r_); \
        if (r_ != kMtpResultOK) {                                        \
            PXLOG_ERRO("%s", what);                                      \
            return r_;                                                   \
        }                                                                \
    } while (0)

}  // namespace

MTP_RESULT MTP_ParseRawDeviceInfoData(ByteSource& source, _MTP_DEVICE_INFO_EX& info, uint32_t size) {
    if (size < kDeviceInfoMinSize) {
        PXLOG_ERRO("Raw data is too short");
        return kMtpResultTooShort;
    }
    DatasetParser p(source, size);
    MTP_STEP(p.parse(info.StandardVersion), "ParseNumber failed");
    MTP_STEP(p.parse(info.VendorExtensionID), "ParseNumber failed");
    MTP_STEP(p.parse(info.VendorExtensionVersion), "ParseNumber failed");
    MTP_STEP(p.MTP_ParseString(p.remaining(), info.VendorExtensionDesc), "ParseString failed");
    if (p.remaining() < 2) {
        PXLOG_ERRO("Raw data is too short");
        return kMtpResultTooShort;
    }
    MTP_STEP(p.parse(info.FunctionalMode), "ParseNumber failed");
    MTP_STEP(p.MTP_ParseNumbersArray(p.remaining(), info.OperationsSupported),
             "ParseNumbersArray for op codes failed");
    MTP_STEP(p.MTP_ParseNumbersArray(p.remaining(), info.EventsSupported),
             "ParseNumbersArray for event codes failed");
    MTP_STEP(p.MTP_ParseNumbersArray(p.remaining(), info.DevicePropertiesSupported),
             "ParseNumbersArray for prop codes failed");
    MTP_STEP(p.MTP_ParseNumbersArray(p.remaining(), info.CaptureFormats),
             "ParseNumbersArray for capture format codes failed");
    MTP_STEP(p.MTP_ParseNumbersArray(p.remaining(), info.PlaybackFormats),
             "ParseNumbersArray for playback codes failed");
    MTP_STEP(p.MTP_ParseString(p.remaining(), info.Manufacturer), "ParseString failed");
    MTP_STEP(p.MTP_ParseString(p.remaining(), info.Model), "ParseString failed");
    MTP_STEP(p.MTP_ParseString(p.remaining(), info.DeviceVersion), "ParseString failed");
    MTP_STEP(p.MTP_ParseString(p.remaining(), info.SerialNumber), "ParseString failed");
    return kMtpResultOK;
}

MTP_RESULT MTP_ParseRawStorageInfoData(ByteSource& source, _MTP_STORAGE_INFO_EX& info, uint32_t size) {
    if (size < kStorageInfoMinSize) {
        PXLOG_ERRO("Raw data is too short");
        return kMtpResultTooShort;
    }
    DatasetParser p(source, size);
    MTP_STEP(p.parse(info.StorageType), "ParseNumber failed");
    MTP_STEP(p.parse(info.FilesystemType), "ParseNumber failed");
    MTP_STEP(p.parse(info.AccessCapability), "ParseNumber failed");
    MTP_STEP(p.parse(info.MaxCapacity), "ParseNumber failed");
    MTP_STEP(p.parse(info.FreeSpaceInBytes), "ParseNumber failed");
    MTP_STEP(p.parse(info.FreeSpaceInObjects), "ParseNumber failed");
    MTP_STEP(p.MTP_ParseString(p.remaining(), info.StorageDescription), "ParseString failed");
    MTP_STEP(p.MTP_ParseString(p.remaining(), info.VolumeIdentifier), "ParseString failed");
    return kMtpResultOK;
}

namespace {

uint32_t fixedObjectInfoSize(uint32_t compSizeFieldSize) {
    return compSizeFieldSize == 8 ? kObjectInfoMinSize + 4 : kObjectInfoMinSize;
}

MTP_RESULT parseObjectInfo(DatasetParser& p, _MTP_OBJECT_INFO_EX& info, uint32_t compSizeFieldSize) {
    MTP_STEP(p.parse(info.StorageID), "ParseNumber failed");
    MTP_STEP(p.parse(info.ObjectFormat), "ParseNumber failed");
    MTP_STEP(p.parse(info.ProtectionStatus), "ParseNumber failed");
    MTP_STEP(p.parse(info.ObjectCompressedSize, compSizeFieldSize == 8 ? 8 : 4), "ParseNumber failed");
    MTP_STEP(p.parse(info.ThumbFormat), "ParseNumber failed");
    for (uint32_t* field :
         {&info.ThumbCompressedSize, &info.ThumbPixWidth, &info.ThumbPixHeight, &info.ImagePixWidth,
          &info.ImagePixHeight, &info.ImageBitDepth, &info.ParentObject}) {
        MTP_STEP(p.parse(*field), "ParseNumber failed");
    }
    MTP_STEP(p.parse(info.AssociationType), "ParseNumber failed");
    MTP_STEP(p.parse(info.AssociationDesc), "ParseNumber failed");
    MTP_STEP(p.parse(info.SequenceNumber), "ParseNumber failed");
    for (MtpString* s : {&info.FileName, &info.CaptureDate, &info.ModificationDate, &info.m_bstrKeywords}) {
        MTP_STEP(p.MTP_ParseString(p.remaining(), *s), "ParseString failed");
    }
    return kMtpResultOK;
}

}  // namespace

MTP_RESULT MTP_ParseRawObjectInfoData(ByteSource& source, _MTP_OBJECT_INFO_EX& info, uint32_t size,
                                      uint32_t compSizeFieldSize, uint32_t* parsedSize) {
    // The fixed part with an 8-byte size is 56 bytes: a shorter dataset would have its fixed
    // fields read from the bytes after it.
    if (size < fixedObjectInfoSize(compSizeFieldSize)) {
        PXLOG_ERRO("Raw data is too short");
        if (parsedSize) {
            *parsedSize = 0;
        }
        return kMtpResultTooShort;
    }
    DatasetParser p(source, size);
    const MTP_RESULT r = parseObjectInfo(p, info, compSizeFieldSize);
    if (parsedSize) {
        *parsedSize = p.consumed();
    }
    return r;
}

MTP_RESULT MTP_WriteNumber(uint8_t** cursor, uint32_t bytes, const void* value) {
    if (!cursor || !*cursor || !value) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    std::memcpy(*cursor, value, bytes);
    *cursor += bytes;
    return kMtpResultOK;
}

MTP_RESULT MTP_WriteString(uint8_t** cursor, uint32_t room, const uint16_t* units, uint32_t limit) {
    if (!cursor || !*cursor || room == 0) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    uint32_t length = 0;
    if (units) {
        while (length < limit && units[length] != 0) {
            ++length;
        }
    }
    if (length == 0) {
        *(*cursor)++ = 0;
        return kMtpResultOK;
    }
    const uint32_t n = length + 1;
    if (n > kMaxStringUnits) {
        PXLOG_ERRO("string is too long to be sent to device (%u character)", n);
        return kMtpResultNoFit;
    }
    if (!MTP_IsUtf16(units, length)) {
        PXLOG_ERRO("string with an unpaired surrogate is not sent to device");
        return kMtpResultBadString;
    }
    if (room < 2 * n + 1) {
        PXLOG_ERRO("buffer is too small. cbBufferSize %u, ccbStringLen %u, totStrSiz %lu", room, n,
                   (unsigned long)(2 * n + 1));
        return kMtpResultBufferSmall;
    }
    uint8_t* out = *cursor;
    *out++ = uint8_t(n);
    std::memcpy(out, units, 2 * length);
    out += 2 * length;
    *out++ = 0;
    *out++ = 0;
    *cursor = out;
    return kMtpResultOK;
}

uint64_t objectInfoWireSize(const _MTP_OBJECT_INFO_EX& info, uint32_t compSizeFieldSize) {
    uint64_t size = fixedObjectInfoSize(compSizeFieldSize);
    for (const MtpString* s :
         {&info.FileName, &info.CaptureDate, &info.ModificationDate, &info.m_bstrKeywords}) {
        size += 1 + 2ull * (s->size() + 1);
    }
    return size;
}

MTP_RESULT MTP_WriteObjectInfoToBuffer(const _MTP_OBJECT_INFO_EX& info, uint32_t compSizeFieldSize,
                                       uint8_t* buffer, uint32_t bufferSize, uint32_t* written) {
    if (!buffer || !written) {
        PXLOG_ERRO("Invalid Arguments");
        return kMtpResultInvalidArgs;
    }
    if (bufferSize < fixedObjectInfoSize(compSizeFieldSize)) {
        PXLOG_ERRO("raw data is too short");
        return kMtpResultTooShort;
    }
    uint8_t* cursor = buffer;
    const uint32_t low = uint32_t(info.ObjectCompressedSize);
    (void)MTP_WriteNumber(&cursor, 4, &info.StorageID);
    (void)MTP_WriteNumber(&cursor, 2, &info.ObjectFormat);
    (void)MTP_WriteNumber(&cursor, 2, &info.ProtectionStatus);
    if (compSizeFieldSize == 8) {
        (void)MTP_WriteNumber(&cursor, 8, &info.ObjectCompressedSize);
    } else {
        (void)MTP_WriteNumber(&cursor, 4, &low);
    }
    (void)MTP_WriteNumber(&cursor, 2, &info.ThumbFormat);
    for (const uint32_t* field :
         {&info.ThumbCompressedSize, &info.ThumbPixWidth, &info.ThumbPixHeight, &info.ImagePixWidth,
          &info.ImagePixHeight, &info.ImageBitDepth, &info.ParentObject}) {
        (void)MTP_WriteNumber(&cursor, 4, field);
    }
    (void)MTP_WriteNumber(&cursor, 2, &info.AssociationType);
    (void)MTP_WriteNumber(&cursor, 4, &info.AssociationDesc);
    (void)MTP_WriteNumber(&cursor, 4, &info.SequenceNumber);
    for (const MtpString* s :
         {&info.FileName, &info.CaptureDate, &info.ModificationDate, &info.m_bstrKeywords}) {
        const uint32_t room = bufferSize - uint32_t(cursor - buffer);
        if (const MTP_RESULT r = MTP_WriteString(&cursor, room, *s); r != kMtpResultOK) {
            PXLOG_ERRO("WriteString failed");
            return r;
        }
    }
    *written = uint32_t(cursor - buffer);
    return kMtpResultOK;
}

uint64_t GetDeviceInfoField(const _MTP_DEVICE_INFO_EX& info, uint32_t field, void* destination,
                            uint32_t destinationSize, DeviceInfoFieldRecord* record) {
    const void* source = nullptr;
    uint64_t size = 0;
    DeviceInfoFieldRecord rec;
    auto scalar = [&](const auto& member) {
        source = &member;
        size = sizeof member;
    };
    auto string = [&](const MtpString& s) {
        source = s.data();
        size = 2ull * s.size();
        rec.stringLength = uint32_t(s.size());
    };
    auto array = [&](const std::vector<uint16_t>& a) {
        source = a.data();
        size = 2ull * a.size();
        rec.count = uint32_t(a.size());
        rec.elementSize = 2;
    };
    switch (field) {
        case 0:
            scalar(info.StandardVersion);
            break;
        case 1:
            scalar(info.VendorExtensionID);
            break;
        case 2:
            string(info.VendorExtensionDesc);
            break;
        case 3:
            scalar(info.VendorExtensionVersion);
            break;
        case 4:
            scalar(info.FunctionalMode);
            break;
        case 5:
            array(info.OperationsSupported);
            break;
        case 6:
            array(info.EventsSupported);
            break;
        case 7:
            array(info.DevicePropertiesSupported);
            break;
        case 8:
            array(info.CaptureFormats);
            break;
        case 9:
            array(info.PlaybackFormats);
            break;
        case 10:
            string(info.Manufacturer);
            break;
        case 11:
            string(info.Model);
            break;
        case 12:
            string(info.DeviceVersion);
            break;
        case 13:
            string(info.SerialNumber);
            break;
        default:
            PXLOG_BUGS("WRONG FIELD ENUM VALUE %u", field);
            return kNoField;
    }
    if (!destination) {
        return size;
    }
    if (destinationSize < size) {
        return kNoField;
    }
    if (size) {
        std::memcpy(destination, source, size);
    }
    if (record) {
        *record = rec;
    }
    return size;
}

size_t pxwcslen(const uint16_t* units) {
    size_t n = 0;
    while (units[n] != 0) {
        ++n;
    }
    return n;
}

size_t pxmbstowcs(uint16_t* destination, const char* source, size_t n) {
    size_t i = 0;
    for (; i < n; ++i) {
        destination[i] = static_cast<unsigned char>(source[i]);
        if (source[i] == 0) {
            return i;
        }
    }
    return i;
}

}  // namespace mtp
