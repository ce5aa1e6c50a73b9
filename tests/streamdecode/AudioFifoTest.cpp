// The sound queue's render rule: silence until strictly more than a pull is queued, the backlog
// above 65,536 bytes dropped whole (and not kept while nothing pulls), and bytes leaving in the
// order they came.
#include <algorithm>

#include <gtest/gtest.h>

#include "stream/audio/AudioByteFifo.h"

namespace {

TEST(AudioByteFifo, RenderRule) {
    struct Case {
        const char* name;
        size_t queued;
        size_t pull;
        bool played;
        size_t left;
    };
    const std::vector<Case> cases{
        {"empty", 0, 4096, false, 0},
        {"exactly n keeps the bytes", 4096, 4096, false, 4096},
        {"n + 4 plays", 4100, 4096, true, 4},
        {"65,536 is kept", 65'536, 4096, true, 65'536 - 4096},
        {"65,537 is dropped", 65'537, 4096, false, 0},
        {"70,000 is dropped", 70'000, 4096, false, 0},
    };
    for (const Case& c : cases) {
        AudioByteFifo fifo;
        std::vector<uint8_t> in(c.queued);
        for (size_t i = 0; i < in.size(); ++i) {
            in[i] = uint8_t(i * 13 + 1);
        }
        fifo.append(in.data(), in.size());
        std::vector<uint8_t> out(c.pull, 0xAA);
        EXPECT_EQ(fifo.render(out.data(), out.size()), c.played) << c.name;
        EXPECT_EQ(fifo.size(), c.left) << c.name;
        if (c.played) {
            EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin())) << c.name;
        } else {
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; })) << c.name;
        }
    }
}

// A phone goes on sending sound when no output pulls it (a machine without an output device):
// the queue keeps at most the backlog, and once an output pulls, the pull that finds the
// backlog dropped is silent and the sound after it plays from its first byte.
TEST(AudioByteFifo, HoldsNoMoreThanTheBacklogWhileNothingPulls) {
    AudioByteFifo fifo;
    // Ten seconds of 48 kHz stereo sound in the pieces of a 60-pictures-a-second stream.
    const std::vector<uint8_t> piece(3200, 0x11);
    size_t most = 0;
    for (int i = 0; i < 600; ++i) {
        fifo.append(piece.data(), piece.size());
        most = std::max(most, fifo.size());
    }
    EXPECT_LE(most, AudioByteFifo::kMaxBacklog);
    EXPECT_GT(most, AudioByteFifo::kMaxBacklog - piece.size());

    std::vector<uint8_t> out(4096, 0xAA);
    EXPECT_FALSE(fifo.render(out.data(), out.size()));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));

    std::vector<uint8_t> next(8000);
    for (size_t i = 0; i < next.size(); ++i) {
        next[i] = uint8_t(i % 251);
    }
    fifo.append(next.data(), next.size());
    ASSERT_TRUE(fifo.render(out.data(), out.size()));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), next.begin()));
    EXPECT_EQ(fifo.size(), next.size() - out.size());
}

TEST(AudioByteFifo, BytesLeaveInOrderAcrossPulls) {
    AudioByteFifo fifo;
    std::vector<uint8_t> in(40'000);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = uint8_t(i % 251);
    }
    for (size_t pos = 0; pos < in.size(); pos += 1000) {
        fifo.append(in.data() + pos, 1000);
    }
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(3000);
    while (fifo.render(buf.data(), buf.size())) {
        out.insert(out.end(), buf.begin(), buf.end());
    }
    ASSERT_EQ(out.size(), 39'000u);  // the last 1,000 bytes wait for more sound
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
}

}  // namespace

#include <QCoreApplication>

#include "stream/audio/StreamAudioOutput.h"
#include "support/TestSupport.h"

namespace {

// The device the output pulls: bytes in order by the render rule, nothing while the session's
// threads are being closed.
TEST(FifoAudioDevice, PullsInOrderAndNothingWhileClosing) {
    auto fifo = std::make_shared<AudioByteFifo>();
    bool mayPlay = true;
    FifoAudioDevice device(fifo, [&] { return mayPlay; });
    QByteArray in;
    for (int i = 0; i < 10'000; ++i) {
        in.append(char(i % 253));
    }
    fifo->append(in);
    QByteArray out;
    char buf[1024];
    for (int k = 0; k < 9; ++k) {
        ASSERT_EQ(device.read(buf, sizeof buf), qint64(sizeof buf));
        out.append(buf, sizeof buf);
    }
    EXPECT_EQ(out, in.left(out.size()));
    mayPlay = false;
    memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(device.read(buf, sizeof buf), 0);
    EXPECT_EQ(uint8_t(buf[0]), 0x55);
    EXPECT_EQ(fifo->size(), size_t(10'000 - 9 * 1024));
    EXPECT_EQ(device.bytesPlayed(), 9u * 1024u);
}

// Starting and stopping the output never hangs: with an output device it runs and pulls; on a
// machine without one it answers -1 and the picture goes on alone.
TEST(StreamAudioOutput, StartsOrFailsCleanlyAndStops) {
    ensureTestApp();
    auto fifo = std::make_shared<AudioByteFifo>();
    StreamAudioOutput output(fifo);
    const int result = output.start(48'000, 2);
    EXPECT_TRUE(result == 1 || result == -1);
    EXPECT_EQ(output.running(), result == 1);
    output.stop();  // a stop that hangs is caught by the test's time-out
    EXPECT_FALSE(output.running());
    RecordProperty("audio_output", result);
}

}  // namespace
