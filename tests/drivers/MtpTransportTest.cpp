// The transport and the synchronous layer against a scripted phone: commands out, data and
// responses in, the waits with their attempts, a cancel from a second thread, the zero-length
// packet rule, the class requests, the drains and the events.
#include <gtest/gtest.h>

#include <thread>

#include "MtpTestSupport.h"

using namespace mtp;
using drivertest::container;
using kit::IOReturn;

namespace {

constexpr uint8_t kOut = phonesim::kMtpOutEndpoint;

class MtpTransport : public drivertest::MtpDriverFixture {
protected:
    // Sends a command of an open session; the phone has seen it when this returns.
    void sendCommand(uint16_t code, std::vector<uint32_t> params = {}) {
        driver_->setSessionID(1);
        driver_->MTP_Clear();
        driver_->MTP_SetOpCode(code, 1);
        for (uint32_t p : params) {
            driver_->MTP_AddParam(p);
        }
        ASSERT_EQ(driver_->MTP_ExecuteSendRequest(), kit::kIOReturnSuccess);
    }
};

TEST_F(MtpTransport, ADataInTransactionRunsThroughTheRing) {
    driver_->setNextTransactionID(41);
    sendCommand(0x1009, {0x10});
    ASSERT_TRUE(waitFor([&] { return phone_->outTransfers(kOut).size() == 1; }));
    EXPECT_EQ(phone_->outTransfers(kOut)[0], container(16, 1, 0x1009, 41, {0x10}));

    auto data = container(12 + 5, kContainerData, 0x1009, 41);
    data.insert(data.end(), {'h', 'e', 'l', 'l', 'o'});
    phoneSends(data);
    phoneSends(container(16, kContainerResponse, kResponseOK, 41, {77}));

    ASSERT_EQ(driver_->ReadMTPHeader("test"), kit::kIOReturnSuccess);
    uint16_t code = 0;
    ASSERT_EQ(driver_->MTP_ExecuteCheckResponseCode(&code), kit::kIOReturnNotFound);
    uint32_t payload = 0;
    ASSERT_EQ(driver_->MTP_ExecuteReadDataContainerContents(&payload), kit::kIOReturnSuccess);
    EXPECT_EQ(payload, 5u);
    uint8_t got[5];
    ASSERT_EQ(RemoveFromQueue(driver_->rxQueue(), got, 5), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 5), "hello");
    ASSERT_EQ(driver_->MTP_ExecuteReadResponseCode(&code), kit::kIOReturnSuccess);
    EXPECT_EQ(code, kResponseOK);
    ASSERT_EQ(driver_->numParams(), 1u);
    EXPECT_EQ(driver_->params()[0], 77u);
}

TEST_F(MtpTransport, DataOfAnotherTransactionOrOperationIsRefused) {
    driver_->setNextTransactionID(5);
    sendCommand(0x1009);
    for (auto header : {container(20, kContainerData, 0x1009, 4), container(20, kContainerData, 0x1008, 5)}) {
        ClearQueue(driver_->rxQueue());
        AddToQueue(driver_->rxQueue(), header.data(), header.size());
        uint32_t payload = 99;
        EXPECT_EQ(driver_->MTP_ReadDataHeader(&payload), kit::kIOReturnBadMessageID);
        EXPECT_EQ(payload, 0u);
    }
    // The right one; a container length that is a multiple of 512 wants a zero-length packet.
    auto header = container(512, kContainerData, 0x1009, 5);
    ClearQueue(driver_->rxQueue());
    AddToQueue(driver_->rxQueue(), header.data(), header.size());
    uint32_t payload = 0;
    EXPECT_EQ(driver_->MTP_ReadDataHeader(&payload), kit::kIOReturnSuccess);
    EXPECT_EQ(payload, 500u);
    EXPECT_TRUE(driver_->needZLP());
}

TEST_F(MtpTransport, APartialResponseHeaderInTheRingIsKept) {
    driver_->setNextTransactionID(8);
    sendCommand(0x1002);
    const auto response = container(12, kContainerResponse, kResponseOK, 8);
    AddToQueue(driver_->rxQueue(), response.data(), 5);
    phoneSends(std::vector<uint8_t>(response.begin() + 5, response.end()));
    uint16_t code = 0;
    ASSERT_EQ(driver_->MTP_ExecuteReadResponseCode(&code), kit::kIOReturnSuccess);
    EXPECT_EQ(code, kResponseOK);
    EXPECT_EQ(driver_->transactionID(), 8u);
}

TEST_F(MtpTransport, AfterADataPhaseOfWholePacketsTheNullPacketDoesNotReachTheRing) {
    driver_->setNextTransactionID(3);
    sendCommand(0x1009);
    auto data = container(512, kContainerData, 0x1009, 3);
    data.resize(512, 0x61);
    phoneSends(data);
    ASSERT_EQ(driver_->ReadMTPHeader("test"), kit::kIOReturnSuccess);
    uint32_t payload = 0;
    ASSERT_EQ(driver_->MTP_ExecuteReadDataContainerContents(&payload), kit::kIOReturnSuccess);
    ClearQueue(driver_->rxQueue());
    phoneSends({0x00});  // the one-byte null packet that stands for the zero-length one
    phoneSends(container(12, kContainerResponse, kResponseOK, 3));
    uint16_t code = 0;
    ASSERT_EQ(driver_->MTP_ExecuteReadResponseCode(&code), kit::kIOReturnSuccess);
    EXPECT_EQ(code, kResponseOK);
    EXPECT_FALSE(driver_->needZLP());
    EXPECT_TRUE(log_.saw("GOT NULL Pckt"));
}

TEST_F(MtpTransport, AResponseInsteadOfDataEndsTheWaitAndStaysInTheRing) {
    driver_->setNextTransactionID(12);
    sendCommand(0x1009);
    const auto response = container(12, kContainerResponse, 0x2009, 12);
    phoneSends(response);
    EXPECT_EQ(driver_->ReadMTPContents(1000, "test"), kit::kIOReturnAborted);
    std::vector<uint8_t> ring(32);
    ASSERT_EQ(PeekFromQueue(driver_->rxQueue(), ring.data(), ring.size()), 12u);
    ring.resize(12);
    EXPECT_EQ(ring, response);
}

// A silent phone: every time-out is an attempt, so the wait ends after four of them.
TEST_F(MtpTransport, SilentPhoneEndsTheWaitAfterFourAttempts) {
    EXPECT_EQ(driver_->SyncRead(12), kit::kIOReturnIOError);
    EXPECT_TRUE(log_.saw("Try 4"));
    EXPECT_GE(phone_->statusRequests(), 4);
    // The raw read: four attempts that bring nothing.
    uint8_t buf[32];
    uint32_t n = 7;
    EXPECT_EQ(driver_->Read(buf, sizeof buf, &n), kPXMTPReadRepeat);
    EXPECT_EQ(n, 0u);
}

TEST_F(MtpTransport, ATransactionThePhoneCancelledDoesNotEndTheWaitAsSuccess) {
    phone_->statusCode = kResponseTransactionCancelled;
    EXPECT_EQ(driver_->SyncRead(12), kit::kIOReturnAborted);
    EXPECT_TRUE(log_.saw("Device State TransactionCancelled"));
}

TEST_F(MtpTransport, RawReadGivesAShortPacketAsItCame) {
    phoneSends(container(12, kContainerResponse, kResponseOK, 1));
    uint8_t buf[32];
    uint32_t n = 0;
    ASSERT_EQ(driver_->Read(buf, sizeof buf, &n), kit::kIOReturnSuccess);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(buf[4], kContainerResponse);
}

TEST_F(MtpTransport, ACancelFromASecondThreadEndsAWaitingRead) {
    driver_->setForeverBoundMs(600000);
    driver_->setInSyncReadTimeoutMs(600000);
    std::atomic<IOReturn> result{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        result = driver_->ReadMTPContents(100, "test");
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return driver_->inPipe()->syncInFlight() == 1; }));
    driver_->setCancelling(true);
    driver_->abortPipes();
    reader.join();
    EXPECT_EQ(result.load(), kit::kIOReturnAborted);
    EXPECT_TRUE(log_.saw("Cancelling!!"));
    EXPECT_EQ(driver_->inPipe()->inFlight(), 0u);
}

struct ZlpCase {
    const char* name;
    int64_t phase;
    uint32_t piece;
    size_t transfers;
};
void PrintTo(const ZlpCase& c, std::ostream* os) {
    *os << c.name;
}

class MtpZlp : public MtpTransport, public ::testing::WithParamInterface<ZlpCase> {};

TEST_P(MtpZlp, ADataPhaseOfWholePacketsEndsWithAZeroLengthPacket) {
    const auto& c = GetParam();
    driver_->setRemainedSizeToWrite(c.phase);
    std::vector<uint8_t> piece(c.piece, 0x5A);
    ASSERT_EQ(driver_->MTP_ExecuteSendData(piece.data(), c.piece), kit::kIOReturnSuccess);
    // The writer returned after every transfer of the phase completed.
    const auto seen = phone_->outTransfers(kOut);
    ASSERT_EQ(seen.size(), c.transfers);
    EXPECT_EQ(seen[0].size(), c.piece);
    if (c.transfers == 2) {
        EXPECT_TRUE(seen[1].empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, MtpZlp,
                         ::testing::Values(ZlpCase{"NotAMultiple", 524, 524, 1},
                                           ZlpCase{"TwoPackets", 1024, 1024, 2},
                                           ZlpCase{"OutsideAPhase", 0, 1024, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MtpTransport, AWriteReportsTheTransfersOwnStatus) {
    ASSERT_TRUE(bus_.phone().halt(kOut));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    uint32_t written = 9;
    EXPECT_EQ(driver_->Write(bytes, 4, &written, false), kit::kIOUSBPipeStalled);
    EXPECT_EQ(written, 0u);
    // The completion cleared the stall: the next write goes through.
    EXPECT_EQ(driver_->Write(bytes, 4, &written, false), kit::kIOReturnSuccess);
    EXPECT_EQ(written, 4u);
}

TEST_F(MtpTransport, ClassRequestsCarryTheirBytesAndAFailedCancelIsAFailure) {
    driver_->setNextTransactionID(0x0A0B0C0D);
    sendCommand(0x1009);
    driver_->MTP_Clear();
    driver_->MTP_SetOpCode(kCancelCode, 1);
    ASSERT_EQ(driver_->MTP_ExecuteSendEvent(), kit::kIOReturnSuccess);
    ASSERT_EQ(phone_->cancels().size(), 1u);
    EXPECT_EQ(phone_->cancels()[0], (std::vector<uint8_t>{0x01, 0x40, 0x0D, 0x0C, 0x0B, 0x0A}));

    uint16_t code = 0;
    phone_->statusCode = 0x2019;
    EXPECT_EQ(driver_->GetDeviceSts(&code), kit::kIOReturnSuccess);
    EXPECT_EQ(code, 0x2019);
    EXPECT_EQ(driver_->ReadControl(&code), kit::kIOReturnSuccess);

    phone_->stallCancel = true;
    EXPECT_NE(driver_->MTP_ExecuteSendEvent(), kit::kIOReturnSuccess);

    // With two parameters the cancel data is not six bytes: nothing goes out.
    phone_->stallCancel = false;
    driver_->MTP_AddParam(1);
    driver_->MTP_AddParam(2);
    EXPECT_EQ(driver_->MTP_ExecuteSendEvent(), kit::kIOReturnBadArgument);
    EXPECT_TRUE(log_.saw("Size must 6 but e"));
    EXPECT_EQ(phone_->cancels().size(), 1u);
}

TEST_F(MtpTransport, DrainingReadsUntilTheResponseOrTheTimeOut) {
    driver_->setNextTransactionID(2);
    sendCommand(0x1009);
    phoneSends(std::vector<uint8_t>(kPoolBufferSize, 0x11));  // a whole buffer: drained, not looked at
    phoneSends(std::vector<uint8_t>(100, 0x22));
    phoneSends(container(12, kContainerResponse, 0x201F, 2));
    EXPECT_EQ(driver_->FlushDeviceBufferAsync(), kit::kIOReturnSuccess);
    EXPECT_TRUE(log_.saw("GOT END PKT"));
    EXPECT_EQ(driver_->rxUsed(), 0u);
    // Nothing more comes: the drain ends with the time-out.
    EXPECT_EQ(driver_->FlushDeviceBufferAsync(), kit::kIOUSBTransactionTimeout);
    EXPECT_TRUE(log_.saw("DRAIN DEV BUF END"));
    phoneSends(std::vector<uint8_t>(300, 0x33));
    EXPECT_EQ(driver_->FlushDeviceBuffer(), kit::kIOReturnSuccess);
}

TEST_F(MtpTransport, PhoneEventsReachEveryQueueWholeAndApplicationEventsSkipTheSender) {
    auto a = std::make_shared<kit::DataQueue>(kClientQueueBytes);
    auto b = std::make_shared<kit::DataQueue>(kClientQueueBytes);
    driver_->registerUserClientNotifyQueue(a);
    driver_->registerUserClientNotifyQueue(b);
    ASSERT_TRUE(
        bus_.phone().send(phonesim::kMtpEventEndpoint, container(24, kContainerEvent, 0x4002, 0, {1, 2, 3})));
    ASSERT_TRUE(
        bus_.phone().send(phonesim::kMtpEventEndpoint, container(16, kContainerEvent, 0x4003, 0, {9})));
    ASSERT_TRUE(waitFor([&] { return b->usedBytes() == 2 * 28; }));
    for (const auto& q : {a, b}) {
        auto first = q->dequeue();
        auto second = q->dequeue();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(*first, container(24, kContainerEvent, 0x4002, 0, {1, 2, 3}));
        EXPECT_EQ(*second, container(16, kContainerEvent, 0x4003, 0, {9, 0, 0}));
    }
    const auto appEvent = container(24, kContainerEvent, 0xC001, 0, {4, 5, 6});
    EXPECT_EQ(driver_->broadcastApplicationEvent(a.get(), appEvent), kit::kIOReturnSuccess);
    EXPECT_TRUE(a->isEmpty());
    EXPECT_EQ(b->dequeue(), appEvent);
    EXPECT_EQ(driver_->broadcastApplicationEvent(a.get(), std::span(appEvent).first(23)),
              kit::kIOReturnBadArgument);
    driver_->unregisterUserClientNotifyQueue(a);
    EXPECT_EQ(driver_->clientQueueCount(), 1u);
}

TEST_F(MtpTransport, QueuesComingAndGoingWhileEventsArriveLoseNoEventOfAStayingQueue) {
    // The interrupt completion walks the queues while a client thread changes them: one walk or
    // change at a time, so the queue that stays sees every event.
    auto stays = std::make_shared<kit::DataQueue>(kClientQueueBytes);
    driver_->registerUserClientNotifyQueue(stays);
    constexpr int kEvents = 100;
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            auto q = std::make_shared<kit::DataQueue>(kClientQueueBytes);
            driver_->registerUserClientNotifyQueue(q);
            driver_->unregisterUserClientNotifyQueue(q);
        }
    });
    int seen = 0;
    for (int i = 0; i < kEvents; ++i) {
        ASSERT_TRUE(bus_.phone().send(phonesim::kMtpEventEndpoint,
                                      container(16, kContainerEvent, 0x4002, 0, {uint32_t(i)})));
        // Wait for it before the next, so the queue never fills.
        ASSERT_TRUE(waitFor([&] {
            while (auto e = stays->dequeue()) {
                EXPECT_EQ((*e)[12], uint8_t(seen));
                ++seen;
            }
            return seen == i + 1;
        }));
    }
    stop = true;
    churn.join();
    EXPECT_EQ(seen, kEvents);
    EXPECT_EQ(driver_->clientQueueCount(), 1u);
}

}  // namespace
