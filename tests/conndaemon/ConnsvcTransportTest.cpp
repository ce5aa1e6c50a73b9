// One phone's USB transport in-process over a twin of the bulk pipes: batching of whole
// messages with the filler byte, messages from the phone split, glued and behind garbage, a read
// ring that is full (the completion never waits), oversized messages in both directions, and
// the clamping of what a phone proposes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "conndaemon/connsvc_data_internal.h"
#include "conndaemon/connsvc_service.h"
#include "conndaemon/connsvc_usb.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

Bytes request(std::uint32_t id, std::uint32_t length, std::uint32_t requestId) {
    Bytes b(length, 0);
    const std::uint32_t h[5] = {0x4E4E4F43, id, length, 1, requestId};
    std::memcpy(b.data(), h, 20);
    return b;
}

std::uint32_t u32(const Bytes& b, std::size_t off) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

// The phone's bulk pipes as the test plays them: OUT transfers are recorded and complete at
// once (or, while held, when released); IN transfers wait until the test delivers bytes into them.
class PipeTwin final : public ConnsvcUsbInterface {
public:
    int WritePipeAsync(Buffer data, Completion done) override {
        const std::size_t length = data.size();
        {
            std::lock_guard g(m_);
            writes_.push_back(data);
            if (hold_) {
                held_.push_back({std::move(data), std::move(done)});
                cv_.notify_all();
                return 0;
            }
        }
        cv_.notify_all();
        done(CONNSVC_USB_OK, length, std::move(data));
        return 0;
    }
    // OUT transfers stay in flight from now on, until releaseWrites().
    void holdWrites() {
        std::lock_guard g(m_);
        hold_ = true;
    }
    // Completes the held OUT transfers, oldest first; later ones complete at once again.
    void releaseWrites() {
        std::deque<Read> held;
        {
            std::lock_guard g(m_);
            hold_ = false;
            held.swap(held_);
        }
        for (auto& w : held) {
            const std::size_t length = w.buffer.size();
            w.done(CONNSVC_USB_OK, length, std::move(w.buffer));
        }
    }
    std::size_t writeCount() {
        std::lock_guard g(m_);
        return writes_.size();
    }
    int ReadPipeAsync(Buffer buffer, Completion done) override {
        {
            std::lock_guard g(m_);
            if (closed_)
                return CONNSVC_USB_NO_DEVICE;
            reads_.push_back({std::move(buffer), std::move(done)});
            readSubmitters_.push_back(std::this_thread::get_id());
        }
        cv_.notify_all();
        return 0;
    }
    void Close() override {
        std::deque<Read> pending;
        {
            std::lock_guard g(m_);
            closed_ = true;
            pending.swap(reads_);
        }
        for (auto& r : pending)
            r.done(CONNSVC_USB_CANCELLED, 0, std::move(r.buffer));
    }
    // Completes the oldest pending IN transfer with `bytes`; false when none came in time.
    bool deliver(const Bytes& bytes) {
        Read r;
        {
            std::unique_lock l(m_);
            if (!cv_.wait_for(l, 5s, [&] { return !reads_.empty(); }))
                return false;
            r = std::move(reads_.front());
            reads_.pop_front();
        }
        EXPECT_LE(bytes.size(), r.buffer.size());
        if (!bytes.empty())
            std::memcpy(r.buffer.data(), bytes.data(), std::min(bytes.size(), r.buffer.size()));
        // The completion must return promptly whatever the state of the read ring.
        auto f = std::async(std::launch::async,
                            [&] { r.done(CONNSVC_USB_OK, bytes.size(), std::move(r.buffer)); });
        return f.wait_for(5s) == std::future_status::ready;
    }
    // Waits until `n` OUT transfers were made; returns them.
    std::vector<Bytes> writes(std::size_t n) {
        std::unique_lock l(m_);
        cv_.wait_for(l, 5s, [&] { return writes_.size() >= n; });
        return writes_;
    }
    // The messages in every OUT transfer so far (filler bytes skipped), once `want` of them came.
    std::vector<Bytes> messages(std::size_t want) {
        std::unique_lock l(m_);
        std::vector<Bytes> out;
        cv_.wait_for(l, 5s, [&] {
            out = cut(writes_);
            return out.size() >= want;
        });
        return out;
    }
    // The threads that submitted the IN transfers so far, once `n` were.
    std::vector<std::thread::id> readSubmitters(std::size_t n) {
        std::unique_lock l(m_);
        cv_.wait_for(l, 5s, [&] { return readSubmitters_.size() >= n; });
        return readSubmitters_;
    }
    std::size_t pendingReads() {
        std::lock_guard g(m_);
        return reads_.size();
    }

private:
    static std::vector<Bytes> cut(const std::vector<Bytes>& writes) {
        ConnsvcByteRing ring;
        ring.setCapacity(1 << 20);
        for (const auto& w : writes)
            ring.push(w.data(), w.size());
        std::vector<Bytes> out;
        Bytes buf(8192);
        int len = 0;
        while (ConnsvcRingPullMsg(ring, buf.data(), int(buf.size()), &len) == 0)
            out.emplace_back(buf.begin(), buf.begin() + len);
        return out;
    }
    struct Read {
        Buffer buffer;
        Completion done;
    };
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Bytes> writes_;
    std::deque<Read> reads_;
    std::deque<Read> held_;  // OUT transfers in flight while held
    std::vector<std::thread::id> readSubmitters_;
    bool hold_ = false;
    bool closed_ = false;
};

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        Connsvc_Settings_ConfigRead();
        ASSERT_EQ(Connsvc_USB_DeviceNew(Connsvc_USB_MakeDevName(0x3a5c, 0x7100, 0x01100000, 0), &device_), 0);
        pipe_ = std::make_shared<PipeTwin>();
        auto ctx = std::make_shared<_IOUSBInterfaceContext>();
        ctx->UsbInterface = pipe_;
        device_->hDevice = ctx;
    }
    void TearDown() override {
        if (started_)
            Connsvc_USB_DeviceClose(device_);
        else
            // A held transfer's completion keeps the device alive: it ends here, as the pipe
            // would end it, so a test that never starts the device leaves nothing behind.
            pipe_->releaseWrites();
    }
    void start() {
        Connsvc_USB_StartThreads(device_);
        started_ = true;
        ASSERT_EQ(Connsvc_USB_ReadSomeAsyncOnce(device_, 2), 0);
    }
    ConnsvcUsbDevicePtr device_;
    std::shared_ptr<PipeTwin> pipe_;
    bool started_ = false;
};

TEST_F(TransportTest, QueuedMessagesLeaveBatchedInOneTransfer) {
    for (std::uint32_t len : {20u, 24u, 56u}) {
        const Bytes m = request(5, len, len);
        ASSERT_EQ(Connsvc_USB_QueuePush(device_.get(), device_->UsbWriteQueue, device_->UsbWriteQueueLock,
                                        m.data(), int(m.size())),
                  0);
    }
    ConnSvc_WakeupSignal(&device_->UsbWriteQueueEvent);
    start();
    const auto w = pipe_->writes(1);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].size(), 100u);
}

// A small message for an idle pipe, or one with a single transfer out (usually the answer to
// the phone's last message), leaves from its producer's own call, without the writer thread
// (not started here). With more out, small messages wait for a completion and then leave
// together in one transfer, so that a stream of datagrams does not cost a transfer each; a
// transfer's worth leaves at once while the pipe has room, and a full pipe keeps even that for
// the writer.
struct ProducerSendCase {
    const char* name;
    std::size_t inFlight;    // OUT transfers held out before the message
    std::uint32_t length;    // 0: a whole transfer's worth
    bool fromProducersCall;  // whether it is submitted within the push
};

class TransportProducerSendTest : public TransportTest,
                                  public ::testing::WithParamInterface<ProducerSendCase> {};

TEST_P(TransportProducerSendTest, SmallMessagesWaitBehindTransfersOutAndLeaveBatched) {
    const ProducerSendCase& c = GetParam();
    const std::uint32_t length = c.length ? c.length : std::uint32_t(device_->Configuration.UsbBufferSize);
    const Bytes filler = request(5, std::uint32_t(device_->Configuration.UsbBufferSize), 1);
    pipe_->holdWrites();
    for (std::size_t i = 0; i < c.inFlight; ++i) {
        // Each fills a transfer, so it leaves from its push whatever is out.
        ASSERT_EQ(Connsvc_USB_WriteQueuePushAsync(device_, filler.data(), int(filler.size()), nullptr), 0);
        ASSERT_EQ(pipe_->writeCount(), i + 1);
    }
    const Bytes m = request(5, length, 7);
    ASSERT_EQ(Connsvc_USB_WriteQueuePushAsync(device_, m.data(), int(m.size()), nullptr), 0);
    EXPECT_EQ(pipe_->writeCount(), c.inFlight + (c.fromProducersCall ? 1 : 0));
    if (c.fromProducersCall)
        return;
    // Another small message joins the one waiting; a completion lets them go, together when they
    // fit in one transfer.
    const Bytes second = request(5, 40, 8);
    ASSERT_EQ(Connsvc_USB_WriteQueuePushAsync(device_, second.data(), int(second.size()), nullptr), 0);
    start();
    pipe_->releaseWrites();
    const bool fit = m.size() + second.size() <= std::size_t(device_->Configuration.UsbBufferSize);
    const std::size_t after = fit ? 1 : 2;
    const auto w = pipe_->writes(c.inFlight + after);
    ASSERT_EQ(w.size(), c.inFlight + after);
    if (fit)
        EXPECT_EQ(w.back().size(), m.size() + second.size());
    else
        EXPECT_EQ(w.back().size(), second.size());
}

INSTANTIATE_TEST_SUITE_P(InFlight, TransportProducerSendTest,
                         ::testing::Values(ProducerSendCase{"IdlePipe", 0, 40, true},
                                           ProducerSendCase{"OneOut", 1, 40, true},
                                           ProducerSendCase{"TwoOut", 2, 40, false},
                                           ProducerSendCase{"SevenOut", 7, 40, false},
                                           ProducerSendCase{"WholeTransferTwoOut", 2, 0, true},
                                           ProducerSendCase{"WholeTransferPipeFull", 8, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A completion runs inside the backend's delivery, where a submission could wait for that very
// delivery: the phone's reader, woken for the bytes, reads the pipe again, and no other thread
// of the daemon (none runs here but the phone's own two) is needed for it. Every pipe keeps being
// read: a zero-length transfer goes back to the pipe too.
TEST_F(TransportTest, ReadCompletionLeavesTheNextReadToThePhonesReader) {
    start();
    ASSERT_TRUE(pipe_->deliver({}));
    ASSERT_TRUE(pipe_->deliver(request(10, 20, 77)));  // a KEEPALIVE, answered by the reader
    ASSERT_TRUE(pipe_->deliver(request(10, 20, 78)));
    const auto submitters = pipe_->readSubmitters(5);
    ASSERT_EQ(submitters.size(), 5u);
    EXPECT_EQ(submitters[0], std::this_thread::get_id());
    EXPECT_EQ(submitters[1], std::this_thread::get_id());
    for (std::size_t i = 2; i < 5; ++i)
        EXPECT_EQ(submitters[i], device_->UsbReadThread.get_id()) << "read " << i;
    EXPECT_EQ(pipe_->messages(2).size(), 2u);
}

struct ZlpCase {
    int packet;
    std::uint32_t length;
    std::size_t sent;
};

class TransportZlpTest : public TransportTest, public ::testing::WithParamInterface<ZlpCase> {};

TEST_P(TransportZlpTest, BatchOnAPacketBoundaryEndsWithTheFillerByte) {
    device_->UsbBulkOutMaxPacketSize = GetParam().packet;
    start();
    const Bytes m = request(5, GetParam().length, 1);
    ASSERT_EQ(Connsvc_USB_WriteQueuePushWait(device_, m.data(), int(m.size())), 0);
    const auto w = pipe_->writes(1);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].size(), GetParam().sent);
    if (GetParam().sent > GetParam().length) {
        EXPECT_EQ(w[0].back(), 0x5A);
    }
}

INSTANTIATE_TEST_SUITE_P(Packets, TransportZlpTest,
                         ::testing::Values(ZlpCase{512, 512, 513}, ZlpCase{0, 128, 129},
                                           ZlpCase{512, 500, 500}, ZlpCase{64, 4032, 4033}));

struct SplitCase {
    const char* name;
    std::vector<std::size_t> cuts;  // transfer boundaries in the phone's byte stream
};

class TransportReadTest : public TransportTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(TransportReadTest, PhoneRequestsSplitGluedOrBehindGarbageAreAllAnswered) {
    start();
    Bytes stream = {0x00, 0x5A, 'C', 'O', 'N'};  // garbage, with a false start of a signature
    for (std::uint32_t rid : {41u, 42u, 43u}) {
        const Bytes r = request(10, 20, rid);  // KEEPALIVE
        stream.insert(stream.end(), r.begin(), r.end());
        stream.push_back(0x5A);
    }
    std::size_t from = 0;
    std::vector<std::size_t> ends = GetParam().cuts;
    ends.push_back(stream.size());
    for (std::size_t end : ends) {
        ASSERT_TRUE(pipe_->deliver(
            Bytes(stream.begin() + std::ptrdiff_t(from), stream.begin() + std::ptrdiff_t(end))));
        from = end;
    }
    const auto answers = pipe_->messages(3);
    ASSERT_EQ(answers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(answers[i].size(), 24u);
        EXPECT_EQ(u32(answers[i], 4), 10u);
        EXPECT_EQ(u32(answers[i], 16), 41u + i);
        EXPECT_EQ(u32(answers[i], 20), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransportReadTest,
                         ::testing::Values(SplitCase{"allInOne", {}}, SplitCase{"headerCut", {9, 17}},
                                           SplitCase{"bodyCut", {20, 40, 47}},
                                           SplitCase{"tinyPieces", {1, 2, 3, 4, 5, 6, 7, 30, 31, 60}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportTest, FullReadRingParksTheTransferInsteadOfWaiting) {
    {
        std::lock_guard g(device_->ConfigurationLock);
        device_->Configuration.UsbReadQueueSize = 128;
        device_->Configuration.UsbBufferSize = 100;
    }
    Connsvc_USB_ApplyQueueCapacities(device_);
    auto transfer = [](std::uint32_t first) {
        Bytes t;
        for (std::uint32_t k = 0; k < 5; ++k) {
            const Bytes r = request(10, 20, first + k);
            t.insert(t.end(), r.begin(), r.end());
        }
        return t;
    };
    // No reader yet: the first transfer fills the ring, the second must park, not wait.
    ASSERT_EQ(Connsvc_USB_ReadSomeAsyncOnce(device_, 2), 0);
    for (std::uint32_t t = 0; t < 2; ++t)
        ASSERT_TRUE(pipe_->deliver(transfer(100 + 5 * t))) << "a completion waited";
    EXPECT_EQ(pipe_->pendingReads(), 0u) << "the pipe was read again before the reader took bytes";
    // The reader makes room; the parked bytes follow in order and the pipe is read again.
    Connsvc_USB_StartThreads(device_);
    started_ = true;
    ASSERT_TRUE(pipe_->deliver(transfer(110)));
    ASSERT_TRUE(pipe_->deliver(transfer(115)));
    const auto answers = pipe_->messages(20);
    ASSERT_EQ(answers.size(), 20u);
    for (std::uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(u32(answers[i], 16), 100 + i);
}

TEST_F(TransportTest, ProducersThatMustNotWaitQueueBehindAFullRingAndAllLeaveInOrder) {
    {
        std::lock_guard g(device_->ConfigurationLock);
        device_->Configuration.UsbWriteQueueSize = 64;
    }
    Connsvc_USB_ApplyQueueCapacities(device_);
    Global.Service.IoService.start("test");
    std::mutex toldLock;
    std::condition_variable toldCv;
    int told = 0;
    int deferred = 0;
    // A message into a pipe with room leaves at once: the pipe keeps its transfers in flight so
    // that it fills, and the ring of one message behind it fills too.
    pipe_->holdWrites();
    for (std::uint32_t rid = 0; rid < 20; ++rid) {
        const Bytes m = request(10, 40, 500 + rid);
        const long st = Connsvc_USB_WriteQueuePushAsync(device_, m.data(), int(m.size()), [&](long s) {
            EXPECT_EQ(s, 0);
            std::lock_guard g(toldLock);
            ++told;
            toldCv.notify_all();
        });
        ASSERT_GE(st, 0);
        deferred += st == 1;
    }
    EXPECT_GT(deferred, 0) << "the ring of 64 bytes holds one message at a time";
    start();
    pipe_->releaseWrites();
    const auto sent = pipe_->messages(20);
    ASSERT_EQ(sent.size(), 20u);
    for (std::uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(u32(sent[i], 16), 500 + i);
    {
        // Every producer that waited hears that its message was queued.
        std::unique_lock l(toldLock);
        EXPECT_TRUE(toldCv.wait_for(l, 5s, [&] { return told == deferred; })) << told << "/" << deferred;
    }
    Connsvc_USB_DeviceClose(device_);
    started_ = false;
    Global.Service.IoService.stop();
}

TEST_F(TransportTest, PhoneMessageLongerThanTheReaderBufferIsDroppedAndTheStreamGoesOn) {
    start();
    Bytes bogus = request(10, 20, 1);
    const std::uint32_t huge = 0x40000000;
    std::memcpy(bogus.data() + 8, &huge, 4);
    Bytes stream(bogus.begin(), bogus.begin() + 20);
    const Bytes good = request(10, 20, 77);
    stream.insert(stream.end(), good.begin(), good.end());
    ASSERT_TRUE(pipe_->deliver(stream));
    const auto answers = pipe_->messages(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(u32(answers[0], 16), 77u);
}

TEST_F(TransportTest, OutgoingMessageLongerThanOneTransferIsRefusedAtOnce) {
    start();
    const Bytes big = request(5, 5000, 1);
    EXPECT_EQ(Connsvc_USB_WriteQueuePushWait(device_, big.data(), int(big.size())), -4);
    EXPECT_EQ(Connsvc_USB_WriteQueuePushAsync(device_, big.data(), int(big.size()), nullptr), -4);
}

TEST_F(TransportTest, PushAfterCloseFailsAtOnce) {
    start();
    Connsvc_USB_DeviceClose(device_);
    started_ = false;
    const Bytes m = request(10, 20, 1);
    EXPECT_EQ(Connsvc_USB_WriteQueuePushWait(device_, m.data(), int(m.size())), -1);
}

struct ConfigCase {
    const char* name;
    std::int32_t usbBuffer, socketBuffer, keepAlive, tcpSend;
    std::int32_t wantUsbBuffer, wantWriteRing, wantReadRing, wantSocketBuffer, wantKeepAlive, wantHigh,
        wantLow;
};

class ConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigTest, PhoneProposalIsTakenWithinBounds) {
    Connsvc_Settings_ConfigRead();
    CONN_CONFIGURATION own{}, phone{};
    Connsvc_USB_InitDefaultConfiguration(&own);
    phone.UsbBufferSize = GetParam().usbBuffer;
    phone.SocketBufferSize = GetParam().socketBuffer;
    phone.KeepAliveTimeoutMS = GetParam().keepAlive;
    phone.TcpSocketSendBufSize = GetParam().tcpSend;
    Connsvc_USB_UpdateHostConfiguration(&own, &phone);
    EXPECT_EQ(own.UsbBufferSize, GetParam().wantUsbBuffer);
    EXPECT_EQ(own.UsbWriteQueueSize, GetParam().wantWriteRing);
    EXPECT_EQ(own.UsbReadQueueSize, GetParam().wantReadRing);
    EXPECT_EQ(own.SocketBufferSize, GetParam().wantSocketBuffer);
    EXPECT_EQ(own.KeepAliveTimeoutMS, GetParam().wantKeepAlive);
    EXPECT_EQ(own.UsbTcpSendingBytesHigh, GetParam().wantHigh);
    EXPECT_EQ(own.UsbTcpSendingBytesLow, GetParam().wantLow);
    EXPECT_LE(own.SocketBufferSize, own.UsbReadQueueSize);
}

INSTANTIATE_TEST_SUITE_P(
    Proposals, ConfigTest,
    ::testing::Values(
        ConfigCase{"larger", 16384, 0, 0, 1048576, 16384, 1048576, 262144, 4095, 3000, 524288, 262144},
        ConfigCase{"smaller", 1024, 1024, 5000, 0, 4095, 262080, 65520, 4095, 5000, 524288, 262144},
        ConfigCase{"hugeBuffer", INT_MAX, INT_MAX, INT_MAX, INT_MAX, 65536, 4194304, 1048576, 65536, 600000,
                   8388608, 4194304},
        ConfigCase{"negative", -5, -5, -5, -5, 4095, 262080, 65520, 4095, 3000, 524288, 262144},
        ConfigCase{"tinySendBuffer", 4095, 4095, 0, 100, 4095, 262080, 65520, 4095, 3000, 8190, 25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigDevice, PhoneExchangeSetsTheTransferSizeTo4095WhateverItOffers) {
    Connsvc_Settings_ConfigRead();
    CONN_CONFIGURATION own{}, phone{};
    Connsvc_USB_InitDefaultConfiguration(&own);
    phone.UsbBufferSize = 65536;
    phone.SocketBufferSize = 65536;
    phone.KeepAliveTimeoutMS = 10;
    Connsvc_USB_UpdateDeviceConfiguration(&own, &phone);
    EXPECT_EQ(own.UsbBufferSize, 4095);
    EXPECT_EQ(own.SocketBufferSize, 4095);
    EXPECT_EQ(own.UsbWriteQueueSize, 64 * 4095);
    EXPECT_EQ(own.UsbReadQueueSize, 16 * 4095);
    EXPECT_EQ(own.KeepAliveTimeoutMS, 3000);
}

TEST(DevName, FormatsAndReadsBackTheFourNumbers) {
    const std::string name = Connsvc_USB_MakeDevName(0x3a5c, 0x7101, 0x01234567, 2);
    EXPECT_EQ(name, "\\\\?\\USB#VID_3a5c&PID_7101&LID_0x01234567&INB_0x02&");
    std::uint16_t v = 0, p = 0;
    std::uint32_t l = 0;
    std::uint8_t i = 0;
    ASSERT_TRUE(Connsvc_USB_ParseDevName(name, &v, &p, &l, &i));
    EXPECT_EQ(v, 0x3a5c);
    EXPECT_EQ(p, 0x7101);
    EXPECT_EQ(l, 0x01234567u);
    EXPECT_EQ(i, 2);
}

TEST(SerialNumber, DescriptorLengthGivesTheCharacterCount) {
    std::uint8_t d[259] = {};
    d[0] = 40;
    d[1] = 3;
    for (int k = 0; k < 19; ++k)
        d[2 + 2 * k] = std::uint8_t('A' + k);
    char serial[64];
    Connsvc_USB_Util_SerialFromDescriptor(d, 40, serial);
    EXPECT_EQ(std::string(serial), "ABCDEFGHIJKLMNOPQRS");
    d[0] = 200;
    for (int k = 0; k < 100; ++k)
        d[2 + 2 * k] = 'x';
    Connsvc_USB_Util_SerialFromDescriptor(d, 259, serial);
    EXPECT_EQ(std::strlen(serial), 63u);
}

}  // namespace

// A request made for a device that is closing would wait in its list for ever (the list was
// emptied for the last time), and its callback would keep the connection and the device alive.
TEST(ConnsvcRequests, AClosingDeviceGetsNoRequestThatWaitsForAnAnswer) {
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "live");
        auto d = std::make_shared<_CONNSVC_USB_DEVICE>();
        if (closing) {
            d->DeviceState = STRUCT_STATE_DYING;
        }
        REQUEST_ITEM_PTR item = connsvc_data::requestAwaitingAnswer(d, 7);
        EXPECT_EQ(item != nullptr, !closing);
        EXPECT_EQ(ConnRequestItemFind(&d->RequestItemList, 7) != nullptr, !closing);
    }
}
