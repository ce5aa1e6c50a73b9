// The driver's operations against a scripted phone, where the phone's answer is what the test
// needs: a refused OpenSession, a short inline fetch, an object of 4 GiB, a SendObjectInfo
// answer without the new handle, an ObjectInfo with bytes to spare, a handle list whose count
// the bytes cannot hold (and the response after it), and a cancel whose status read fails.
#include <gtest/gtest.h>

#include "MtpTestSupport.h"

using namespace mtp;
using drivertest::container;

namespace {

constexpr uint8_t kOut = phonesim::kMtpOutEndpoint;

class MtpOperations : public drivertest::MtpDriverFixture {
protected:
    // A session is open; the next command carries transaction id 7.
    void SetUp() override {
        MtpDriverFixture::SetUp();
        driver_->setSessionID(1);
        driver_->setNextTransactionID(7);
    }
};

TEST_F(MtpOperations, OnlyASessionThePhoneOpenedCountsAsOpen) {
    driver_->setSessionID(0);
    struct Case {
        uint16_t answer;
        uint32_t session;
    };
    for (const Case c : {Case{0x2002, 0u}, Case{kResponseOK, 9u}}) {
        phoneSends(container(12, kContainerResponse, c.answer, 0));
        uint16_t code = kResponseUndefined;
        ASSERT_EQ(driver_->openSession(9, &code), kit::kIOReturnSuccess);
        EXPECT_EQ(code, c.answer);
        EXPECT_EQ(driver_->sessionID(), c.session);
    }
}

TEST_F(MtpOperations, AShortInlineFetchIsAFailureNotSuccessWithNothing) {
    auto data = container(12 + 100, kContainerData, 0x1009, 7);
    data.resize(12 + 40, 'x');  // 60 bytes of the 100 never come
    phoneSends(data);
    uint32_t length = 0;
    uint16_t code = kResponseUndefined;
    ASSERT_EQ(driver_->GetObject(kMTPActionRequest, 1, nullptr, &length, &code), kit::kIOReturnSuccess);
    ASSERT_EQ(length, 100u);
    std::vector<uint8_t> out(100);
    uint32_t piece = 100;
    EXPECT_NE(driver_->GetObject(kMTPActionDataIn, 0, out.data(), &piece, &code), kit::kIOReturnSuccess);
    EXPECT_EQ(piece, 0u);
}

TEST_F(MtpOperations, AnObjectOfFourGibibytesIsRefusedWithAClearError) {
    phoneSends(container(0xFFFFFFFF, kContainerData, 0x1009, 7));
    uint32_t length = 0;
    uint16_t code = kResponseUndefined;
    EXPECT_EQ(driver_->GetObject(kMTPActionRequest, 1, nullptr, &length, &code), kit::kIOReturnUnsupported);
    EXPECT_EQ(length, 0u);
}

TEST_F(MtpOperations, SendObjectInfoNeedsTheNewHandleInTheResponse) {
    _MTP_OBJECT_INFO_EX info;
    info.FileName = {'a', 0};
    struct Case {
        std::vector<uint32_t> params;
        IOReturn want;
        uint32_t handle;
    };
    const Case cases[] = {{{0x10001, 0xFFFFFFFF}, kit::kIOReturnNotFound, 99}, {{0x10001, 0, 42}, 0, 42}};
    for (const auto& c : cases) {
        uint32_t handle = 99;
        uint16_t code = kResponseUndefined;
        ASSERT_EQ(driver_->SendObjectInfo(kMTPActionRequest, 0x10001, 0, nullptr, nullptr, &code),
                  kit::kIOReturnSuccess);
        const uint32_t tid = driver_->lastTransactionID();
        phoneSends(
            container(uint32_t(12 + 4 * c.params.size()), kContainerResponse, kResponseOK, tid, c.params));
        EXPECT_EQ(driver_->SendObjectInfo(kMTPActionResponse, 0x10001, 0, &info, &handle, &code), c.want);
        EXPECT_EQ(handle, c.handle);
    }
    // The dataset went out whole: the header and 52 fixed bytes, "a" and three empty strings.
    const auto sent = phone_->outTransfers(kOut);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1].size(), 12u + 52 + 5 + 3);
    EXPECT_EQ(sent[1][0], 12 + 52 + 5 + 3);
}

TEST_F(MtpOperations, AnObjectInfoWithBytesToSpareIsAnUnderrunAndLeavesTheRingClean) {
    const std::vector<uint8_t> dataset = [] {
        std::vector<uint8_t> d(52, 0);
        d.insert(d.end(), {2, 'a', 0, 0, 0, 0, 0, 0});  // "a" and three empty strings
        d.insert(d.end(), {0xEE, 0xEE, 0xEE});          // three bytes no field takes
        return d;
    }();
    auto data = container(uint32_t(12 + dataset.size()), kContainerData, 0x1008, 7);
    data.insert(data.end(), dataset.begin(), dataset.end());
    phoneSends(data);
    phoneSends(container(12, kContainerResponse, kResponseOK, 7));
    _MTP_OBJECT_INFO_EX info;
    uint16_t code = kResponseUndefined;
    EXPECT_EQ(driver_->GetObjectInfo(1, &info, 4, &code), kit::kIOReturnUnderrun);
    EXPECT_EQ(code, kResponseOK);
    EXPECT_TRUE(info.FileName.empty());
    EXPECT_EQ(driver_->rxUsed(), 0u);
}

// A name with half a surrogate pair in the dataset's last string: the whole dataset was taken,
// the parse is refused, and the response is read with it rather than left for the next operation.
TEST_F(MtpOperations, AnObjectInfoWithHalfASurrogatePairIsRefusedAndLeavesTheRingClean) {
    std::vector<uint8_t> dataset(52, 0);
    dataset.insert(dataset.end(), {2, 'a', 0, 0, 0, 0, 0, 2, 0x3D, 0xD8, 0, 0});
    auto data = container(uint32_t(12 + dataset.size()), kContainerData, 0x1008, 7);
    data.insert(data.end(), dataset.begin(), dataset.end());
    phoneSends(data);
    phoneSends(container(12, kContainerResponse, kResponseOK, 7));
    _MTP_OBJECT_INFO_EX info;
    uint16_t code = kResponseUndefined;
    EXPECT_EQ(driver_->GetObjectInfo(1, &info, 4, &code), kIOReturnUnformattedMedia);
    EXPECT_EQ(code, kResponseOK);
    EXPECT_TRUE(info.FileName.empty());
    EXPECT_EQ(driver_->rxUsed(), 0u);
}

// The phone's response after the refused list is read with it: left in the ring, it would be
// taken for the answer of the next operation.
TEST_F(MtpOperations, AHandleListWhoseCountTheBytesCannotHoldIsRefusedAndLeavesTheRingClean) {
    auto data = container(12 + 8, kContainerData, 0x1007, 7, {1000, 5});  // 1,000 handles, one sent
    phoneSends(data);
    phoneSends(container(12, kContainerResponse, kResponseOK, 7));
    std::vector<uint32_t> handles{1, 2};
    uint16_t code = kResponseUndefined;
    EXPECT_EQ(driver_->GetObjectHandles(0x10001, 0, 0xFFFFFFFF, &handles, &code), kIOReturnUnformattedMedia);
    EXPECT_TRUE(handles.empty());
    EXPECT_EQ(code, kResponseOK);
    EXPECT_EQ(driver_->rxUsed(), 0u);
}

TEST_F(MtpOperations, TheStatusPhaseOfACancelReportsItsRealStatus) {
    phone_->stallStatus = true;
    uint16_t code = kResponseUndefined;
    EXPECT_NE(driver_->IOCancelAsync(kMTPActionResponse, &code), kit::kIOReturnSuccess);
    phone_->stallStatus = false;
    EXPECT_EQ(driver_->IOCancelAsync(kMTPActionResponse, &code), kit::kIOReturnSuccess);
    EXPECT_EQ(code, kResponseOK);
}

}  // namespace
