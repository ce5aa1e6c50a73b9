// A data phase from the phone that breaks (it ends short, stops part-way, stalls, is replaced by
// a response, belongs to another transaction, or carries a zero-length or null packet that is
// missing or extra), through the driver host's socket against phonesim's MTP responder: the
// fetch ends within the driver's stall bound with an error (or whole, where the phase was
// sound), and the next client's operation works.
#include <future>

#include "MtpUserClientFixture.h"

using namespace mtp;
using namespace mtpuc;
using mtpclient::MtpClient;
using Fault = phonesim::SimMtpResponder::Fault;

namespace {

struct Break {
    const char* name;
    Fault fault;
    size_t size;  // of the object; 300,020 bytes make a container of whole 512-byte packets
    bool whole;   // the fetch still brings the whole object
};

void PrintTo(const Break& b, std::ostream* os) {
    *os << b.name;
}

class MtpDataPhase : public MtpUserClient, public ::testing::WithParamInterface<std::tuple<Break, uint32_t>> {
protected:
    void SetUp() override {
        MtpUserClient::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // A short stall bound keeps the stalled cases quick; a healthy phase never waits so long.
        driver_->setInSyncReadTimeoutMs(1000);
    }
    struct Fetch {
        IOReturn status = kit::kIOReturnSuccess;
        std::vector<uint8_t> bytes;
    };
    // Fetches `handle` on another thread, so that a fetch that never ends fails the test
    // instead of hanging it; such a one is ended by unplugging the phone.
    std::optional<Fetch> fetch(MtpClient& m, uint32_t handle, uint32_t piece) {
        auto result = std::async(std::launch::async, [&] {
            Fetch f;
            f.status = m.getObject(
                handle,
                [&](const uint8_t* p, size_t n) {
                    f.bytes.insert(f.bytes.end(), p, p + n);
                    return true;
                },
                piece);
            return f;
        });
        if (!waitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; })) {
            server_.removeDevice(phone_);
            result.wait();
            return std::nullopt;
        }
        return result.get();
    }
};

TEST_P(MtpDataPhase, EndsBoundedAndTheNextOperationWorks) {
    const auto& [c, piece] = GetParam();
    ready(a_);
    MtpClient m(a_);
    const auto bytes = randomBytes(c.size, uint32_t(c.size));
    const uint32_t handle = put(m, "object.bin", bytes);
    ASSERT_NE(handle, 0u);

    responder_->setFault(c.fault);
    const auto got = fetch(m, handle, piece);
    ASSERT_TRUE(got) << "the fetch did not end";
    responder_->setFault(Fault::None);
    if (c.whole) {
        EXPECT_EQ(got->status, kit::kIOReturnSuccess);
        EXPECT_TRUE(got->bytes == bytes) << got->bytes.size() << " bytes of " << bytes.size();
    } else {
        EXPECT_NE(got->status, kit::kIOReturnSuccess);
        EXPECT_LT(got->bytes.size(), bytes.size());
    }

    // Another client, then the first again: the pipe and the ring hold nothing of the break.
    ready(b_);
    MtpClient other(b_);
    const auto hello = fetch(other, handleOf(other, "hello.txt"), piece);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->status, kit::kIOReturnSuccess);
    EXPECT_EQ(std::string(hello->bytes.begin(), hello->bytes.end()), "hello");
    const auto again = fetch(m, handle, piece);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, kit::kIOReturnSuccess);
    EXPECT_TRUE(again->bytes == bytes);
}

// A phone that does not become ready after the cancel is reset: it comes back, is served again,
// and answers the next client.
TEST_F(MtpUserClient, APhoneStillBusyAfterTheCancelIsResetAndServedAgain) {
    driver_->setInSyncReadTimeoutMs(1000);
    ready(a_);
    MtpClient m(a_);
    const uint32_t handle = put(m, "object.bin", randomBytes(300000, 1));
    ASSERT_NE(handle, 0u);
    const uint16_t before = phone_->number();
    responder_->setBusyAfterCancel(true);
    responder_->setFault(Fault::PartThenSilence);
    EXPECT_NE(m.getObject(handle, [](const uint8_t*, size_t) { return true; }), kit::kIOReturnSuccess);
    responder_->setBusyAfterCancel(false);

    std::string socket;
    ASSERT_TRUE(waitFor([&] {
        return phone_->number() != before && !(socket = host_.socketForDevice(phone_->number())).empty();
    }));
    UserClientConnection c;
    ASSERT_TRUE(c.connect(socket));
    ready(c);
    MtpClient again(c);
    std::string hello;
    ASSERT_EQ(again.getObject(handleOf(again, "hello.txt"),
                              [&](const uint8_t* p, size_t n) {
                                  hello.append(reinterpret_cast<const char*>(p), n);
                                  return true;
                              }),
              kit::kIOReturnSuccess);
    EXPECT_EQ(hello, "hello");
}

// The client library asks for pieces ahead of the ones it has. Those it asked for after one
// that failed find the data phase over: they are refused at once rather than each waiting out
// the stall bound and cancelling the transaction again.
TEST_F(MtpUserClient, PiecesAskedForAfterAFailedOneAreRefusedAtOnce) {
    driver_->setInSyncReadTimeoutMs(1000);
    ready(a_);
    MtpClient m(a_);
    const uint32_t handle = put(m, "object.bin", randomBytes(300000, 5));
    ASSERT_NE(handle, 0u);

    // Half the object comes, then a short packet ends the phase: the second piece breaks.
    responder_->setFault(Fault::ShortPacket);
    const auto run = a_.phase(41, {handle});
    ASSERT_EQ(run.status, kit::kIOReturnSuccess);
    ASSERT_EQ(run.scalar(0), 300000u);
    a_.phase(80, {run.scalar(0)});
    a_.phase(42, {81920});
    std::vector<uint32_t> tags;
    for (int i = 0; i < 4; ++i) {
        tags.push_back(a_.submitPhase(43, {}, {}, 81920));
        ASSERT_NE(tags.back(), 0u);
    }
    std::vector<IOReturn> statuses;
    for (uint32_t tag : tags) {
        statuses.push_back(a_.await(tag).status);
    }
    responder_->setFault(Fault::None);
    EXPECT_EQ(statuses[0], kit::kIOReturnSuccess);
    EXPECT_NE(statuses[1], kit::kIOReturnSuccess);
    EXPECT_NE(statuses[1], kit::kIOReturnNotReady);
    EXPECT_EQ(statuses[2], kit::kIOReturnNotReady);
    EXPECT_EQ(statuses[3], kit::kIOReturnNotReady);

    // The next fetch starts a new data phase, and its pieces are served.
    std::vector<uint8_t> again;
    EXPECT_EQ(m.getObject(handle,
                          [&](const uint8_t* p, size_t n) {
                              again.insert(again.end(), p, p + n);
                              return true;
                          }),
              kit::kIOReturnSuccess);
    EXPECT_EQ(again, randomBytes(300000, 5));
}

const Break kBreaks[] = {
    {"Short", Fault::ShortPacket, 300000, false},
    {"PartThenResponse", Fault::PartThenResponse, 300000, false},
    {"PartThenSilence", Fault::PartThenSilence, 300000, false},
    {"Stalled", Fault::StallIn, 300000, false},
    {"Silent", Fault::Silent, 300000, false},
    {"ResponseInItsPlace", Fault::ResponseInsteadOfData, 300000, false},
    {"OtherTransaction", Fault::OtherTransaction, 300000, false},
    {"ZeroLengthPacketDue", Fault::ZeroLengthPacket, 300020, true},
    {"ZeroLengthPacketMissing", Fault::None, 300020, true},
    {"NullPacketDue", Fault::NullPacket, 300020, true},
    {"ZeroLengthPacketExtra", Fault::ExtraZeroLength, 300000, true},
    {"NullPacketExtra", Fault::ExtraNullPacket, 300000, true},
};

// Pieces of 4,096 bytes are read synchronously through the ring, larger ones by stream.
INSTANTIATE_TEST_SUITE_P(Breaks, MtpDataPhase,
                         ::testing::Combine(::testing::ValuesIn(kBreaks), ::testing::Values(4096u, 81920u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == 4096u ? "Synchronous" : "Streamed");
                         });

}  // namespace
