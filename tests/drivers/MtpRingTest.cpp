// The receive ring as a table of steps (wrap, full, peek, clear), the asynchronous IN chain
// stopping when the ring keeps 245,760 bytes or less free, and its reads ahead.
#include <gtest/gtest.h>

#include <numeric>

#include "MtpTestSupport.h"
#include "drivers/mtp/CirQueue.h"

using namespace mtp;
using drivertest::MtpDriverFixture;

namespace {

struct RingStep {
    enum Op { Add, Remove, Peek, Clear } op;
    size_t count;     // bytes offered, asked or (Clear) expected dropped
    size_t expected;  // bytes moved
    size_t usedAfter;
};

struct RingCase {
    const char* name;
    std::vector<RingStep> steps;
};
void PrintTo(const RingCase& c, std::ostream* os) {
    *os << c.name;
}

class MtpRing : public ::testing::TestWithParam<RingCase> {};

// A 16-byte ring. Bytes are numbered as they go in; every take must see them in order.
TEST_P(MtpRing, KeepsBytesInOrderAcrossTheEnd) {
    _CirQueue q;
    ASSERT_TRUE(AllocateRingBuffer(q, 16));
    uint8_t nextIn = 0;
    uint8_t nextOut = 0;
    for (const auto& s : GetParam().steps) {
        std::vector<uint8_t> buf(s.count);
        switch (s.op) {
            case RingStep::Add: {
                std::iota(buf.begin(), buf.end(), nextIn);
                const size_t moved = AddToQueue(q, buf.data(), buf.size());
                EXPECT_EQ(moved, s.expected);
                nextIn = uint8_t(nextIn + moved);
                break;
            }
            case RingStep::Remove:
            case RingStep::Peek: {
                const size_t moved = s.op == RingStep::Remove ? RemoveFromQueue(q, buf.data(), buf.size())
                                                              : PeekFromQueue(q, buf.data(), buf.size());
                ASSERT_EQ(moved, s.expected);
                for (size_t i = 0; i < moved; ++i) {
                    EXPECT_EQ(buf[i], uint8_t(nextOut + i)) << "byte " << i;
                }
                if (s.op == RingStep::Remove) {
                    nextOut = uint8_t(nextOut + moved);
                }
                break;
            }
            case RingStep::Clear:
                EXPECT_EQ(ClearQueue(q), s.expected);
                nextOut = nextIn;
                break;
        }
        EXPECT_EQ(UsedSpaceInQueueWithLock(q), s.usedAfter);
        EXPECT_EQ(FreeSpaceInQueueWithLock(q), 16 - s.usedAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MtpRing,
    ::testing::Values(
        RingCase{"FillExactlyThenRefuse",
                 {{RingStep::Add, 16, 16, 16}, {RingStep::Add, 1, 0, 16}, {RingStep::Remove, 16, 16, 0}}},
        RingCase{"AddPastTheEndWraps",
                 {{RingStep::Add, 12, 12, 12},
                  {RingStep::Remove, 10, 10, 2},
                  {RingStep::Add, 10, 10, 12},
                  {RingStep::Peek, 12, 12, 12},
                  {RingStep::Remove, 12, 12, 0}}},
        // 40-before-the-end, 60-after-the-start in miniature: 4 bytes before the end, 6 after.
        RingCase{"TakeAcrossTheEndInTwoPieces",
                 {{RingStep::Add, 12, 12, 12},
                  {RingStep::Remove, 12, 12, 0},
                  {RingStep::Add, 10, 10, 10},
                  {RingStep::Remove, 10, 10, 0}}},
        RingCase{"OverfullAddKeepsWhatFits", {{RingStep::Add, 20, 16, 16}, {RingStep::Remove, 20, 16, 0}}},
        RingCase{"TakeFromEmptyGivesNothing", {{RingStep::Remove, 4, 0, 0}, {RingStep::Peek, 4, 0, 0}}},
        RingCase{"ClearDropsEverythingWaiting",
                 {{RingStep::Add, 9, 9, 9},
                  {RingStep::Clear, 0, 9, 0},
                  {RingStep::Add, 16, 16, 16},
                  {RingStep::Remove, 16, 16, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The asynchronous chain: a short transfer ends it; a ring left with 245,760 bytes or less free
// ends it with the data flag still set, whatever the transfer's length.
struct ChainCase {
    const char* name;
    size_t prefill;
    const char* line;
};
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class MtpChain : public MtpDriverFixture, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(MtpChain, StopsOnAShortTransferOrWhenTheRingRunsLow) {
    const auto& c = GetParam();
    std::vector<uint8_t> fill(c.prefill, 0x55);
    ASSERT_EQ(AddToQueue(driver_->rxQueue(), fill.data(), fill.size()), c.prefill);
    driver_->SetObjectSizeToRead(1u << 30);
    auto& pool = driver_->inPool();
    ASSERT_EQ(pool.fPipeMDPGate->runAction([&] { return driver_->startURB(); }), kit::kIOReturnSuccess);
    phoneSends(std::vector<uint8_t>(200, 0xAA));
    auto flags = [&](bool& use, bool& arrived) {
        pool.fPipeMDPGate->runAction([&] {
            use = pool.bUse;
            arrived = pool.bDataArrived;
            return kit::kIOReturnSuccess;
        });
    };
    bool use = true;
    bool arrived = false;
    // The chain stops inside the gate and says why just after it: wait for both.
    ASSERT_TRUE(waitFor([&] {
        flags(use, arrived);
        return !use && log_.saw(c.line);
    })) << "still in use: "
        << use;
    EXPECT_TRUE(arrived);
    EXPECT_EQ(driver_->rxUsed(), c.prefill + 200);
    EXPECT_EQ(driver_->inPipe()->inFlight(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, MtpChain,
    ::testing::Values(ChainCase{"ShortTransfer", 0, "Assume Last Buf"},
                      // 245,760 + 100 free before, 245,560 after the 200 bytes.
                      ChainCase{"RingLow", kRxQueueSize - kRingStopFreeBytes - 100, "FreeSpace 3bf9c"},
                      // Exactly 245,760 free after: still the stop.
                      ChainCase{"RingAtThreshold", kRxQueueSize - kRingStopFreeBytes - 200,
                                "FreeSpace 3c000"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads of the chain beyond the first go out only while the announced object has bytes for all
// of them, whole, and the ring has room for them above its stop mark; the bytes reach the ring in
// order and the chain ends with the data.
struct AheadCase {
    const char* name;
    uint64_t announced;  // the object's payload, as selector 80 sets it
    uint64_t received;   // already in the ring when the chain starts (the run phase's count)
    size_t prefill;      // other bytes waiting in the ring
    size_t readsOut;     // reads on the pipe once the chain has started
};
void PrintTo(const AheadCase& c, std::ostream* os) {
    *os << c.name;
}

class MtpChainAhead : public MtpDriverFixture, public ::testing::WithParamInterface<AheadCase> {};

TEST_P(MtpChainAhead, KeepsReadsOnThePipeWithinTheAnnouncedData) {
    const auto& c = GetParam();
    // A healthy data phase: the fixture's short stall bound (four 50 ms reads without a byte) is
    // a clock a loaded machine's scheduler can outlast between two of the phone's pieces.
    driver_->setInSyncReadTimeoutMs(uint32_t(tvtest::kWaitMs));
    std::vector<uint8_t> fill(c.prefill, 0x55);
    ASSERT_EQ(AddToQueue(driver_->rxQueue(), fill.data(), fill.size()), c.prefill);
    auto& pool = driver_->inPool();
    pool.fPipeMDPGate->runAction([&] {
        pool.fReceivedSize = c.received;
        return kit::kIOReturnSuccess;
    });
    driver_->SetObjectSizeToRead(c.announced);
    ASSERT_EQ(pool.fPipeMDPGate->runAction([&] { return driver_->startURB(); }), kit::kIOReturnSuccess);
    EXPECT_EQ(driver_->inPipe()->inFlight(), c.readsOut);

    const size_t rest = size_t(c.announced - c.received);
    std::vector<uint8_t> data(rest);
    std::iota(data.begin(), data.end(), uint8_t(7));
    phoneSends(data);
    // Taken as the fetch takes it: the waiting side starts the chain again when it stopped.
    std::vector<uint8_t> taken;
    while (taken.size() < c.prefill + rest) {
        const uint32_t piece = uint32_t(std::min<size_t>(kPoolBufferSize, c.prefill + rest - taken.size()));
        ASSERT_EQ(driver_->AsyncReadPolling(piece), kit::kIOReturnSuccess) << taken.size();
        taken.resize(taken.size() + piece);
        ASSERT_EQ(RemoveFromQueue(driver_->rxQueue(), taken.data() + taken.size() - piece, piece), piece);
    }
    fill.insert(fill.end(), data.begin(), data.end());
    EXPECT_TRUE(taken == fill);
    EXPECT_TRUE(waitFor([&] {
        bool use = true;
        pool.fPipeMDPGate->runAction([&] {
            use = pool.bUse;
            return kit::kIOReturnSuccess;
        });
        return !use && driver_->inPipe()->inFlight() == 0;
    }));
    EXPECT_EQ(driver_->rxUsed(), 0u);
}

constexpr uint64_t kBuf = kPoolBufferSize;
INSTANTIATE_TEST_SUITE_P(
    Announced, MtpChainAhead,
    ::testing::Values(AheadCase{"ManyBuffers", 10 * kBuf, 0, 0, kInReadsAhead},
                      AheadCase{"ExactlyTwo", 2 * kBuf, 0, 0, 2},
                      // A third read would not be filled whole.
                      AheadCase{"TwoAndAByte", 2 * kBuf + 1, 0, 0, 2}, AheadCase{"OneBuffer", kBuf, 0, 0, 1},
                      // What the run phase found in the ring counts: one buffer is left to come.
                      AheadCase{"MostAlreadyReceived", 10 * kBuf, 9 * kBuf, 0, 1},
                      // Room for two reads above the stop mark, not three.
                      AheadCase{"RingRoomForTwo", 10 * kBuf, 0,
                                size_t(kRxQueueSize - kRingStopFreeBytes - 3 * kBuf + 1), 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The chain has brought every byte of the announced object (its last read may have completed
// just after the fetch looked, and the fetch asks on): the fetch starts no read after the data.
// Such a read would take what the phone sends next (the zero-length packet or the response) and
// still be on the pipe when the response is read, which then fails. Bytes asked past the end
// are refused at once.
TEST_F(MtpDriverFixture, AFetchStartsNoReadPastTheAnnouncedData) {
    constexpr uint64_t kObject = 1000;
    std::vector<uint8_t> object(kObject, 0x5A);
    ASSERT_EQ(AddToQueue(driver_->rxQueue(), object.data(), object.size()), object.size());
    auto& pool = driver_->inPool();
    pool.fPipeMDPGate->runAction([&] {
        pool.fReceivedSize = kObject;
        return kit::kIOReturnSuccess;
    });
    driver_->SetObjectSizeToRead(kObject);

    EXPECT_EQ(driver_->AsyncReadPolling(uint32_t(kObject)), kit::kIOReturnSuccess);
    EXPECT_EQ(driver_->AsyncReadPolling(uint32_t(kObject + 1)), kit::kIOReturnUnderrun);
    EXPECT_EQ(driver_->inPipe()->inFlight(), 0u);
    EXPECT_EQ(driver_->rxUsed(), kObject);

    // The response after the data is the synchronous read's, whole.
    phoneSends(drivertest::container(12, 3, 0x2001, 7));
    uint32_t n = 0;
    ASSERT_EQ(pool.fPipeMDPGate->runAction([&] { return driver_->InPipeSyncRead(&n); }),
              kit::kIOReturnSuccess);
    EXPECT_EQ(n, 12u);
}

}  // namespace
