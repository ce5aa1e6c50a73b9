// The driver's property operations against a scripted phone, where the phone's answer is what
// the test needs: SendObjectPropList answered with two, three or four parameters or refused,
// property lists whose counts the bytes do not hold, values with bytes to spare or too few, and
// a value larger than a pool buffer going out in pieces.
#include <gtest/gtest.h>

#include "MtpTestSupport.h"

using namespace mtp;
using drivertest::container;

namespace {

constexpr uint8_t kOut = phonesim::kMtpOutEndpoint;

class MtpPropertyOperations : public drivertest::MtpDriverFixture {
protected:
    // A session is open; the next command carries transaction id 7.
    void SetUp() override {
        MtpDriverFixture::SetUp();
        driver_->setSessionID(1);
        driver_->setNextTransactionID(7);
    }
    // The phone's data phase for the command with transaction id `tid`, then its response.
    void phoneAnswers(uint16_t code, uint32_t tid, const std::vector<uint8_t>& payload) {
        auto data = container(uint32_t(12 + payload.size()), kContainerData, code, tid);
        data.insert(data.end(), payload.begin(), payload.end());
        phoneSends(data);
        phoneSends(container(12, kContainerResponse, kResponseOK, tid));
    }
};

TEST_F(MtpPropertyOperations, SendObjectPropListOnceAcceptedNeedsTheNewHandle) {
    struct Case {
        const char* name;
        uint16_t response;
        std::vector<uint32_t> params;
        IOReturn want;
        std::array<uint32_t, 4> results;
    };
    const Case cases[] = {
        {"two parameters", kResponseOK, {0x10001, 0xFFFFFFFF}, kit::kIOReturnNotFound, {0, 0, 0, 0}},
        {"three", kResponseOK, {0x10001, 0xFFFFFFFF, 42}, 0, {0x10001, 0xFFFFFFFF, 42, 0}},
        {"four", kResponseOK, {0x10001, 0xFFFFFFFF, 42, 3}, 0, {0x10001, 0xFFFFFFFF, 42, 3}},
        {"refused", 0x2002, {}, 0, {0, 0, 0, 0}},
    };
    // StorageID 0x10001, parent 0xFFFFFFFF, format 0x3000, size 0x1_00000002.
    const std::vector<uint8_t> block = {0x01, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                        0x30, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> list = {0, 0, 0, 0, 0x04, 0xDC, 0x08, 0x00, 2, 0, 0, 0, 1, 0, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t code = kResponseUndefined;
        ASSERT_EQ(driver_->SendObjectPropList(kMTPActionRequest, block, 0, nullptr, &code),
                  kit::kIOReturnSuccess);
        const uint32_t tid = driver_->lastTransactionID();
        phoneSends(
            container(uint32_t(12 + 4 * c.params.size()), kContainerResponse, c.response, tid, c.params));
        std::array<uint32_t, 4> results{};
        EXPECT_EQ(driver_->SendObjectPropList(kMTPActionResponse, list, 1, results.data(), &code), c.want);
        EXPECT_EQ(code, c.response);
        EXPECT_EQ(results, c.results);
    }
    // The request carried the block's five parameters; the data phase the count, then the list.
    const auto sent = phone_->outTransfers(kOut);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], container(32, kContainerCommand, 0x9808, 7, {0x10001, 0xFFFFFFFF, 0x3000, 1, 2}));
    auto data = container(12 + 4 + 16, kContainerData, 0x9808, 7, {1});
    data.insert(data.end(), list.begin(), list.end());
    EXPECT_EQ(sent[1], data);
}

TEST_F(MtpPropertyOperations, APropertyListIsCheckedAgainstTheBytesThatCame) {
    // One UINT16 element (10 bytes), and a string element whose count byte says more than came.
    const std::vector<uint8_t> one = {5, 0, 0, 0, 0x02, 0xDC, 0x04, 0x00, 0x00, 0x30};
    const std::vector<uint8_t> longString = {5, 0, 0, 0, 0x07, 0xDC, 0xFF, 0xFF, 9, 'a', 0};
    struct Case {
        const char* name;
        uint32_t count;
        std::vector<uint8_t> elements;
        IOReturn want;
        uint32_t held;
    };
    const Case cases[] = {
        {"as counted", 1, one, 0, 1},
        {"count over the elements", 2, one, kIOReturnUnformattedMedia, 0},
        {"a count no list could hold", 0xFFFFFFFF, one, kIOReturnUnformattedMedia, 0},
        {"a string past the end", 1, longString, kIOReturnUnformattedMedia, 0},
        {"no elements", 0, {}, 0, 0},
    };
    uint32_t tid = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload = {uint8_t(c.count), uint8_t(c.count >> 8), uint8_t(c.count >> 16),
                                        uint8_t(c.count >> 24)};
        payload.insert(payload.end(), c.elements.begin(), c.elements.end());
        phoneAnswers(0x9805, tid++, payload);
        std::vector<uint8_t> list{9};
        uint32_t count = 77;
        uint16_t code = kResponseUndefined;
        EXPECT_EQ(driver_->GetObjectPropList(5, 0, 0xFFFF, 0, 0, &list, &count, &code), c.want);
        EXPECT_EQ(count, c.held);
        EXPECT_EQ(list.size(), c.want == 0 ? c.elements.size() : 0u);
        // The response was read either way: nothing is left for the next operation.
        EXPECT_EQ(code, kResponseOK);
        EXPECT_EQ(driver_->rxUsed(), 0u);
    }
    // The request asked for every property of the object.
    const auto sent = phone_->outTransfers(kOut);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], container(32, kContainerCommand, 0x9805, 7, {5, 0, 0xFFFFFFFF, 0, 0}));
}

TEST_F(MtpPropertyOperations, AValueIsReadAsItsTypeAndWhatIsLeftOfItsDataPhaseDropped) {
    struct Case {
        const char* name;
        uint16_t type;
        std::vector<uint8_t> payload;
        IOReturn want;
        std::vector<uint8_t> value;
    };
    const Case cases[] = {
        {"bytes to spare", 0x0004, {0x34, 0x12, 0xEE, 0xEE}, 0, {0x34, 0x12}},
        {"too few", 0x0006, {0x34, 0x12}, kIOReturnUnformattedMedia, {}},
        {"an array short of its count", 0x4004, {3, 0, 0, 0, 1, 0}, kIOReturnUnformattedMedia, {}},
        {"a string", 0xFFFF, {2, 'a', 0, 0, 0}, 0, {'a', 0, 0, 0}},
    };
    uint32_t tid = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        phoneAnswers(0x9803, tid++, c.payload);
        _MTP_VARIANT value;
        uint16_t code = kResponseUndefined;
        EXPECT_EQ(driver_->GetObjectPropValue(1, 0xDC44, c.type, &value, &code), c.want);
        const auto bytes = value.valueBytes();
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.value);
        EXPECT_EQ(code, kResponseOK);
        EXPECT_EQ(driver_->rxUsed(), 0u);
    }
}

TEST_F(MtpPropertyOperations, ADescriptorIsReadFromItsOwnBytesOnly) {
    // UINT8 values 1 and 2, then an enumeration whose count has one of its two bytes.
    // The response comes in the same transfer, so that it already waits behind the dataset.
    const std::vector<uint8_t> cut = {0x01, 0x50, 0x02, 0x00, 0x00, 0x01, 0x02, 0x02, 0x03};
    auto both = container(uint32_t(12 + cut.size()), kContainerData, 0x1014, 7);
    both.insert(both.end(), cut.begin(), cut.end());
    const auto response = container(12, kContainerResponse, kResponseOK, 7);
    both.insert(both.end(), response.begin(), response.end());
    phoneSends(both);
    _MTP_DEVICE_PROP_DESC desc;
    uint16_t code = kResponseUndefined;
    EXPECT_EQ(driver_->GetDevicePropDesc(&desc, 0x5001, &code), kIOReturnUnformattedMedia);
    EXPECT_EQ(desc.FormFlag, 0);
    EXPECT_EQ(code, kResponseOK);
    EXPECT_EQ(driver_->rxUsed(), 0u);

    // Whole, with a byte to spare: read, and the spare byte dropped before the response.
    const std::vector<uint8_t> whole = {0x01, 0x50, 0x02, 0x00, 0x00, 0x01,
                                        0x02, 0x02, 0x01, 0x00, 0x03, 0xEE};
    phoneAnswers(0x1014, 8, whole);
    ASSERT_EQ(driver_->GetDevicePropDesc(&desc, 0x5001, &code), kit::kIOReturnSuccess);
    EXPECT_EQ(desc.FactoryDefaultValue.v[0], 1);
    EXPECT_EQ(desc.CurrentValue.v[0], 2);
    ASSERT_EQ(desc.EnumValues.size(), 1u);
    EXPECT_EQ(desc.EnumValues[0].v[0], 3);
    EXPECT_EQ(driver_->rxUsed(), 0u);
}

TEST_F(MtpPropertyOperations, AValueLargerThanAPoolBufferGoesOutInPieces) {
    uint16_t code = kResponseUndefined;
    ASSERT_EQ(driver_->SetObjectPropValue(kMTPActionRequest, 1, 0xDC86, nullptr, 0, &code),
              kit::kIOReturnSuccess);
    phoneSends(container(12, kContainerResponse, kResponseOK, 7));
    // 200,000 one-byte elements: the header, the count and the elements.
    std::vector<uint8_t> c(200016, 0xAB);
    ASSERT_EQ(driver_->SetObjectPropValue(kMTPActionResponse, 0, 0, &c, c.size(), &code),
              kit::kIOReturnSuccess);
    EXPECT_EQ(code, kResponseOK);
    const auto sent = phone_->outTransfers(kOut);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1].size(), 81920u);
    EXPECT_EQ(sent[2].size(), 81920u);
    EXPECT_EQ(sent[3].size(), 36176u);
    EXPECT_EQ(std::vector<uint8_t>(sent[1].begin(), sent[1].begin() + 12),
              container(200016, kContainerData, 0x9804, 7));
}

}  // namespace
