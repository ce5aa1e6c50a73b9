// The datasets, property values and descriptors as golden bytes: each parser against a dataset
// written out by offset, the same dataset cut short at every length and with every byte
// mutated (run under ASan/UBSan), counts that the bytes cannot hold, and the writers' limits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "drivers/mtp/MtpDataset.h"
#include "drivers/mtp/MtpVariant.h"

using namespace mtp;

namespace {

using Bytes = std::vector<uint8_t>;

struct W {
    Bytes b;
    W& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    W& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    W& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    W& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    // An MTP string with its NUL; "" is the single count byte 0.
    W& str(const char* s) {
        const size_t n = std::strlen(s);
        if (n == 0) {
            return u8(0);
        }
        u8(uint8_t(n + 1));
        for (size_t i = 0; i < n; ++i) {
            u16(uint8_t(s[i]));
        }
        return u16(0);
    }
    W& a16(std::vector<uint16_t> v) {
        u32(uint32_t(v.size()));
        for (auto x : v) {
            u16(x);
        }
        return *this;
    }
};

MtpString units(const char* s) {
    MtpString u;
    for (; *s; ++s) {
        u.push_back(uint8_t(*s));
    }
    u.push_back(0);
    return u;
}

// DeviceInfo: 2 StandardVersion, 4 VendorExtensionID, 2 VendorExtensionVersion, string, 2 mode,
// five arrays, four strings.
Bytes deviceInfoBytes() {
    return W{}
        .u16(100)
        .u32(6)
        .u16(100)
        .str("ext:1.0")
        .u16(0)
        .a16({0x1001, 0x1002, 0x1009})
        .a16({0x4002})
        .a16({})
        .a16({0x3000})
        .a16({0x3801, 0x3000})
        .str("Maker")
        .str("Phone X")
        .str("")
        .str("SER123")
        .b;
}

Bytes storageInfoBytes() {
    return W{}
        .u16(3)
        .u16(2)
        .u16(0)
        .u64(0x1122334455667788ull)
        .u64(1 << 20)
        .u32(0xFFFFFFFF)
        .str("Internal")
        .str("vol-1")
        .b;
}

Bytes objectInfoBytes(uint32_t compWidth) {
    W w;
    w.u32(0x00010001).u16(0x3801).u16(0);
    if (compWidth == 8) {
        w.u64(0x100000005ull);
    } else {
        w.u32(5);
    }
    w.u16(0).u32(0).u32(0).u32(0).u32(640).u32(480).u32(24).u32(7).u16(0).u32(0).u32(9);
    return w.str("a.jpg").str("20260101T000000").str("").str("").b;
}

TEST(MtpDataset, DeviceInfoGoldenBytesParseIntoEveryField) {
    const Bytes bytes = deviceInfoBytes();
    SpanSource src(bytes);
    _MTP_DEVICE_INFO_EX info;
    ASSERT_EQ(MTP_ParseRawDeviceInfoData(src, info, uint32_t(bytes.size())), kMtpResultOK);
    EXPECT_EQ(src.left(), 0u);
    EXPECT_EQ(info.StandardVersion, 100);
    EXPECT_EQ(info.VendorExtensionID, 6u);
    EXPECT_EQ(info.VendorExtensionDesc, units("ext:1.0"));
    EXPECT_EQ(info.OperationsSupported, (std::vector<uint16_t>{0x1001, 0x1002, 0x1009}));
    EXPECT_EQ(info.EventsSupported, (std::vector<uint16_t>{0x4002}));
    EXPECT_TRUE(info.DevicePropertiesSupported.empty());
    EXPECT_EQ(info.PlaybackFormats, (std::vector<uint16_t>{0x3801, 0x3000}));
    EXPECT_EQ(info.Model, units("Phone X"));
    EXPECT_TRUE(info.DeviceVersion.empty());
    EXPECT_EQ(info.SerialNumber, units("SER123"));
}

TEST(MtpDataset, DeviceInfoFieldsByNumberCopyAndRecordAsTheTableSays) {
    const Bytes bytes = deviceInfoBytes();
    SpanSource src(bytes);
    _MTP_DEVICE_INFO_EX info;
    ASSERT_EQ(MTP_ParseRawDeviceInfoData(src, info, uint32_t(bytes.size())), kMtpResultOK);
    struct Case {
        uint32_t field;
        uint64_t size;
        DeviceInfoFieldRecord rec;
    };
    const Case cases[] = {
        {0, 2, {0, 0, 0}}, {1, 4, {0, 0, 0}}, {2, 16, {0, 0, 8}},  {3, 2, {0, 0, 0}},
        {5, 6, {3, 2, 0}}, {7, 0, {0, 2, 0}}, {11, 16, {0, 0, 8}}, {12, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(GetDeviceInfoField(info, c.field, nullptr, 0, nullptr), c.size);
        std::vector<uint8_t> out(c.size + 4, 0xEE);
        DeviceInfoFieldRecord rec{99, 99, 99};
        ASSERT_EQ(GetDeviceInfoField(info, c.field, out.data(), uint32_t(out.size()), &rec), c.size);
        EXPECT_EQ(rec.count, c.rec.count);
        EXPECT_EQ(rec.elementSize, c.rec.elementSize);
        EXPECT_EQ(rec.stringLength, c.rec.stringLength);
        if (c.size) {
            DeviceInfoFieldRecord untouched{7, 7, 7};
            EXPECT_EQ(GetDeviceInfoField(info, c.field, out.data(), uint32_t(c.size - 1), &untouched),
                      kNoField);
            EXPECT_EQ(untouched.count, 7u);
        }
    }
    uint16_t version = 0;
    GetDeviceInfoField(info, 3, &version, 2, nullptr);
    EXPECT_EQ(version, 100);
    EXPECT_EQ(GetDeviceInfoField(info, 14, nullptr, 0, nullptr), kNoField);
}

TEST(MtpDataset, StorageAndObjectInfoGoldenBytesParse) {
    const Bytes storage = storageInfoBytes();
    SpanSource s1(storage);
    _MTP_STORAGE_INFO_EX si;
    ASSERT_EQ(MTP_ParseRawStorageInfoData(s1, si, uint32_t(storage.size())), kMtpResultOK);
    EXPECT_EQ(si.StorageType, 3);
    EXPECT_EQ(si.MaxCapacity, 0x1122334455667788ull);
    EXPECT_EQ(si.FreeSpaceInObjects, 0xFFFFFFFFu);
    EXPECT_EQ(si.VolumeIdentifier, units("vol-1"));

    for (uint32_t width : {4u, 8u}) {
        SCOPED_TRACE(width);
        const Bytes object = objectInfoBytes(width);
        SpanSource s2(object);
        _MTP_OBJECT_INFO_EX oi;
        uint32_t parsed = 0;
        ASSERT_EQ(MTP_ParseRawObjectInfoData(s2, oi, uint32_t(object.size()), width, &parsed), kMtpResultOK);
        EXPECT_EQ(parsed, object.size());
        // The 4-byte form leaves the upper half zero.
        EXPECT_EQ(oi.ObjectCompressedSize, width == 8 ? 0x100000005ull : 5ull);
        EXPECT_EQ(oi.ImagePixWidth, 640u);
        EXPECT_EQ(oi.ParentObject, 7u);
        EXPECT_EQ(oi.SequenceNumber, 9u);
        EXPECT_EQ(oi.FileName, units("a.jpg"));
        EXPECT_TRUE(oi.m_bstrKeywords.empty());

        // The writer gives back the very bytes.
        Bytes out(objectInfoWireSize(oi, width));
        uint32_t written = 0;
        ASSERT_EQ(MTP_WriteObjectInfoToBuffer(oi, width, out.data(), uint32_t(out.size()), &written),
                  kMtpResultOK);
        out.resize(written);
        EXPECT_EQ(out, object);
    }
}

// Lower bounds exactly at the limit and one below, and what each refusal consumed.
TEST(MtpDataset, FixedPartsAreCheckedAtTheirBoundary) {
    const Bytes zeros(64, 0);
    struct Case {
        const char* name;
        uint32_t size;
        MTP_RESULT want;
    };
    {
        SpanSource src(zeros);
        _MTP_DEVICE_INFO_EX d;
        EXPECT_EQ(MTP_ParseRawDeviceInfoData(src, d, 7), kMtpResultTooShort);
        EXPECT_EQ(src.left(), zeros.size());
    }
    {
        // 8 bytes: no byte is left for VendorExtensionDesc.
        SpanSource src(zeros);
        _MTP_DEVICE_INFO_EX d;
        EXPECT_EQ(MTP_ParseRawDeviceInfoData(src, d, 8), kMtpResultInvalidArgs);
        // Ends right after VendorExtensionDesc (an empty string): FunctionalMode does not fit.
        SpanSource src2(zeros);
        EXPECT_EQ(MTP_ParseRawDeviceInfoData(src2, d, 9), kMtpResultTooShort);
    }
    {
        SpanSource src(zeros);
        _MTP_STORAGE_INFO_EX s;
        EXPECT_EQ(MTP_ParseRawStorageInfoData(src, s, 25), kMtpResultTooShort);
        EXPECT_EQ(src.left(), zeros.size());
    }
    {
        SpanSource src(zeros);
        _MTP_OBJECT_INFO_EX o;
        uint32_t parsed = 77;
        EXPECT_EQ(MTP_ParseRawObjectInfoData(src, o, 51, 4, &parsed), kMtpResultTooShort);
        EXPECT_EQ(parsed, 0u);
        EXPECT_EQ(src.left(), zeros.size());
    }
    {
        // The 8-byte size makes the fixed part 56 bytes: a dataset of 55 is refused before any
        // of the bytes after it are read as if they were its own.
        Bytes object = objectInfoBytes(8);
        object.resize(55);
        object.insert(object.end(), {3, 'x', 0, 'y', 0, 0, 0});
        SpanSource src(object);
        _MTP_OBJECT_INFO_EX o;
        uint32_t parsed = 77;
        EXPECT_EQ(MTP_ParseRawObjectInfoData(src, o, 55, 8, &parsed), kMtpResultTooShort);
        EXPECT_EQ(parsed, 0u);
        EXPECT_EQ(src.left(), object.size());
    }
}

TEST(MtpDataset, StringsAndArraysAreCheckedAgainstTheBytesThatRemain) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t remaining;
        MTP_RESULT want;
        uint32_t consumed;
    };
    const Case strings[] = {
        {"empty", {0}, 1, kMtpResultOK, 1},
        {"exact", {2, 'a', 0, 0, 0}, 5, kMtpResultOK, 5},
        {"one past", {2, 'a', 0, 0, 0}, 4, kMtpResultBadString, 1},
        {"ring short", {2, 'a', 0}, 5, kMtpResultNoMemory, 1},
        {"nothing left", {2}, 0, kMtpResultInvalidArgs, 0},
        {"no count byte", {}, 3, kMtpResultRingShort, 0},
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(c.name);
        SpanSource src(c.bytes);
        DatasetParser p(src, 1000);
        MtpString s{1, 2};
        EXPECT_EQ(p.MTP_ParseString(c.remaining, s), c.want);
        EXPECT_EQ(p.consumed(), c.consumed);
        if (c.want != kMtpResultOK) {
            EXPECT_TRUE(s.empty());
        }
    }
    const Case arrays[] = {
        {"empty", W{}.u32(0).b, 4, kMtpResultOK, 4},
        {"two", W{}.u32(2).u32(7).u32(8).b, 12, kMtpResultOK, 12},
        {"count one past the bytes", W{}.u32(3).u32(7).u32(8).b, 12, kMtpResultBadArray, 4},
        {"huge count", W{}.u32(0xFFFFFFFF).b, 4, kMtpResultBadArray, 4},
        {"count fits, ring short", W{}.u32(2).u32(7).b, 12, kMtpResultRingShort, 8},
    };
    for (const auto& c : arrays) {
        SCOPED_TRACE(c.name);
        SpanSource src(c.bytes);
        DatasetParser p(src, 1000);
        std::vector<uint32_t> a{1};
        EXPECT_EQ(p.MTP_ParseNumbersArray(c.remaining, a), c.want);
        EXPECT_EQ(p.consumed(), c.consumed);
        if (c.want == kMtpResultOK && !c.bytes.empty() && c.bytes[0] == 2) {
            EXPECT_EQ(a, (std::vector<uint32_t>{7, 8}));
        } else if (c.want != kMtpResultOK) {
            EXPECT_TRUE(a.empty());
        }
    }
}

TEST(MtpDataset, StringWriterTakesTwoHundredFiftyFourCharactersAndNoMore) {
    Bytes buf(1024, 0xEE);
    for (uint32_t length : {0u, 1u, 254u, 255u}) {
        SCOPED_TRACE(length);
        MtpString s(length, 'z');
        uint8_t* cursor = buf.data();
        const MTP_RESULT r = MTP_WriteString(&cursor, uint32_t(buf.size()), s);
        if (length == 255) {
            EXPECT_EQ(r, kMtpResultNoFit);
            EXPECT_EQ(cursor, buf.data());
            continue;
        }
        ASSERT_EQ(r, kMtpResultOK);
        const size_t want = length ? 1 + 2 * (length + 1) : 1;
        EXPECT_EQ(size_t(cursor - buf.data()), want);
        EXPECT_EQ(buf[0], length ? length + 1 : 0);
        if (length) {
            EXPECT_EQ(buf[want - 1], 0);
            EXPECT_EQ(buf[want - 2], 0);
        }
    }
    // The room is checked before anything is written: 2 * n + 1 bytes for "ab" (n = 3) is 7.
    MtpString ab = units("ab");
    uint8_t* cursor = buf.data();
    EXPECT_EQ(MTP_WriteString(&cursor, 6, ab), kMtpResultBufferSmall);
    EXPECT_EQ(cursor, buf.data());
    EXPECT_EQ(MTP_WriteString(&cursor, 7, ab), kMtpResultOK);
    // Written with the 4-byte width (or 0), only the lower half of a 64-bit size goes out.
    _MTP_OBJECT_INFO_EX big;
    big.ObjectCompressedSize = 0x1'0000'0003ull;
    uint32_t written = 0;
    for (uint32_t width : {0u, 4u}) {
        ASSERT_EQ(MTP_WriteObjectInfoToBuffer(big, width, buf.data(), uint32_t(buf.size()), &written),
                  kMtpResultOK);
        EXPECT_EQ(written, 52u + 4u);
        EXPECT_EQ((Bytes{buf.begin() + 8, buf.begin() + 12}), (Bytes{3, 0, 0, 0}));
    }
    EXPECT_EQ(MTP_WriteObjectInfoToBuffer(big, 8, buf.data(), 55, &written), kMtpResultTooShort);
}

// Names as the phone sends them and as the driver writes them: UTF-16, with surrogate pairs for
// what lies beyond the basic plane. Half a pair is refused both ways, never passed on.
TEST(MtpDataset, NamesTravelAsUtf16AndHalfAPairIsRefusedBothWays) {
    struct Case {
        const char* name;
        std::vector<uint16_t> text;  // without the NUL
        MTP_RESULT want;
    };
    std::vector<uint16_t> pairs254;
    for (int i = 0; i < 127; ++i) {
        pairs254.insert(pairs254.end(), {0xD83D, 0xDCF7});
    }
    const Case cases[] = {
        {"ASCII", {'a', '.', 'j', 'p', 'g'}, kMtpResultOK},
        {"Latin-1", {'c', 'a', 'f', 0xE9}, kMtpResultOK},
        {"CJK", {0x5199, 0x771F}, kMtpResultOK},
        {"emoji", {0xD83D, 0xDCF7, ' ', 'x'}, kMtpResultOK},
        {"254 units of pairs", pairs254, kMtpResultOK},
        {"high surrogate alone", {'a', 0xD83D, 'b'}, kMtpResultBadString},
        {"low surrogate alone", {0xDCF7, 'b'}, kMtpResultBadString},
        {"high surrogate last", {'a', 0xD83D}, kMtpResultBadString},
        {"two highs", {0xD83D, 0xD83D, 0xDCF7}, kMtpResultBadString},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes wire{uint8_t(c.text.size() + 1)};
        for (uint16_t u : c.text) {
            wire.push_back(uint8_t(u));
            wire.push_back(uint8_t(u >> 8));
        }
        wire.insert(wire.end(), {0, 0});
        SpanSource src(wire);
        DatasetParser p(src, uint32_t(wire.size()));
        MtpString parsed;
        EXPECT_EQ(p.MTP_ParseString(uint32_t(wire.size()), parsed), c.want);
        MtpString held(c.text);
        held.push_back(0);
        Bytes out(600, 0xEE);
        uint8_t* cursor = out.data();
        EXPECT_EQ(MTP_WriteString(&cursor, uint32_t(out.size()), held), c.want);
        if (c.want == kMtpResultOK) {
            EXPECT_EQ(parsed, held);
            EXPECT_EQ(Bytes(out.data(), cursor), wire);
        } else {
            EXPECT_TRUE(parsed.empty());
            EXPECT_EQ(cursor, out.data());  // nothing written
        }
    }
    // Past the count byte's 255 units, and a count that claims a byte more than the dataset has
    // (an odd byte count): refused.
    MtpString tooLong(pairs254);
    tooLong.insert(tooLong.end(), {'x', 0});
    Bytes out(600);
    uint8_t* cursor = out.data();
    EXPECT_EQ(MTP_WriteString(&cursor, uint32_t(out.size()), tooLong), kMtpResultNoFit);
    const Bytes odd{2, 'a', 0, 0};
    SpanSource src(odd);
    DatasetParser p(src, 4);
    MtpString parsed;
    EXPECT_EQ(p.MTP_ParseString(4, parsed), kMtpResultBadString);
}

// Every length short of the whole dataset, with the size field telling the truth (the dataset
// ends early) or claiming the whole (the bytes stop arriving): a clear failure, never a read
// past the bytes, and never more consumed than the dataset holds.
TEST(MtpDataset, TruncatedAndMutatedDatasetsFailCleanly) {
    const Bytes datasets[] = {deviceInfoBytes(), storageInfoBytes(), objectInfoBytes(4)};
    for (int kind = 0; kind < 3; ++kind) {
        const Bytes& whole = datasets[kind];
        auto run = [&](const Bytes& bytes, uint32_t size) {
            SpanSource src(bytes);
            uint32_t parsed = 0;
            MTP_RESULT r = 0;
            if (kind == 0) {
                _MTP_DEVICE_INFO_EX d;
                r = MTP_ParseRawDeviceInfoData(src, d, size);
            } else if (kind == 1) {
                _MTP_STORAGE_INFO_EX s;
                r = MTP_ParseRawStorageInfoData(src, s, size);
            } else {
                _MTP_OBJECT_INFO_EX o;
                r = MTP_ParseRawObjectInfoData(src, o, size, 4, &parsed);
                EXPECT_LE(parsed, size);
            }
            EXPECT_LE(bytes.size() - src.left(), std::max<size_t>(size, kind == 2 ? 56 : 26));
            return r;
        };
        for (size_t len = 0; len < whole.size(); ++len) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " length " << len);
            const Bytes cut(whole.begin(), whole.begin() + len);
            EXPECT_NE(run(cut, uint32_t(len)), kMtpResultOK);
            EXPECT_NE(run(cut, uint32_t(whole.size())), kMtpResultOK);
        }
        EXPECT_EQ(run(whole, uint32_t(whole.size())), kMtpResultOK);
        for (size_t at = 0; at < whole.size(); ++at) {
            for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
                Bytes mutated = whole;
                mutated[at] = value;
                (void)run(mutated, uint32_t(mutated.size()));
            }
        }
    }
}

// ---- property values and descriptors

using VM = CPelltrixMTPVariantMangager;

TEST(MtpVariant, ValuesOfEachKindParseFromGoldenBytes) {
    struct Case {
        const char* name;
        uint16_t type;
        Bytes bytes;
        MTP_RESULT want;
        uint32_t elementSize;
        uint32_t count;
        Bytes value;
    };
    const Case cases[] = {
        {"uint8", 0x0002, {0x7F}, kMtpResultOK, 1, 1, {0x7F}},
        {"int64", 0x0007, W{}.u64(0x0102030405060708ull).b, kMtpResultOK, 8, 1,
         W{}.u64(0x0102030405060708ull).b},
        {"uint128", 0x000A, Bytes(16, 0xAB), kMtpResultOK, 16, 1, Bytes(16, 0xAB)},
        {"uint32 short", 0x0006, {1, 2, 3}, kMtpResultNoFit, 4, 1, {}},
        {"auint16", 0x4004, W{}.u32(2).u16(5).u16(6).b, kMtpResultOK, 2, 2, W{}.u16(5).u16(6).b},
        {"empty array", 0x4006, W{}.u32(0).b, kMtpResultOK, 4, 0, {}},
        {"array past bytes", 0x4006, W{}.u32(2).u32(1).b, kMtpResultNoFit, 0, 0, {}},
        {"array huge", 0x400A, W{}.u32(0x20000000).b, kMtpResultBadArray, 0, 0, {}},
        {"string", DATATYPE_STRING, W{}.str("hi").b, kMtpResultOK, 2, 3, W{}.u16('h').u16('i').u16(0).b},
        {"empty string", DATATYPE_STRING, {0}, kMtpResultOK, 2, 0, {}},
        {"unknown type", 0x0033, {9}, kMtpResultOK, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpanSource src(c.bytes);
        DatasetParser p(src, uint32_t(c.bytes.size()));
        _MTP_VARIANT v;
        ASSERT_EQ(MTP_ParsePropValue(p, uint32_t(c.bytes.size()), c.type, v), c.want);
        EXPECT_EQ(v.m_wDataType, c.type);
        if (c.want != kMtpResultOK) {
            EXPECT_TRUE(v.elements.empty());
            if (v.isArray()) {
                EXPECT_EQ(v.m_dwNumElements, 0u);
            }
            continue;
        }
        EXPECT_EQ(v.m_cbElementSize, c.elementSize);
        EXPECT_EQ(v.m_dwNumElements, c.count);
        const auto held = v.valueBytes();
        EXPECT_EQ(Bytes(held.begin(), held.end()), c.value);
        EXPECT_EQ(p.consumed(), c.type == 0x0033 ? 0u : c.bytes.size());
    }
}

TEST(MtpVariant, ArrayRunningOutInTheSourceLeavesAnEmptyTypedVariant) {
    const Bytes bytes = W{}.u32(3).u16(1).b;  // three elements declared, one arrived
    SpanSource src(bytes);
    DatasetParser p(src, 10);
    _MTP_VARIANT v;
    EXPECT_EQ(MTP_ParsePropValue(p, 10, 0x4004, v), kMtpResultTooShort);
    EXPECT_EQ(v.m_wDataType, 0x4004);
    EXPECT_EQ(v.m_cbElementSize, 0u);
    EXPECT_EQ(v.m_dwNumElements, 0u);
    EXPECT_TRUE(v.elements.empty());
}

TEST(MtpVariant, WireSizesAndWritersMatchTheGoldenBytes) {
    struct Case {
        const char* name;
        uint16_t type;
        Bytes wire;
        uint64_t size;
        uint32_t prefix;
    };
    const Case cases[] = {
        {"uint16", 0x0004, {0x34, 0x12}, 2, 0},
        {"auint8", 0x4002, W{}.u32(3).u8(1).u8(2).u8(3).b, 7, 4},
        {"string", DATATYPE_STRING, W{}.str("ok").b, 7, 1},
        {"empty string", DATATYPE_STRING, {0}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpanSource src(c.wire);
        DatasetParser p(src, uint32_t(c.wire.size()));
        _MTP_VARIANT v;
        ASSERT_EQ(MTP_ParsePropValue(p, uint32_t(c.wire.size()), c.type, v), kMtpResultOK);
        uint64_t size = 0;
        uint32_t prefix = 99;
        ASSERT_EQ(VM::MTP_GetPropValueRawSize(v, &size, &prefix), kMtpResultOK);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(prefix, c.prefix);
        Bytes out(size + 8, 0xEE);
        uint8_t* cursor = out.data();
        const auto value = v.valueBytes();
        const Bytes held(value.begin(), value.end());
        const uint8_t none = 0;
        ASSERT_EQ(VM::MTP_WritePropValue(v, &cursor, uint32_t(out.size()), held.empty() ? &none : held.data(),
                                         held.size()),
                  kMtpResultOK);
        out.resize(size_t(cursor - out.data()));
        EXPECT_EQ(out, c.wire);
    }
}

TEST(MtpVariant, AValueIsNeverWrittenFromBytesTheClientDidNotSend) {
    _MTP_VARIANT v;
    VM::MTP_VariantSetType(v, 0x4006, 1000);  // 4,000 bytes declared
    const Bytes sent(16, 1);
    Bytes out(8192);
    uint8_t* cursor = out.data();
    EXPECT_NE(VM::MTP_WritePropValue(v, &cursor, uint32_t(out.size()), sent.data(), sent.size()),
              kMtpResultOK);
    EXPECT_EQ(cursor, out.data());
    // And an array that does not fit the room is refused before anything is written.
    VM::MTP_VariantSetType(v, 0x4006, 4);
    EXPECT_EQ(VM::MTP_WritePropValue(v, &cursor, 19, sent.data(), sent.size()), kMtpResultBufferSmall);
    EXPECT_EQ(cursor, out.data());
    EXPECT_EQ(VM::MTP_WritePropValue(v, &cursor, 20, sent.data(), sent.size()), kMtpResultOK);
}

TEST(MtpVariant, ClearAndElementSizes) {
    const std::pair<uint16_t, uint32_t> sizes[] = {{0x0001, 1},          {0x4002, 1}, {0x0004, 2},
                                                   {0x4005, 4},          {0x0008, 8}, {0x4009, 16},
                                                   {DATATYPE_STRING, 2}, {0x000B, 0}};
    for (auto [type, size] : sizes) {
        EXPECT_EQ(VM::MTP_GetElementSizeFromDataType(type), size) << std::hex << type;
    }
    _MTP_VARIANT v;
    VM::MTP_VariantSetType(v, 0x4002, 3);
    v.elements = {1, 2, 3};
    EXPECT_EQ(VM::MTP_VariantClear(v), kMtpResultOK);
    EXPECT_EQ(v.m_wDataType, 0);
    EXPECT_EQ(v.m_dwNumElements, 0u);
    EXPECT_TRUE(v.elements.empty());
}

Bytes devicePropDescBytes(uint8_t form) {
    W w;
    w.u16(0x5001).u16(0x0004).u8(1).u16(1).u16(2).u8(form);
    if (form == kFormRange) {
        w.u16(0).u16(100).u16(5);
    } else if (form == kFormEnumeration) {
        w.u16(3).u16(10).u16(20).u16(30);
    }
    return w.b;
}

TEST(MtpPropDesc, DevicePropDescGoldenBytesInEachForm) {
    for (uint8_t form : {kFormNone, kFormRange, kFormEnumeration}) {
        SCOPED_TRACE(int(form));
        const Bytes bytes = devicePropDescBytes(form);
        SpanSource src(bytes);
        _MTP_DEVICE_PROP_DESC d;
        ASSERT_EQ(MTP_ParseRawDevicePropDescData(src, d, uint32_t(bytes.size())), kMtpResultOK);
        EXPECT_EQ(d.DevicePropertyCode, 0x5001);
        EXPECT_EQ(d.GetSet, 1);
        // The dataset's first value is the factory default, its second the current one.
        EXPECT_EQ(d.FactoryDefaultValue.v[0], 1);
        EXPECT_EQ(d.CurrentValue.v[0], 2);
        EXPECT_EQ(d.FormFlag, form);
        if (form == kFormRange) {
            EXPECT_EQ(d.MaximumValue.v[0], 100);
            EXPECT_EQ(d.StepSize.v[0], 5);
        }
        if (form == kFormEnumeration) {
            ASSERT_EQ(d.EnumValues.size(), 3u);
            EXPECT_EQ(d.EnumValues[2].v[0], 30);
        }
    }
    // Nothing after the two values: 27, the device descriptor's "too short".
    Bytes cut = devicePropDescBytes(kFormNone);
    cut.pop_back();
    SpanSource src(cut);
    _MTP_DEVICE_PROP_DESC d;
    EXPECT_EQ(MTP_ParseRawDevicePropDescData(src, d, uint32_t(cut.size())), kMtpResultTooShort);
    SpanSource four(cut);
    EXPECT_EQ(MTP_ParseRawDevicePropDescData(four, d, 4), kMtpResultTooShort);
}

Bytes objectPropDescBytes(uint8_t form, uint16_t type = 0x0006) {
    W w;
    w.u16(0xDC07).u16(type).u8(0);
    if (type == DATATYPE_STRING) {
        w.str("");
    } else {
        w.u32(0);
    }
    w.u32(0x11).u8(form);
    if (form == kFormRange) {
        w.u32(1).u32(9).u32(2);
    } else if (form == kFormEnumeration) {
        w.u16(2).u32(4).u32(8);
    } else if (form == kFormRegularExpression) {
        w.str("[a-z]+");
    } else {
        w.u32(0xCAFE);  // a form's bytes that this driver does not read
    }
    return w.b;
}

TEST(MtpPropDesc, ObjectPropDescFormsAndTheFormWithoutReaderIsDroppedAtOnce) {
    const Bytes trailer = {0xA5, 0x5A};  // the next dataset's first bytes
    for (uint8_t form : {kFormNone, kFormRange, kFormEnumeration, kFormRegularExpression, uint8_t(3)}) {
        SCOPED_TRACE(int(form));
        const uint16_t type = form == kFormRegularExpression ? DATATYPE_STRING : 0x0006;
        Bytes bytes = objectPropDescBytes(form, type);
        const uint32_t size = uint32_t(bytes.size());
        bytes.insert(bytes.end(), trailer.begin(), trailer.end());
        SpanSource src(bytes);
        _MTP_OBJECT_PROP_DESC d;
        const auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(MTP_ParseRawObjectPropDescData(src, d, size), kMtpResultOK);
        const auto took = std::chrono::steady_clock::now() - began;
        // The dataset is consumed whole and nothing of what follows it.
        EXPECT_EQ(src.left(), trailer.size());
        EXPECT_EQ(d.PropertyCode, 0xDC07);
        EXPECT_EQ(d.GroupCode, 0x11u);
        EXPECT_EQ(d.FormFlag, form);
        if (form == kFormEnumeration) {
            ASSERT_EQ(d.EnumValues.size(), 2u);
            EXPECT_EQ(d.EnumValues[1].v[0], 8);
        }
        if (form == kFormRegularExpression) {
            EXPECT_EQ(d.RegularExpression.m_dwNumElements, 7u);
        }
        // No pause per descriptor: a second would be a fault however busy the machine is.
        EXPECT_LT(took, std::chrono::milliseconds(900));
    }
    Bytes shortOne = objectPropDescBytes(kFormNone);
    SpanSource src(shortOne);
    _MTP_OBJECT_PROP_DESC d;
    EXPECT_EQ(MTP_ParseRawObjectPropDescData(src, d, 4), kMtpResultNoFit);
}

TEST(MtpPropDesc, EnumerationCountsAreBoundByTheDataset) {
    struct Case {
        const char* name;
        uint16_t type;
        Bytes bytes;
        MTP_RESULT want;
        size_t values;
    };
    const Case cases[] = {
        {"none", 0x0004, W{}.u16(0).b, kMtpResultOK, 0},
        {"two", 0x0004, W{}.u16(2).u16(1).u16(2).b, kMtpResultOK, 2},
        {"one too many", 0x0004, W{}.u16(3).u16(1).u16(2).b, kMtpResultBadArray, 0},
        {"all the count allows", 0x0004, W{}.u16(0xFFFF).u16(1).b, kMtpResultBadArray, 0},
        {"two empty strings", DATATYPE_STRING, W{}.u16(2).u8(0).u8(0).b, kMtpResultOK, 2},
        {"strings past the bytes", DATATYPE_STRING, W{}.u16(3).u8(0).u8(0).b, kMtpResultBadArray, 0},
        {"arrays past the bytes", 0x4002, W{}.u16(2).u32(0).b, kMtpResultBadArray, 0},
        // A type of no size: its values take no bytes, so the count alone would make them.
        {"values of no size", 0x0000, W{}.u16(0xFFFF).u16(0).b, kMtpResultBadArray, 0},
        {"values of an unknown type", 0x000B, W{}.u16(0x1000).u32(0).b, kMtpResultBadArray, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpanSource src(c.bytes);
        DatasetParser p(src, uint32_t(c.bytes.size()));
        std::vector<_MTP_VARIANT> values(5);
        EXPECT_EQ(MTP_ParsePropEnumValues(p, uint32_t(c.bytes.size()), c.type, values), c.want);
        EXPECT_EQ(values.size(), c.values);
    }
}

TEST(MtpPropDesc, TruncatedAndMutatedDescriptorsFailCleanly) {
    const Bytes datasets[] = {devicePropDescBytes(kFormEnumeration), devicePropDescBytes(kFormRange),
                              objectPropDescBytes(kFormEnumeration),
                              objectPropDescBytes(kFormRegularExpression, DATATYPE_STRING)};
    for (size_t k = 0; k < std::size(datasets); ++k) {
        const Bytes& whole = datasets[k];
        const bool device = k < 2;
        auto run = [&](const Bytes& bytes, uint32_t size) {
            SpanSource src(bytes);
            if (device) {
                _MTP_DEVICE_PROP_DESC d;
                return MTP_ParseRawDevicePropDescData(src, d, size);
            }
            _MTP_OBJECT_PROP_DESC d;
            return MTP_ParseRawObjectPropDescData(src, d, size);
        };
        for (size_t len = 0; len < whole.size(); ++len) {
            SCOPED_TRACE(testing::Message() << "dataset " << k << " length " << len);
            const Bytes cut(whole.begin(), whole.begin() + len);
            EXPECT_NE(run(cut, uint32_t(whole.size())), kMtpResultOK);
        }
        for (size_t at = 0; at < whole.size(); ++at) {
            for (uint8_t value : {uint8_t(0x00), uint8_t(0x40), uint8_t(0xFF)}) {
                Bytes mutated = whole;
                mutated[at] = value;
                (void)run(mutated, uint32_t(mutated.size()));
            }
        }
    }
}

}  // namespace
