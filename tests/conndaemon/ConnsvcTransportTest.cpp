// One phone's USB transport in-process over a twin of the bulk pipes: batching of whole
// messages with the filler byte, messages from the phone split, glued and behind garbage, a read
// ring that is full (the completion never waits), oversized messages in both directions, and
// the clamping of what a phone proposes; the phone's DATA on its way to a host application's
// socket, from the reader or the read completion itself, and in order to a slow application.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "support/TestSupport.h"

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

// A host application's connection to one of the phone's TCP tunnels: the daemon's end is the
// connection's socket, the application's end a plain socket the test reads. `sendBuffer`, when
// set, is the daemon end's send buffer, and the application's receive buffer is as small.
class HostApp {
public:
    HostApp(const ConnsvcUsbDevicePtr& d, int sendBuffer = 0) {
        cfg_ = std::make_shared<_CONNSVC_DATA_TCP_CONFIG>();
        cfg_->Type = CONNECTION_TYPE_LISTEN;
        cfg_->CfgId = 1234;
        cfg_->UsbDevice = d;
        {
            std::lock_guard g(d->TcpConfigListLock);
            d->TcpConfigList.push_back(cfg_);
        }
        conn_ = connsvc_data::Connsvc_Data_Tcp_ConnectionNew(d, cfg_);
        {
            std::lock_guard g(cfg_->ConnTcpListLock);
            cfg_->ConnTcpList.push_back(conn_);
        }
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), len), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        app_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (sendBuffer)
            ::setsockopt(app_, SOL_SOCKET, SO_RCVBUF, &sendBuffer, sizeof sendBuffer);
        ::connect(app_, reinterpret_cast<sockaddr*>(&a), len);  // in progress, or done
        const int daemonEnd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        EXPECT_GE(daemonEnd, 0);
        if (sendBuffer)
            ::setsockopt(daemonEnd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        conn_->pTcpSocket->assign(boost::asio::ip::tcp::v4(), daemonEnd);
        conn_->State = CONNSVC_DATA_STATE_CONNECTED;
    }
    ~HostApp() { ::close(app_); }
    HostApp(const HostApp&) = delete;
    HostApp& operator=(const HostApp&) = delete;

    // The phone's DATA request `rid` carrying `payload` to this connection.
    Bytes dataFromPhone(std::uint32_t rid, const Bytes& payload) const {
        Bytes m(CONN_STACK_DATA_HEAD_SIZE + payload.size());
        ConnProtBuildDataReq(m.data(), CONN_PROTOCOL_TCP, cfg_->CfgId, 2, 0, conn_->ConnectionId, 7, 0,
                             payload.data(), std::uint32_t(payload.size()));
        std::memcpy(m.data() + 16, &rid, 4);
        return m;
    }
    // Reads what the application has received until it holds `n` bytes in all; false when they
    // did not come within the bound.
    bool receive(std::size_t n) {
        return tvtest::waitFor([&] {
            std::uint8_t b[65536];
            for (;;) {
                const ssize_t got = ::recv(app_, b, sizeof b, 0);
                if (got <= 0)
                    break;
                received_.insert(received_.end(), b, b + got);
            }
            return received_.size() >= n;
        });
    }
    const Bytes& received() const { return received_; }
    // Whether phone DATA waits for the dispatcher, or is in its hands.
    bool queued() {
        std::lock_guard g(conn_->SendQueueLock);
        return conn_->bSending || !conn_->SendQueue.empty();
    }

private:
    ConnsvcTcpConfigPtr cfg_;
    ConnsvcTcpConnectionPtr conn_;
    int app_ = -1;
    Bytes received_;
};

// The DATA responses among the messages to the phone, as (request id, status) in their order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> dataAnswers(const std::vector<Bytes>& messages) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& m : messages)
        if (u32(m, 4) == 5 && u32(m, 12) == 2)
            out.emplace_back(u32(m, 16), u32(m, 20));
    return out;
}

// A phone's DATA for a connection with nothing queued goes to the application's socket from the
// thread that has it in hand, without the dispatcher (not running here), and the phone hears
// that it was written: from the reader when the transfer holds other messages too, from the read
// completion itself when it holds DATA alone. That completion also sends the answer and reads the
// pipe again itself, so that no thread of the phone wakes for it (none runs in that case).
struct PhoneDataCase {
    const char* name;
    bool behindKeepAlive;  // the transfer starts with a KEEPALIVE request: the reader's to handle
};

void PrintTo(const PhoneDataCase& c, std::ostream* os) {
    *os << c.name;
}

class TransportPhoneDataTest : public TransportTest, public ::testing::WithParamInterface<PhoneDataCase> {
protected:
    void TearDown() override {
        TransportTest::TearDown();
        // The sockets' closes were handed to the dispatcher: they run here.
        Global.Service.IoService.IoContext.restart();
        Global.Service.IoService.IoContext.poll();
    }
};

TEST_P(TransportPhoneDataTest, ReachesAnIdleConnectionWithoutTheDispatcher) {
    HostApp app(device_);
    const Bytes payload = {'e', 'c', 'h', 'o', 0, 1, 2, 3};
    Bytes transfer = GetParam().behindKeepAlive ? request(10, 20, 90) : Bytes{};
    const Bytes data = app.dataFromPhone(91, payload);
    transfer.insert(transfer.end(), data.begin(), data.end());
    if (GetParam().behindKeepAlive) {
        start();
    } else {
        ASSERT_EQ(Connsvc_USB_ReadSomeAsyncOnce(device_, 2), 0);
    }
    ASSERT_TRUE(pipe_->deliver(transfer));
    ASSERT_TRUE(app.receive(payload.size()));
    EXPECT_EQ(app.received(), payload);
    if (!GetParam().behindKeepAlive) {
        const auto submitters = pipe_->readSubmitters(3);
        ASSERT_EQ(submitters.size(), 3u) << "the completion did not read the pipe again";
        EXPECT_NE(submitters[2], std::this_thread::get_id());
    }
    const auto answers = dataAnswers(pipe_->messages(GetParam().behindKeepAlive ? 2 : 1));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, 91u);
    EXPECT_EQ(answers[0].second, 0u);
    if (!GetParam().behindKeepAlive)
        Connsvc_USB_DeviceClose(device_);  // ends the reads out, whose completions hold the device
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransportPhoneDataTest,
                         ::testing::Values(PhoneDataCase{"ByTheReadCompletion", false},
                                           PhoneDataCase{"ByTheReader", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A completion that handles its transfer itself and leaves nothing to send may let the reader
// sleep while another read is out; the pipe must go on being read all the same, and the reader
// still answers what comes after.
TEST_F(TransportTest, PipeKeepsBeingReadWhileCompletionsHandleEverythingThemselves) {
    start();
    for (std::uint32_t rid = 1; rid <= 20; ++rid) {
        Bytes answer(sizeof(_CONN_STACK_DATA_RESP));
        ConnProtBuildDataResp(answer.data(), 3000 + rid, CONN_STACK_STATUS_SUCCESS, 0, 100);
        ASSERT_TRUE(pipe_->deliver(answer)) << "no read out for DATA answer " << rid;
    }
    ASSERT_TRUE(pipe_->deliver(request(10, 20, 77)));  // a KEEPALIVE: the reader's
    const auto answers = pipe_->messages(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(u32(answers[0], 16), 77u);
}

// An application that reads slowly fills its socket: what the socket does not take waits for the
// dispatcher, and the phone's DATA behind it waits too, while the reader and the completions go
// on handing over what comes once the socket is free again. Transfers alternate between the
// completion's and the reader's hands. Every byte arrives, in order, and every DATA is answered
// as written, in order.
TEST_F(TransportTest, PhoneDataToASlowApplicationArrivesWholeAndInOrder) {
    HostApp app(device_, 4096);
    Global.Service.IoService.start("test");
    start();
    constexpr std::uint32_t kRounds = 4, kPerRound = 60, kRecords = 100;  // 8-byte records
    std::uint32_t rid = 1000, record = 0;
    std::size_t messages = 0, expected = 0;
    bool queuedOnce = false;
    for (std::uint32_t round = 0; round < kRounds; ++round) {
        for (std::uint32_t k = 0; k < kPerRound; ++k) {
            Bytes payload(kRecords * 8);
            for (std::uint32_t r = 0; r < kRecords; ++r, ++record) {
                std::memcpy(payload.data() + r * 8, "REC:", 4);
                std::memcpy(payload.data() + r * 8 + 4, &record, 4);
            }
            Bytes transfer = k % 3 == 0 ? request(10, 20, 1) : Bytes{};  // a KEEPALIVE: the reader's
            messages += k % 3 == 0 ? 2 : 1;
            const Bytes data = app.dataFromPhone(rid++, payload);
            transfer.insert(transfer.end(), data.begin(), data.end());
            ASSERT_TRUE(pipe_->deliver(transfer));
            expected += payload.size();
            queuedOnce = queuedOnce || app.queued();
        }
        // The application catches up before the next round fills its socket again.
        ASSERT_TRUE(app.receive(expected))
            << "round " << round << ": " << app.received().size() << " of " << expected;
    }
    EXPECT_TRUE(queuedOnce) << "the socket never filled: the slow path was not taken";
    ASSERT_EQ(app.received().size(), expected);
    for (std::uint32_t r = 0; r < record; ++r) {
        std::uint32_t got = 0;
        std::memcpy(&got, app.received().data() + r * 8 + 4, 4);
        ASSERT_EQ(got, r) << "record " << r;
    }
    const auto answers = dataAnswers(pipe_->messages(messages));
    ASSERT_EQ(answers.size(), std::size_t(kRounds * kPerRound));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].first, 1000 + i);
        EXPECT_EQ(answers[i].second, 0u);
    }
    Connsvc_USB_DeviceClose(device_);
    started_ = false;
    Global.Service.IoService.stop();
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
