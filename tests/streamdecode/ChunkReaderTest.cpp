// The read callbacks over queued pieces: pieces larger than FFmpeg's buffer go across several
// calls, small pieces are packed whole, the latency flush, the end of the stream, and the RTP
// payload offsets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "stream/decode/StreamByteSource.h"
#include "support/TestSupport.h"

namespace {

QByteArray pattern(int size, int seed) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) {
        b[i] = char((i * 7 + seed) & 0xff);
    }
    return b;
}

// Reads until the end of the stream; returns everything read and the size of every call.
QByteArray drain(StreamByteSource& source, int bufferSize, std::vector<int>* calls = nullptr) {
    QByteArray all;
    std::vector<uint8_t> buf(static_cast<size_t>(bufferSize));
    for (int guard = 0; guard < 100'000; ++guard) {
        const int n = source.read(buf.data(), bufferSize);
        if (n <= 0) {
            break;
        }
        if (calls) {
            calls->push_back(n);
        }
        all.append(reinterpret_cast<const char*>(buf.data()), n);
    }
    return all;
}

TEST(FramedChunkReader, HandsOverEveryByteWhateverThePieceSizes) {
    struct Case {
        std::vector<int> pieces;
        int buffer;
        std::vector<int> calls;  // expected bytes per call
    };
    const std::vector<Case> cases{
        {{100, 200, 300}, 4096, {600}},               // small pieces packed whole
        {{4096}, 4096, {4096}},                       // exactly the buffer
        {{4097}, 4096, {4096, 1}},                    // one byte past it
        {{10000, 10}, 4096, {4096, 4096, 1808, 10}},  // a large piece, then a small one
        {{3000, 2000}, 4096, {3000, 2000}},           // the next piece does not fit: next call
        {{150'000}, 4096, {}},                        // an I picture: 37 calls, never an end
    };
    for (const Case& c : cases) {
        auto queue = std::make_shared<ChunkQueue>();
        QByteArray expected;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const QByteArray p = pattern(c.pieces[i], int(i));
            expected.append(p);
            queue->push(p);
        }
        queue->close();
        FramedChunkReader reader(queue);
        std::vector<int> calls;
        EXPECT_EQ(drain(reader, c.buffer, &calls), expected);
        if (!c.calls.empty()) {
            EXPECT_EQ(calls, c.calls);
        } else {
            EXPECT_EQ(int(calls.size()), (c.pieces[0] + c.buffer - 1) / c.buffer);
        }
    }
}

TEST(FramedChunkReader, KeepsOnlyTheNewestFiveAbove100Pieces) {
    for (int queued : {100, 101}) {
        auto queue = std::make_shared<ChunkQueue>();
        for (int i = 0; i < queued; ++i) {
            queue->push(QByteArray(1, char(i)));
        }
        queue->close();
        FramedChunkReader reader(queue);
        const QByteArray got = drain(reader, 4096);
        if (queued == 100) {
            EXPECT_EQ(got.size(), 100);
        } else {
            ASSERT_EQ(got.size(), 5);
            EXPECT_EQ(got.at(0), char(96));
            EXPECT_EQ(reader.flushedPieces(), 96u);
        }
    }
}

TEST(FramedChunkReader, CancelEndsAWaitingRead) {
    auto queue = std::make_shared<ChunkQueue>();
    FramedChunkReader reader(queue);
    std::thread canceller([&] {
        queue->waitForPiece(std::chrono::milliseconds(20));
        reader.cancel();
    });
    uint8_t buf[16];
    EXPECT_EQ(reader.read(buf, sizeof buf), 0);
    canceller.join();
}

// A reader over a queue that stays empty: it wakes to say it is still waiting, every 500 retries
// of a millisecond as its message counts them, and not in between (a decode thread that woke
// every millisecond to look cost a thousand wake-ups a second between the phone's pictures); a
// piece still ends the wait at once.
TEST(QueuedChunkReader, WaitingWakesOnlyToSayItIsStillWaiting) {
    class Recording : public QueuedChunkReader {
    public:
        explicit Recording(std::shared_ptr<ChunkQueue> queue)
            : QueuedChunkReader(std::move(queue), {100, 5}) {}
        std::atomic<int> reports{0}, lastDuration{0}, lastRetries{0};

    protected:
        void report(const char*, int a, int b) const override {
            auto* self = const_cast<Recording*>(this);
            self->lastDuration = a;
            self->lastRetries = b;
            ++self->reports;
        }
        const char* closedMessage() const override { return "closed"; }
        const char* waitingMessage() const override { return "waiting %d %d"; }
    };
    auto queue = std::make_shared<ChunkQueue>();
    Recording reader(queue);
    std::atomic<int> got{-1};
    std::thread decoder([&] {
        uint8_t buf[16];
        got = reader.read(buf, sizeof buf);
    });
    ASSERT_TRUE(tvtest::waitFor([&] { return reader.reports >= 2; }));
    const int reports = reader.reports;
    // One wait per report, and perhaps the one under way as the figures were read.
    EXPECT_LE(queue->emptyWaits(), unsigned(reports) + 1);
    EXPECT_EQ(reader.lastDuration, 1);
    EXPECT_EQ(reader.lastRetries % 500, 0);
    EXPECT_GE(reader.lastRetries, 1000);
    queue->push(pattern(10, 0));
    decoder.join();
    EXPECT_EQ(got, 10);
}

TEST(RtpPayloadReader, PayloadOffsets) {
    struct Case {
        const char* name;
        QByteArray datagram;
        bool ok;
        int offset;
        int length;
    };
    auto header = [](uint8_t b0) {
        QByteArray h(12, '\0');
        h[0] = char(b0);
        h[1] = char(33);
        return h;
    };
    const QByteArray payload(188, 'x');
    QByteArray withCsrc = header(0x82) + QByteArray(8, '\1') + payload;
    QByteArray ext = header(0x90) + QByteArray::fromHex("BEDE0002") + QByteArray(8, '\2') + payload;
    QByteArray padded = header(0xA0) + payload + QByteArray::fromHex("00000004");
    const std::vector<Case> cases{
        {"plain", header(0x80) + payload, true, 12, 188},
        {"header only", header(0x80), false, 0, 0},
        {"short", QByteArray(11, '\x80'), false, 0, 0},
        {"two CSRC", withCsrc, true, 20, 188},
        {"extension", ext, true, 24, 188},
        {"extension past end", header(0x90) + QByteArray::fromHex("BEDE00FF"), false, 0, 0},
        {"padding", padded, true, 12, 188},
        {"padding past header", header(0xA0) + QByteArray::fromHex("FF"), false, 0, 0},
        {"version 1", header(0x40) + payload, false, 0, 0},
    };
    for (const Case& c : cases) {
        int offset = -1, length = -1;
        const bool ok = RtpPayloadReader::rtpPayload(reinterpret_cast<const uint8_t*>(c.datagram.constData()),
                                                     int(c.datagram.size()), offset, length);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (ok && c.ok) {
            EXPECT_EQ(offset, c.offset) << c.name;
            EXPECT_EQ(length, c.length) << c.name;
        }
    }
}

TEST(RtpPayloadReader, FlushesOnlyAfterTheStreamIsKnown) {
    auto fill = [](int count) {
        auto queue = std::make_shared<ChunkQueue>();
        for (int i = 0; i < count; ++i) {
            QByteArray d(12, '\0');
            d[0] = char(0x80);
            d.append(char(i & 0xff));
            queue->push(d);
        }
        queue->close();
        return queue;
    };
    {
        RtpPayloadReader reader(fill(501));
        EXPECT_EQ(drain(reader, 4096).size(), 501);  // before analysis nothing is dropped
    }
    {
        RtpPayloadReader reader(fill(501));
        reader.setStreamInfoFound(true);
        const QByteArray got = drain(reader, 4096);
        ASSERT_EQ(got.size(), 5);
        EXPECT_EQ(uint8_t(got.at(0)), uint8_t(496 & 0xff));
    }
    {
        RtpPayloadReader reader(fill(500));
        reader.setStreamInfoFound(true);
        EXPECT_EQ(drain(reader, 4096).size(), 500);
    }
}

}  // namespace
