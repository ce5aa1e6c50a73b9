// The property operations through the driver host's socket against phonesim's MTP responder:
// device property descriptors field by field, values got, set (refusals of the phone and of
// the driver) and reset, object property support, descriptors and values (an empty one, and one larger
// than a pool buffer sent and fetched by descriptor), and property lists got element by
// element, set, and sent to announce a file, one of them over the inline limit.
#include "MtpUserClientFixture.h"

using namespace mtp;
using namespace mtpuc;
using mtpclient::toUnits;

namespace {

constexpr uint16_t kString = 0xFFFF, kUint8 = 0x0002, kUint16 = 0x0004, kUint64 = 0x0008, kAuint8 = 0x4002;
constexpr uint16_t kBattery = 0x5001, kImageSize = 0x5003, kFriendlyName = 0xD402;
constexpr uint16_t kPropProtection = 0xDC03, kPropSize = 0xDC04, kPropFileName = 0xDC07, kPropName = 0xDC44,
                   kPropSample = 0xDC86;
constexpr uint16_t kAccessDenied = 0x200F, kInvalidDevicePropValue = 0x201C;

// The 26-byte variant record of a descriptor field.
std::vector<uint8_t> record(uint16_t type, uint32_t elementSize, uint32_t count, uint64_t scalar = 0) {
    std::vector<uint8_t> r(26, 0);
    r[0] = uint8_t(type);
    r[1] = uint8_t(type >> 8);
    for (int i = 0; i < 4; ++i) {
        r[2 + i] = uint8_t(elementSize >> (8 * i));
        r[6 + i] = uint8_t(count >> (8 * i));
    }
    for (int i = 0; i < 8; ++i) {
        r[10 + i] = uint8_t(scalar >> (8 * i));
    }
    return r;
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One list element: handle, property code, data type, the value in its wire form.
std::vector<uint8_t> element(uint32_t handle, uint16_t code, uint16_t type,
                             const std::vector<uint8_t>& wire) {
    std::vector<uint8_t> e = {uint8_t(handle),       uint8_t(handle >> 8), uint8_t(handle >> 16),
                              uint8_t(handle >> 24), uint8_t(code),        uint8_t(code >> 8),
                              uint8_t(type),         uint8_t(type >> 8)};
    return cat(e, wire);
}
std::vector<uint8_t> wireString(const std::string& s) {
    const auto units = *toUnits(s);
    return cat({uint8_t(units.size() / 2)}, units);
}

class MtpProperties : public MtpUserClient {
protected:
    void SetUp() override {
        MtpUserClient::SetUp();
        ready(a_);
        MtpClient m(a_);
        hello_ = handleOf(m, "hello.txt");
        ASSERT_NE(hello_, 0u);
    }
    // A descriptor field: its size phase, then its fetch with that size.
    CallResult field(uint32_t sizeSelector, uint32_t number) {
        const auto size = a_.phase(sizeSelector, {number});
        EXPECT_EQ(size.status, kit::kIOReturnSuccess);
        return a_.phase(sizeSelector + 1, {number}, {}, uint32_t(size.scalar(0)));
    }
    // A value: run, size, fetch.
    CallResult deviceValue(uint16_t code, uint16_t type) {
        EXPECT_EQ(a_.phase(52, {code, type}).scalar(0), kResponseOK);
        return a_.phase(54, {}, {}, uint32_t(a_.phase(53).scalar(0)));
    }
    CallResult objectValue(uint32_t handle, uint16_t code, uint16_t type) {
        EXPECT_EQ(a_.phase(32, {handle, code, type}).scalar(0), kResponseOK);
        return a_.phase(34, {}, {}, uint32_t(a_.phase(33).scalar(0)));
    }
    // Sets a device property: the phone's response code, or the driver's status when it fails.
    CallResult setDevice(uint16_t code, uint16_t type, uint32_t count, const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(a_.phase(25, {code}).status, kit::kIOReturnSuccess);
        EXPECT_EQ(a_.phase(26, {type, count, bytes.size()}).status, kit::kIOReturnSuccess);
        return a_.phase(27, {}, bytes);
    }
    CallResult setObject(uint32_t handle, uint16_t code, uint16_t type, uint32_t count,
                         const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(a_.phase(38, {handle, code}).status, kit::kIOReturnSuccess);
        EXPECT_EQ(a_.phase(39, {type, count, bytes.size()}).status, kit::kIOReturnSuccess);
        return a_.phase(40, {}, bytes);
    }

    uint32_t hello_ = 0;
};

TEST_F(MtpProperties, DeviceDescriptorsFieldByField) {
    // A string with no form: the current value's record is followed by its units.
    ASSERT_EQ(a_.phase(10, {kFriendlyName}).scalar(0), kResponseOK);
    const auto name = *toUnits("SIM-PHONE-0");
    struct Case {
        uint32_t field;
        std::vector<uint8_t> bytes;
        uint64_t out0, out1, out2;
    };
    const Case strings[] = {
        {0, {0x02, 0xD4}, 0, 0, 0},
        {1, {0xFF, 0xFF}, 0, 0, 0},
        {2, {1}, 0, 0, 0},
        {3, cat(record(kString, 2, 12), name), 0, 0, 12},
        {4, cat(record(kString, 2, 12), name), 0, 0, 12},
        {5, {0}, 0, 0, 0},
        {6, {0, 0, 0, 0}, 0, 0, 0},
        {11, {}, 0, 0, 0},  // no such field: nothing
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(c.field);
        const auto f = field(11, c.field);
        ASSERT_EQ(f.status, kit::kIOReturnSuccess);
        EXPECT_EQ(f.structure, c.bytes);
        EXPECT_EQ(f.scalar(0), c.out0);
        EXPECT_EQ(f.scalar(1), c.out1);
        EXPECT_EQ(f.scalar(2), c.out2);
    }

    // A range: factory default and current value differ, the limits are records alone.
    ASSERT_EQ(a_.phase(10, {kBattery}).scalar(0), kResponseOK);
    EXPECT_EQ(field(11, 3).structure, record(kUint8, 1, 1, 80));
    EXPECT_EQ(field(11, 4).structure, record(kUint8, 1, 1, 100));
    EXPECT_EQ(field(11, 5).structure, std::vector<uint8_t>{1});
    EXPECT_EQ(field(11, 9).structure, record(kUint8, 1, 1, 100));
    EXPECT_EQ(field(11, 10).structure, record(kUint8, 1, 1, 10));

    // An enumeration of strings: records without their units.
    ASSERT_EQ(a_.phase(10, {kImageSize}).scalar(0), kResponseOK);
    EXPECT_EQ(field(11, 6).structure, (std::vector<uint8_t>{3, 0, 0, 0}));
    const auto values = field(11, 7);
    EXPECT_EQ(values.scalar(0), 3u);
    EXPECT_EQ(values.scalar(1), 26u);
    EXPECT_EQ(values.structure,
              cat(cat(record(kString, 2, 8), record(kString, 2, 9)), record(kString, 2, 10)));

    // The fetch takes only the size its size phase set.
    a_.phase(11, {3});
    EXPECT_EQ(a_.phase(12, {3}, {}, 27).status, kit::kIOReturnBadArgument);
}

TEST_F(MtpProperties, DeviceValuesGotAndSet) {
    EXPECT_EQ(deviceValue(kBattery, kUint8).structure, std::vector<uint8_t>{80});
    EXPECT_EQ(deviceValue(kFriendlyName, kString).structure, *toUnits("SIM-PHONE-0"));

    const auto renamed = *toUnits("Neo");
    ASSERT_EQ(setDevice(kFriendlyName, kString, 4, renamed).scalar(0), kResponseOK);
    EXPECT_EQ(deviceValue(kFriendlyName, kString).structure, renamed);

    // The phone's refusals are its response codes, not failures of the call.
    struct Refusal {
        const char* name;
        uint16_t code, type;
        uint32_t count;
        std::vector<uint8_t> bytes;
        uint16_t response;
    };
    const Refusal refusals[] = {
        {"read only", kBattery, kUint8, 1, {50}, kAccessDenied},
        {"not among the enumeration", kImageSize, kString, 4, *toUnits("4x4"), kInvalidDevicePropValue},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        const auto set = setDevice(r.code, r.type, r.count, r.bytes);
        EXPECT_EQ(set.status, kit::kIOReturnSuccess);
        EXPECT_EQ(set.scalar(0), r.response);
    }
    EXPECT_EQ(deviceValue(kBattery, kUint8).structure, std::vector<uint8_t>{80});

    // What the driver refuses before the phone sees a value.
    ASSERT_EQ(a_.phase(25, {kFriendlyName}).status, kit::kIOReturnSuccess);
    EXPECT_EQ(a_.phase(26, {kString, 4, 6}).status,
              kit::kIOReturnBadArgument);  // count the bytes do not hold
    EXPECT_EQ(a_.phase(26, {kString, 256, 512}).status, kit::kIOReturnBadArgument);  // over the count byte
    EXPECT_EQ(a_.phase(26, {0x0077, 1, 1}).status, kit::kIOReturnBadArgument);       // a type of no size
    // A string without its NUL in the units sent cannot be written as declared.
    ASSERT_EQ(a_.phase(26, {kString, 3, 6}).status, kit::kIOReturnSuccess);
    EXPECT_EQ(a_.phase(27, {}, {'a', 0, 'b', 0, 'c', 0}).status, kIOReturnUnformattedMedia);
    // The connection goes on with the next operation.
    EXPECT_EQ(deviceValue(kFriendlyName, kString).structure, renamed);

    // ResetDevicePropValue has no selector of its own; a raw transaction reaches it.
    const uint32_t tid = uint32_t(a_.call(74, std::vector<uint64_t>(10, 0), 10).scalar(0));
    auto reset = drivertest::container(16, kContainerCommand, 0x1017, tid, {0xFFFFFFFF});
    reset.resize(32, 0);
    ASSERT_EQ(a_.call(75, {}, 0, reset).status, kit::kIOReturnSuccess);
    const auto response = a_.call(78, {}, 0, {}, 32);
    ASSERT_EQ(response.status, kit::kIOReturnSuccess);
    EXPECT_EQ(response.structure[6] | response.structure[7] << 8, kResponseOK);
    EXPECT_EQ(deviceValue(kFriendlyName, kString).structure, *toUnits("SIM-PHONE-0"));
}

TEST_F(MtpProperties, ObjectSupportDescriptorsAndValues) {
    ASSERT_EQ(a_.phase(7, {0x3000}).scalar(0), kResponseOK);
    ASSERT_EQ(a_.phase(8).scalar(0), 16u);
    const auto codes = a_.phase(9, {}, {}, 16);
    EXPECT_EQ(codes.scalar(0), 8u);
    EXPECT_EQ(codes.scalar(1), 2u);
    EXPECT_EQ(std::vector<uint8_t>(codes.structure.begin(), codes.structure.begin() + 4),
              (std::vector<uint8_t>{0x01, 0xDC, 0x02, 0xDC}));

    ASSERT_EQ(a_.phase(35, {kPropProtection, 0x3000}).scalar(0), kResponseOK);
    EXPECT_EQ(field(36, 3).structure, record(kUint16, 2, 1, 0));
    EXPECT_EQ(field(36, 4).structure, std::vector<uint8_t>{2});
    EXPECT_EQ(field(36, 5).structure, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(field(36, 7).structure, cat(record(kUint16, 2, 1, 0), record(kUint16, 2, 1, 1)));
    // No form: read at once, and nothing of a form is held.
    ASSERT_EQ(a_.phase(35, {kPropName, 0x3000}).scalar(0), kResponseOK);
    EXPECT_EQ(field(36, 4).structure, std::vector<uint8_t>{0});
    EXPECT_EQ(field(36, 6).structure, (std::vector<uint8_t>{0, 0, 0, 0}));

    EXPECT_EQ(objectValue(hello_, kPropFileName, kString).structure, *toUnits("hello.txt"));
    EXPECT_EQ(objectValue(hello_, kPropSize, kUint64).structure,
              (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}));

    // An empty value: size 0, and the fetch delivers nothing. The value is not held after it.
    ASSERT_EQ(a_.phase(32, {hello_, kPropSample, kAuint8}).scalar(0), kResponseOK);
    ASSERT_EQ(a_.phase(33).scalar(0), 0u);
    EXPECT_EQ(a_.phase(34).status, kit::kIOReturnSuccess);
    ASSERT_EQ(a_.phase(32, {hello_, kPropSize, kUint64}).scalar(0), kResponseOK);
    ASSERT_EQ(a_.phase(33).scalar(0), 8u);
    ASSERT_EQ(a_.phase(34, {}, {}, 8).status, kit::kIOReturnSuccess);
    EXPECT_EQ(a_.phase(34, {}, {}, 8).status, kit::kIOReturnInvalid);

    // Set: a name, then an array larger than a pool buffer, which crosses by descriptor both ways.
    ASSERT_EQ(setObject(hello_, kPropName, kString, 4, *toUnits("new")).scalar(0), kResponseOK);
    EXPECT_EQ(objectValue(hello_, kPropName, kString).structure, *toUnits("new"));
    const auto sample = randomBytes(200000, 3);
    ASSERT_EQ(setObject(hello_, kPropSample, kAuint8, 200000, sample).scalar(0), kResponseOK);
    EXPECT_TRUE(objectValue(hello_, kPropSample, kAuint8).structure == sample);
    EXPECT_EQ(setObject(hello_, kPropFileName, kString, 2, *toUnits("x")).scalar(0), kAccessDenied);
    EXPECT_EQ(objectValue(hello_, kPropFileName, kString).structure, *toUnits("hello.txt"));
}

TEST_F(MtpProperties, PropertyListsElementByElement) {
    const auto run = a_.phase(61, {hello_, 0, 0xFFFF, 0, 0});
    ASSERT_EQ(run.status, kit::kIOReturnSuccess);
    ASSERT_EQ(run.scalar(0), kResponseOK);
    const uint64_t count = run.scalar(1);
    ASSERT_EQ(count, 8u);
    std::map<uint16_t, std::vector<uint8_t>> values;
    for (uint32_t i = 0; i < count; ++i) {
        const auto size = a_.phase(62, {i});
        ASSERT_EQ(size.status, kit::kIOReturnSuccess);
        EXPECT_EQ(size.scalar(2), hello_);
        const auto fetch = a_.phase(63, {i}, {}, uint32_t(size.scalar(0)));
        ASSERT_EQ(fetch.status, kit::kIOReturnSuccess);
        EXPECT_EQ(fetch.scalar(0), hello_);
        EXPECT_EQ(fetch.scalar(1), size.scalar(1));
        values[uint16_t(size.scalar(1))] = fetch.structure;
    }
    EXPECT_EQ(values[kPropFileName], *toUnits("hello.txt"));
    EXPECT_EQ(values[kPropSize], (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}));

    // An index at the count is refused by both phases; the list stays held.
    EXPECT_EQ(a_.phase(62, {count}).status, kit::kIOReturnBadArgument);
    EXPECT_EQ(a_.phase(63, {count}, {}, 4).status, kit::kIOReturnBadArgument);
    // An element fetched into a buffer that is not its size.
    ASSERT_EQ(a_.phase(62, {0}).scalar(0), 4u);
    EXPECT_EQ(a_.phase(63, {4}, {}, 4).status, kIOReturnNotAligned);
    EXPECT_EQ(a_.phase(64, {0}).status, kit::kIOReturnError);
    ASSERT_EQ(a_.phase(62, {0}).status, kit::kIOReturnSuccess);
    ASSERT_EQ(a_.phase(64, {0xFFFFFFFF}).status, kit::kIOReturnSuccess);
    EXPECT_EQ(a_.phase(62, {0}).status, kit::kIOReturnBadArgument);

    // One property of every object.
    const auto names = a_.phase(61, {0xFFFFFFFF, 0, kPropFileName, 0, 0});
    ASSERT_EQ(names.scalar(0), kResponseOK);
    EXPECT_EQ(names.scalar(1), 1u);
}

TEST_F(MtpProperties, PropertyListsSetAndSent) {
    // Set: a name, then a second element the phone refuses, reported by its index.
    const auto named = element(hello_, kPropName, kString, wireString("renamed"));
    ASSERT_EQ(a_.phase(65).status, kit::kIOReturnSuccess);
    a_.phase(66, {named.size()});
    EXPECT_EQ(a_.phase(67, {2}, named).status, kit::kIOReturnBadArgument);  // count the bytes do not hold
    ASSERT_EQ(a_.phase(65).status, kit::kIOReturnSuccess);
    const auto set = a_.phase(67, {1}, named);
    ASSERT_EQ(set.status, kit::kIOReturnSuccess);
    EXPECT_EQ(set.scalar(0), kResponseOK);
    EXPECT_EQ(objectValue(hello_, kPropName, kString).structure, *toUnits("renamed"));
    const auto refused = cat(named, element(hello_, kPropFileName, kString, wireString("x")));
    ASSERT_EQ(a_.phase(65).status, kit::kIOReturnSuccess);
    a_.phase(66, {refused.size()});
    const auto partly = a_.phase(67, {2}, refused);
    ASSERT_EQ(partly.status, kit::kIOReturnSuccess);
    EXPECT_EQ(partly.scalar(0), kAccessDenied);
    EXPECT_EQ(partly.scalar(1), 1u);

    // A list over the inline limit is sent whole, not dropped.
    std::vector<uint8_t> sample = {0x88, 0x13, 0, 0};  // 5,000 elements
    const auto bytes = randomBytes(5000, 8);
    sample.insert(sample.end(), bytes.begin(), bytes.end());
    const auto big = element(hello_, kPropSample, kAuint8, sample);
    ASSERT_GT(big.size(), kInlineStructureLimit);
    ASSERT_EQ(a_.phase(65).status, kit::kIOReturnSuccess);
    a_.phase(66, {big.size()});
    ASSERT_EQ(a_.phase(67, {1}, big).scalar(0), kResponseOK);
    EXPECT_TRUE(objectValue(hello_, kPropSample, kAuint8).structure == bytes);

    // Sent: the list announces a file, whose bytes then follow as with SendObjectInfo.
    const auto announce = cat(element(0, kPropFileName, kString, wireString("listed.txt")),
                              element(0, kPropSize, kUint64, {3, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(a_.phase(49, {kStorage, kRoot, 0x3000, 0, 3}).status, kit::kIOReturnSuccess);
    a_.phase(50, {announce.size()});
    const auto sent = a_.phase(51, {2}, announce);
    ASSERT_EQ(sent.status, kit::kIOReturnSuccess);
    ASSERT_EQ(sent.scalar(0), kResponseOK);
    EXPECT_EQ(sent.scalar(1), kStorage);
    EXPECT_EQ(sent.scalar(2), kRoot);
    const uint32_t handle = uint32_t(sent.scalar(3));
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(sent.scalar(4), 0u);
    ASSERT_EQ(a_.phase(45).status, kit::kIOReturnSuccess);
    ASSERT_EQ(a_.phase(47, {0, 3, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z'}).status,
              kit::kIOReturnSuccess);
    EXPECT_EQ(a_.phase(48).scalar(0), kResponseOK);
    std::ifstream in(folder_ + "/listed.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "xyz");
    EXPECT_EQ(objectValue(handle, kPropFileName, kString).structure, *toUnits("listed.txt"));
}

}  // namespace
