// Containers as golden bytes: the command the driver builds, the responses it reads (lengths
// 12, 13, 32, 40, 133 and below 12), data headers, events, and the transaction identifiers.
#include <gtest/gtest.h>

#include "MtpTestSupport.h"
#include "drivers/mtp/MtpContainer.h"

using namespace mtp;
using drivertest::container;

namespace {

// A driver that was never started: the transaction record and the ring, without USB.
class MtpRecord : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AllocateRingBuffer(driver_->rxQueue())); }
    void ringHolds(const std::vector<uint8_t>& bytes) {
        ClearQueue(driver_->rxQueue());
        ASSERT_EQ(AddToQueue(driver_->rxQueue(), bytes.data(), bytes.size()), bytes.size());
    }
    std::shared_ptr<com_torvane_driver_PXMTP> driver_ = std::make_shared<com_torvane_driver_PXMTP>();
};

TEST_F(MtpRecord, CommandWithFiveParamsIsThirtyTwoGoldenBytesAndASixthIsRefused) {
    driver_->MTP_Clear();
    driver_->MTP_SetOpCode(0x1009, 1);
    for (uint32_t p : {0x11u, 0x2222u, 0x333333u, 0x44444444u, 0xFFFFFFFFu}) {
        ASSERT_EQ(driver_->MTP_AddParam(p), kit::kIOReturnSuccess);
    }
    EXPECT_EQ(driver_->MTP_AddParam(6), kit::kIOReturnOverrun);
    _USB_MTP_COMMAND cmd{};
    EXPECT_EQ(driver_->MTP_PrepareCommand(&cmd), 5u);
    cmd.header.transactionID = 0x01020304;
    const std::vector<uint8_t> golden = {
        0x20, 0x00, 0x00, 0x00,  // length 32
        0x01, 0x00,              // command
        0x09, 0x10,              // GetObject
        0x04, 0x03, 0x02, 0x01,  // transaction
        0x11, 0x00, 0x00, 0x00, 0x22, 0x22, 0x00, 0x00, 0x33, 0x33,
        0x33, 0x00, 0x44, 0x44, 0x44, 0x44, 0xFF, 0xFF, 0xFF, 0xFF,
    };
    EXPECT_EQ(encodeCommand(cmd, 5), golden);
    _USB_MTP_COMMAND none{};
    none.header = {0, 1, 0x1002, 0};
    EXPECT_EQ(encodeCommand(none, 0), (std::vector<uint8_t>{12, 0, 0, 0, 1, 0, 2, 0x10, 0, 0, 0, 0}));
}

TEST_F(MtpRecord, TransactionIdsSkipZeroAndAllOnesAndOpenSessionCarriesZero) {
    EXPECT_EQ(driver_->MTP_GetNextTransactionId(), 0u);  // no session: OpenSession
    EXPECT_EQ(driver_->MTP_GetNextTransactionId(), 0u);  // and the counter stays
    driver_->setSessionID(7);
    EXPECT_EQ(driver_->MTP_GetNextTransactionId(), 1u);
    EXPECT_EQ(driver_->MTP_GetNextTransactionId(), 2u);
    driver_->setNextTransactionID(0xFFFFFFFD);
    EXPECT_EQ(driver_->MTP_GetNextTransactionId(), 0xFFFFFFFDu);
    EXPECT_EQ(driver_->MTP_GetNextTransactionId(), 0xFFFFFFFEu);
    EXPECT_EQ(driver_->MTP_GetNextTransactionId(), 1u);
}

struct ResponseCase {
    const char* name;
    uint32_t length;
    size_t bytesInRing;  // after the header
    kit::IOReturn status;
    uint32_t params;
    size_t leftInRing;
};
void PrintTo(const ResponseCase& c, std::ostream* os) {
    *os << c.name;
}

class MtpResponse : public MtpRecord, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(MtpResponse, TakesWhatTheLengthSaysAndKeepsAtMostFiveParams) {
    const auto& c = GetParam();
    auto bytes = container(c.length, kContainerResponse, 0x2019, 0x55);
    for (size_t i = 0; i < c.bytesInRing; ++i) {
        bytes.push_back(uint8_t(i + 1));
    }
    ringHolds(bytes);
    EXPECT_EQ(driver_->MTP_ReadResponse(), c.status);
    EXPECT_EQ(driver_->responseCode(), 0x2019);
    EXPECT_EQ(driver_->transactionID(), 0x55u);
    EXPECT_EQ(driver_->numParams(), c.params);
    if (c.params > 0) {
        EXPECT_EQ(driver_->params()[0], 0x04030201u);
    }
    if (c.params == 5) {
        EXPECT_EQ(driver_->params()[4], 0x14131211u);
    }
    EXPECT_EQ(driver_->rxUsed(), c.leftInRing);

    // The parser the fuzz target drives agrees on every case it can see whole.
    ParsedResponse parsed;
    const auto err = parseResponse(bytes, parsed);
    EXPECT_EQ(err == ResponseError::None, c.status == kit::kIOReturnSuccess);
    if (err == ResponseError::None) {
        EXPECT_EQ(parsed.numParams, c.params);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, MtpResponse,
    ::testing::Values(ResponseCase{"Twelve", 12, 0, kit::kIOReturnSuccess, 0, 0},
                      ResponseCase{"Thirteen", 13, 1, kit::kIOReturnSuccess, 0, 0},
                      ResponseCase{"ThirtyTwo", 32, 20, kit::kIOReturnSuccess, 5, 0},
                      ResponseCase{"FortyConsumesTheTail", 40, 28, kit::kIOReturnSuccess, 5, 0},
                      ResponseCase{"OneThirtyTwoIsTheMost", 132, 120, kit::kIOReturnSuccess, 5, 0},
                      ResponseCase{"OneThirtyThreeLeavesItsTail", 133, 121, kit::kIOReturnOverrun, 0, 121},
                      ResponseCase{"ElevenCountsAsTooLong", 11, 0, kit::kIOReturnOverrun, 0, 0},
                      ResponseCase{"ShortOfItsLength", 32, 8, kit::kIOReturnNoSpace, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MtpRecord, AHeaderOfTheWrongTypeIsSavedForTheReaderThatAsksForIt) {
    ringHolds(container(12, kContainerResponse, kResponseOK, 3));
    _USB_MTP_HEADER h{};
    EXPECT_EQ(driver_->MTP_ReadUsbHeader(kContainerData, &h), kit::kIOReturnBadMessageID);
    EXPECT_EQ(driver_->rxUsed(), 0u);
    EXPECT_EQ(driver_->MTP_ReadUsbHeader(kContainerData, &h), kit::kIOReturnBadMessageID);
    ASSERT_EQ(driver_->MTP_ReadUsbHeader(kContainerResponse, &h), kit::kIOReturnSuccess);
    EXPECT_EQ(h.code, kResponseOK);
    EXPECT_EQ(h.transactionID, 3u);
    EXPECT_EQ(driver_->MTP_ReadUsbHeader(kContainerResponse, &h), kit::kIOReturnUnderrun);
}

TEST_F(MtpRecord, ContainerTypeAtTheHeadMustBeDataOrResponse) {
    drivertest::LogCapture log;
    uint32_t type = 0;
    for (uint16_t t : {kContainerCommand, kContainerEvent}) {
        ringHolds(container(12, t, 0x4002, 1));
        EXPECT_EQ(driver_->MTP_ExecuteReadContainerType(&type), kit::kIOReturnInvalid);
    }
    EXPECT_TRUE(log.saw("WRONG Container 0c 00 00 00 04 00"));
    ringHolds(container(20, kContainerData, 0x1001, 1));
    EXPECT_EQ(driver_->MTP_ExecuteReadResponseContainer(), kit::kIOReturnNotFound);
    EXPECT_EQ(driver_->MTP_ExecuteReadDataContainer(), kit::kIOReturnSuccess);
    uint16_t code = 0;
    EXPECT_EQ(driver_->MTP_ExecuteCheckResponseCode(&code), kit::kIOReturnNotFound);
    EXPECT_EQ(driver_->rxUsed(), 12u);  // peeked, not taken
}

TEST(MtpEvent, AShortEventIsZeroFilledNotPaddedWithStaleParameters) {
    const auto full = container(24, kContainerEvent, 0x4002, 9, {1, 2, 3});
    auto e = parseEvent(full);
    ASSERT_TRUE(e);
    EXPECT_EQ(encodeEvent(*e), (std::array<uint8_t, 24>{24, 0, 0, 0, 4, 0, 2, 0x40, 9, 0, 0, 0,
                                                        1,  0, 0, 0, 2, 0, 0, 0,    3, 0, 0, 0}));
    const auto shorter = container(16, kContainerEvent, 0x4003, 10, {7});
    e = parseEvent(shorter);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->params[0], 7u);
    EXPECT_EQ(e->params[1], 0u);
    EXPECT_EQ(e->params[2], 0u);
    EXPECT_FALSE(parseEvent(std::vector<uint8_t>(11)));
}

}  // namespace
