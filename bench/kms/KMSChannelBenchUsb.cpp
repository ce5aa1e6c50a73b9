// The USB road of the keyboard/mouse channel benchmark, as the application runs it: the real
// daemon tl_conn_service2 and a whole simulated phone (`phonesim phone`) on the simulated bus, the
// connectivity operator's connection record asking the forwards of the phone's ports 30830 and
// 30831, and the communicator started on USB at the record's address. The phone stamps every
// message it completes (its records' CLOCK_MONOTONIC nanoseconds); each figure runs from the send
// call here to that stamp and stands beside a plain TCP relay through the same forward (the same
// daemon tunnel, the same phone service) in the same run: a bare socket writing the same bytes.
//   - pointer moves at 1 kHz, in rounds that alternate the channel and the plain relay (the
//     phone serves one connection on its port at a time): p50/p99 of each, and the difference;
//     the channel's moves split in two stages at their write completion (the moment the main
//     connection handed the move's bytes to the kernel): the send call to it, and it to the
//     phone's read (the daemon, the simulated bus and the phone);
//   - 1 MiB of clipboard text: the channel's segment stream (512-byte segments, a few written at
//     a time) and the same segments written at once by the plain relay: MB/s, and when the
//     channel had handed its last segment to the kernel.
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cstdio>
#include <map>

// Before the harness, whose program paths it resolves.
#include "TvBenchProgram.h"

#include "DaemonHarness.h"
#include "KMSChannelBenchSupport.h"
#include "UsbPhoneController.h"
#include "connectivity/AppStartSender.h"
#include "connectivity/ConnectionInfo.h"
#include "connectivity/MTLConnectivityOperator.h"
#include "kms/KMSCommunicator.h"

namespace {

using namespace kmsbench;

constexpr int kKmsPort = 30830;
constexpr int kKmsFilePort = 30831;
constexpr int kRounds = 4;
constexpr int kMovesPerRound = 750;
constexpr qint32 kPlainBase = 100000;  // x of the plain relay's moves
constexpr int kClipboardBytes = 1 << 20;

// What the phone's records say, read as they come.
class PhoneRecords {
public:
    explicit PhoneRecords(conntest::LineSource& out) : out_(out) {}
    void scan() {
        for (; next_ < out_.count(); ++next_) {
            const std::string line = out_.line(next_);
            long long ns = 0;
            int x = 0, y = 0;
            if (std::sscanf(line.c_str(), "kms usb recv %lld main plain mouse %*d move %d %d", &ns, &x, &y) ==
                3) {
                moves[x] = ns;
            } else if (std::sscanf(line.c_str(), "kms usb clipboard %lld %d", &ns, &x) == 2) {
                clipboards.push_back(ns);
            } else if (line == "kms usb connected main") {
                ++mainConnects;
            } else if (line == "kms usb closed main") {
                ++mainCloses;
            }
        }
    }
    bool waitFor(const std::function<bool()>& done, int boundMs = 30000) {
        return turnUntil(
            [&] {
                scan();
                return done();
            },
            boundMs);
    }

    std::map<int, qint64> moves;  // x → stamp
    std::vector<qint64> clipboards;
    int mainConnects = 0;
    int mainCloses = 0;

private:
    conntest::LineSource& out_;
    std::size_t next_ = 0;
};

// A bare TCP client of the forward, with the channel's own low-delay setting.
class PlainRelay {
public:
    explicit PlainRelay(PhoneRecords& phone) : phone_(phone) {
        const int connects = phone.mainConnects;
        const int one = 1;
        ::setsockopt(socket_.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The first bytes leave once the tunnel has reached the phone's service, as the channel's
        // do (its start waits for the phone's answer).
        up_ = socket_.connectTo(kKmsPort) && phone.waitFor([&] { return phone.mainConnects > connects; });
    }
    ~PlainRelay() {
        const int closes = phone_.mainCloses;
        ::shutdown(socket_.fd(), SHUT_RDWR);
        phone_.waitFor([&] { return phone_.mainCloses > closes; });
    }
    bool isUp() const { return up_; }
    bool write(const QByteArray& bytes) {
        return socket_.sendAll(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               std::size_t(bytes.size()));
    }

private:
    PhoneRecords& phone_;
    conntest::AppSocket socket_{SOCK_STREAM};
    bool up_ = false;
};

// Between the main connection and the communicator: stamps the pointer moves' write completions,
// in order, and passes everything on.
class WriteStamps : public KMSTcpSocketOperatorDelegate {
public:
    explicit WriteStamps(KMSCommunicator& channel) : channel_(channel) {}
    void kmsTcpSocketOperatorDidReadMessage(KMSTcpSocketOperator* op,
                                            const std::shared_ptr<KMSMessage>& message) override {
        channel_.kmsTcpSocketOperatorDidReadMessage(op, message);
    }
    void kmsTcpSocketOperatorDidWriteMessageWithTag(KMSTcpSocketOperator* op, qint64 tag) override {
        if ((tag & 0xFF) == KMSWriteTagMouse) {
            moves.push_back(nowNs());
        } else if ((tag & 0xFF) == KMSWriteTagClipboard) {
            lastClipboardPiece = nowNs();
        }
        channel_.kmsTcpSocketOperatorDidWriteMessageWithTag(op, tag);
    }
    std::vector<qint64> moves;
    qint64 lastClipboardPiece = 0;

private:
    KMSCommunicator& channel_;
};

// A started channel on USB through the record; stopped (its connections closed at the phone) when
// it goes.
class Channel {
public:
    Channel(std::shared_ptr<ConnectionInfo> record, PhoneRecords& phone)
        : phone_(phone),
          communicator_(MTOperator::create<KMSCommunicator>(std::move(record))),
          stamps_(*communicator_) {
        communicator_->start();
        up_ = turnUntil([&] { return communicator_->state() == MTOperator::Started; });
        if (up_) {
            communicator_->mainSocketOperator()->setDelegate(&stamps_);  // the stop takes it back
        }
    }
    ~Channel() {
        const int closes = phone_.mainCloses;
        communicator_->stop();
        communicator_.reset();
        phone_.waitFor([&] { return phone_.mainCloses > closes; });
    }
    bool isUp() const { return up_; }
    KMSCommunicator* operator->() { return communicator_.get(); }
    const std::vector<qint64>& moveWrites() const { return stamps_.moves; }
    qint64 lastClipboardPieceWritten() const { return stamps_.lastClipboardPiece; }

private:
    PhoneRecords& phone_;
    std::shared_ptr<KMSCommunicator> communicator_;
    WriteStamps stamps_;
    bool up_ = false;
};

QByteArray moveBytes(qint32 x) {
    KMSMouseMessage move;
    move.eventType = KMSMouseEventTypeMove;
    move.xPos = x;
    move.yPos = 1;
    return move.data();
}

// The clipboard text's segments as the channel writes them: start, 512-byte buffers, end.
QByteArray clipboardBytes(const QByteArray& text) {
    KMSClipboardStartMessage start;
    start.clipboardDataLength = quint32(text.size());
    QByteArray all = start.data();
    for (qsizetype at = 0; at < text.size(); at += 512) {
        KMSClipboardBufferMessage buffer;
        buffer.segment = text.mid(at, 512);
        all += buffer.data();
    }
    all += KMSClipboardEndMessage().data();
    return all;
}

double megabytesPerSecond(qint64 ns) {
    return ns > 0 ? double(kClipboardBytes) / 1e6 / (double(ns) / 1e9) : 0;
}

}  // namespace

int kmsbench::runUsbRoad() {
    conntest::DaemonRun::Options options;
    options.wholePhone = true;
    conntest::DaemonRun run(options);
    if (!run.serving()) {
        std::fprintf(stderr, "USB road: the simulated phone or the daemon did not start\n");
        return 1;
    }
    ::setenv("TV_CONN_PORT", std::to_string(run.port()).c_str(), 1);
    UsbPhoneController controller;
    auto connectivity = MTOperator::create<MTLConnectivityOperator>();
    connectivity->setDelegate(&controller);
    connectivity->start();
    int status = 0;
    [&] {
        if (!turnUntil([&] { return controller.record != nullptr; })) {
            std::fprintf(stderr, "USB road: no connection record for the phone\n");
            status = 1;
            return;
        }
        const auto record = controller.record;
        // What the main channel asks of the record over USB once the phone's terminal
        // information is in.
        const ServiceInfo main = record->connectionInfoForPort(kKmsPort);
        const ServiceInfo file = record->connectionInfoForPort(kKmsFilePort);
        if (main.port != kKmsPort || file.port != kKmsFilePort) {
            std::fprintf(stderr,
                         "USB road: the forwards of %d and %d did not open (held on this machine? run it "
                         "under scripts/own-loopback.sh)\n",
                         kKmsPort, kKmsFilePort);
            status = 1;
            return;
        }
        record->setValue("ourIpAddress", main.ipAddress);
        PhoneRecords phone(run.phonesim().out());

        // Pointer moves: the channel's x values count from 0, the relay's from kPlainBase.
        std::map<int, qint64> sent;
        std::vector<qint64> channelNs, plainNs, toWriteNs, afterWriteNs;
        int splitRounds = 0;
        auto collect = [&](int from, int count, std::vector<qint64>& into) {
            phone.waitFor(
                [&] {
                    const auto last = phone.moves.find(from + count - 1);
                    return last != phone.moves.end();
                },
                5000);
            for (int x = from; x < from + count; ++x) {
                const auto got = phone.moves.find(x);
                if (got != phone.moves.end()) {
                    into.push_back(got->second - sent[x]);
                }
            }
        };
        for (int round = 0; round < kRounds; ++round) {
            const int base = round * kMovesPerRound;
            auto channelRound = [&] {
                Channel channel(record, phone);
                if (!channel.isUp()) {
                    std::fprintf(stderr, "USB road: the channel did not start\n");
                    status = 1;
                    return;
                }
                paced(kMovesPerRound, [&](int i) {
                    sent[base + i] = nowNs();
                    channel->sendMouseMoveToXY(quint32(base + i), 1);
                });
                collect(base, kMovesPerRound, channelNs);
                // The n-th completion is the n-th move only where none was merged away.
                const auto& writes = channel.moveWrites();
                bool whole = writes.size() == std::size_t(kMovesPerRound);
                for (int i = 0; whole && i < kMovesPerRound; ++i) {
                    whole = phone.moves.count(base + i) != 0;
                }
                if (whole) {
                    ++splitRounds;
                    for (int i = 0; i < kMovesPerRound; ++i) {
                        toWriteNs.push_back(writes[std::size_t(i)] - sent[base + i]);
                        afterWriteNs.push_back(phone.moves[base + i] - writes[std::size_t(i)]);
                    }
                }
            };
            auto plainRound = [&] {
                PlainRelay relay(phone);
                if (!relay.isUp()) {
                    std::fprintf(stderr, "USB road: the plain relay did not connect\n");
                    status = 1;
                    return;
                }
                paced(kMovesPerRound, [&](int i) {
                    const int x = kPlainBase + base + i;
                    const QByteArray bytes = moveBytes(x);
                    sent[x] = nowNs();
                    relay.write(bytes);
                });
                collect(kPlainBase + base, kMovesPerRound, plainNs);
            };
            // Alternating which goes first keeps a drift of the machine's load out of the difference.
            if (round % 2 == 0) {
                channelRound();
                plainRound();
            } else {
                plainRound();
                channelRound();
            }
            if (status != 0) {
                return;
            }
        }
        const int total = kRounds * kMovesPerRound;
        const Figures ch = figures(channelNs), pl = figures(plainNs);
        std::printf(
            "pointer moves, USB through the daemon, 1 kHz: channel p50 %.1f us p99 %.1f us (%zu of %d "
            "arrived)\n",
            ch.p50us, ch.p99us, ch.count, total);
        std::printf(
            "pointer moves, plain TCP relay through the same tunnel, same run: p50 %.1f us p99 %.1f us "
            "(%zu of %d arrived)\n",
            pl.p50us, pl.p99us, pl.count, total);
        std::printf(
            "pointer moves, USB: p50 added by the channel %.1f us, p99 added %.1f us (target under "
            "1000 us); %zu merged away\n",
            ch.p50us - pl.p50us, ch.p99us - pl.p99us, std::size_t(total) - ch.count);
        const Figures toWrite = figures(toWriteNs), afterWrite = figures(afterWriteNs);
        std::printf(
            "pointer moves, USB, the channel's stages (%d of %d rounds, those with no move merged): send "
            "call to write completion p50 %.1f us p99 %.1f us; write completion to the phone's read p50 "
            "%.1f us p99 %.1f us\n",
            splitRounds, kRounds, toWrite.p50us, toWrite.p99us, afterWrite.p50us, afterWrite.p99us);

        // 1 MiB of clipboard text, the channel's stream and then the relay's bytes.
        const QByteArray text(kClipboardBytes, 'k');
        qint64 channelClipNs = 0, plainClipNs = 0, channelClipWrittenNs = 0;
        {
            Channel channel(record, phone);
            const std::size_t before = phone.clipboards.size();
            const QString clipboard = QString::fromLatin1(text);  // as the desktop's clipboard gives it
            const qint64 start = nowNs();
            channel->sendClipboardWithText(clipboard);
            if (phone.waitFor([&] { return phone.clipboards.size() > before; }, 120000)) {
                channelClipNs = phone.clipboards.back() - start;
                channelClipWrittenNs = channel.lastClipboardPieceWritten() - start;
            }
        }
        {
            PlainRelay relay(phone);
            const QByteArray bytes = clipboardBytes(text);
            const std::size_t before = phone.clipboards.size();
            const qint64 start = nowNs();
            relay.write(bytes);
            if (phone.waitFor([&] { return phone.clipboards.size() > before; }, 120000)) {
                plainClipNs = phone.clipboards.back() - start;
            }
        }
        std::printf(
            "clipboard, 1 MiB over USB through the daemon: channel %.3f s, %.2f MB/s; plain TCP relay "
            "%.3f s, %.2f MB/s\n",
            double(channelClipNs) / 1e9, megabytesPerSecond(channelClipNs), double(plainClipNs) / 1e9,
            megabytesPerSecond(plainClipNs));
        std::printf("clipboard, 1 MiB over USB: the channel's last piece written after %.3f s\n",
                    double(channelClipWrittenNs) / 1e9);
        if (channelClipNs == 0 || plainClipNs == 0) {
            std::printf("clipboard, 1 MiB over USB: did not arrive within the bound\n");
        }
    }();
    controller.record.reset();
    connectivity.reset();
    AppStartSender::destroyInstance();
    ::unsetenv("TV_CONN_PORT");
    return status;
}
