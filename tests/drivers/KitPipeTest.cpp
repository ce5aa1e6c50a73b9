// Pipes over phonesim's simulated bus: an asynchronous transfer holds its reference until its
// completion returned, synchronous transfers end by data, by their bound or by an abort from
// another thread, and a stall is seen and cleared.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DriverTestSupport.h"
#include "drivers/kit/UsbPipe.h"

using namespace kit;

namespace {

class KitPipe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.start(std::make_shared<phonesim::SimUsbEchoFunction>(phonesim::kMtpOutEndpoint,
                                                                              phonesim::kMtpInEndpoint)));
        intf_ = bus_.mtpInterface();
        ASSERT_TRUE(intf_);
        ASSERT_TRUE(intf_->open(intf_.get()));
        in_ = intf_->findNextPipe(usb::UsbTransferType::Bulk, usb::UsbDirection::In);
        out_ = intf_->findNextPipe(usb::UsbTransferType::Bulk, usb::UsbDirection::Out);
        ASSERT_TRUE(in_ && out_);
    }
    void TearDown() override {
        if (intf_) {
            intf_->close(intf_.get());
        }
    }

    drivertest::SimPhoneBus bus_;
    std::shared_ptr<UsbInterfaceService> intf_;
    UsbPipe* in_ = nullptr;
    UsbPipe* out_ = nullptr;
};

TEST_F(KitPipe, AsyncTransferHoldsItsReferenceUntilTheCompletionReturned) {
    auto owner = std::make_shared<int>(7);
    std::weak_ptr<int> weak = owner;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> remaining{0};
    std::atomic<bool> ownerAliveInCompletion{false};
    ASSERT_EQ(in_->transferAsync(
                  std::vector<uint8_t>(64),
                  [&](IOReturn st, uint32_t rem, std::vector<uint8_t>&& buf) {
                      EXPECT_EQ(st, kIOReturnSuccess);
                      EXPECT_EQ(buf[0], 0xAB);
                      remaining = rem;
                      ownerAliveInCompletion = !weak.expired();
                      done = true;
                  },
                  owner),
              kIOReturnSuccess);
    owner.reset();
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(in_->inFlight(), 1u);
    std::vector<uint8_t> data(10, 0xAB);
    uint32_t written = 0;
    ASSERT_EQ(out_->transferSync(data, 10, 5000, &written), kIOReturnSuccess);
    EXPECT_EQ(written, 10u);
    ASSERT_TRUE(waitFor([&] { return done && weak.expired(); }));
    EXPECT_TRUE(ownerAliveInCompletion);
    EXPECT_EQ(remaining.load(), 54u);
    EXPECT_EQ(in_->inFlight(), 0u);
}

TEST_F(KitPipe, SyncReadEndsByDataByItsBoundOrByAnAbortFromAnotherThread) {
    std::vector<uint8_t> buf;
    uint32_t n = 99;
    // Nothing comes: the bound ends it as a transaction time-out.
    EXPECT_EQ(in_->transferSync(buf, 512, 50, &n), kIOUSBTransactionTimeout);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(in_->inFlight(), 0u);

    std::atomic<IOReturn> result{kIOReturnSuccess};
    std::thread reader([&] {
        std::vector<uint8_t> b;
        uint32_t got = 0;
        result = in_->transferSync(b, 512, 600000, &got);
    });
    ASSERT_TRUE(waitFor([&] { return in_->syncInFlight() == 1; }));
    in_->abort();
    reader.join();
    EXPECT_EQ(result.load(), kIOReturnAborted);
    EXPECT_EQ(in_->inFlight(), 0u);

    bus_.phone().send(phonesim::kMtpInEndpoint, {1, 2, 3});
    EXPECT_EQ(in_->transferSync(buf, 512, 5000, &n), kIOReturnSuccess);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(buf[2], 3);
}

TEST_F(KitPipe, StallIsReportedUntilCleared) {
    ASSERT_TRUE(bus_.phone().halt(phonesim::kMtpInEndpoint));
    std::vector<uint8_t> buf;
    uint32_t n = 0;
    EXPECT_EQ(in_->transferSync(buf, 512, 5000, &n), kIOUSBPipeStalled);
    EXPECT_EQ(in_->getPipeStatus(), kIOUSBPipeStalled);
    EXPECT_EQ(in_->clearPipeStall(true), kIOReturnSuccess);
    EXPECT_EQ(in_->getPipeStatus(), kIOReturnSuccess);
    bus_.phone().send(phonesim::kMtpInEndpoint, {9});
    EXPECT_EQ(in_->transferSync(buf, 512, 5000, &n), kIOReturnSuccess);
    EXPECT_EQ(n, 1u);
}

}  // namespace
