// The decode threads over generated streams: every picture comes out, in order, at its size and
// with its counter; one packet in gives its picture out before the next packet goes in; damaged
// packets and large pieces do not end the stream.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "DecodeTestSupport.h"
#include "StreamFixtures.h"
#include "stream/decode/StreamDecoder.h"

namespace {

using namespace std::chrono_literals;

std::shared_ptr<ChunkQueue> queueOf(const std::vector<QByteArray>& pieces, bool close = true) {
    auto q = std::make_shared<ChunkQueue>();
    for (const auto& p : pieces) {
        q->push(p);
    }
    if (close) {
        q->close();
    }
    return q;
}

struct ClipCase {
    const char* name;
    fixtures::Clip clip;
    bool transportStream;
};

class DecodeEveryPicture : public testing::TestWithParam<ClipCase> {};

TEST_P(DecodeEveryPicture, InOrderWithSizeAndCounter) {
    const ClipCase& c = GetParam();
    const auto units = fixtures::encodeH264(c.clip);
    ASSERT_EQ(int(units.size()), c.clip.frames);
    if (c.clip.motion) {
        // Pictures larger than the demuxer's 4,096-byte buffer go across several reads.
        EXPECT_GT(units[0].size(), 4 * 4096);
    }
    RecordingDelegate rec;
    std::unique_ptr<StreamByteSource> source;
    StreamDecoder::Options options;
    if (c.transportStream) {
        options.kind = StreamDecoder::Kind::TransportStream;
        source = std::make_unique<RtpPayloadReader>(
            queueOf(fixtures::rtpDatagrams(fixtures::muxTransportStream(c.clip, units))));
    } else {
        options.kind = StreamDecoder::Kind::FramedH264;
        source = std::make_unique<FramedChunkReader>(queueOf(units));
    }
    StreamDecoder decoder(std::move(source), options, &rec);
    decoder.start();
    ASSERT_TRUE(rec.waitEnd());
    decoder.stop();
    EXPECT_EQ(rec.end, StreamDecoder::End::StreamEnded);
    ASSERT_EQ(int(rec.pictures.size()), c.clip.frames);
    for (int k = 0; k < c.clip.frames; ++k) {
        EXPECT_EQ(rec.pictures[k].counter, k) << "picture " << k;
        EXPECT_EQ(rec.pictures[k].width, c.clip.width);
        EXPECT_EQ(rec.pictures[k].height, c.clip.height);
    }
    EXPECT_EQ(decoder.decodeErrors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, DecodeEveryPicture,
    testing::Values(ClipCase{"FramedSingleSlice", {320, 240, 40, 1, 60, 30, true}, false},
                    ClipCase{"FramedMultiSlice", {320, 240, 40, 4, 60, 30, true}, false},
                    ClipCase{"FramedOddSize", {328, 200, 20, 1, 30, 10, false}, false},
                    ClipCase{"FramedLargePictures", {640, 480, 20, 1, 30, 10, true, true}, false},
                    ClipCase{"TsSingleSlice", {320, 240, 40, 1, 60, 30, true}, true},
                    ClipCase{"TsLargePictures", {640, 480, 20, 2, 30, 10, true, true}, true},
                    ClipCase{"TsMultiSlice", {320, 240, 40, 4, 60, 30, true}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Picture k is handed out before packet k + 1 goes into the decoder: the decoder holds nothing
// back (low delay, no frame threads).
TEST(StreamDecoder, OnePacketInOnePictureOut) {
    for (bool ts : {false, true}) {
        SCOPED_TRACE(ts ? "transport stream" : "framed");
        fixtures::Clip clip{320, 240, 20, 1, 60, 30, true};
        const auto units = fixtures::encodeH264(clip);
        RecordingDelegate rec;
        StreamDecoder::Options options;
        std::unique_ptr<StreamByteSource> source;
        if (ts) {
            options.kind = StreamDecoder::Kind::TransportStream;
            source = std::make_unique<RtpPayloadReader>(
                queueOf(fixtures::rtpDatagrams(fixtures::muxTransportStream(clip, units))));
        } else {
            source = std::make_unique<FramedChunkReader>(queueOf(units));
        }
        StreamDecoder decoder(std::move(source), options, &rec);
        decoder.start();
        ASSERT_TRUE(rec.waitEnd());
        decoder.stop();
        std::vector<std::string> expected;
        for (int k = 0; k < clip.frames; ++k) {
            expected.push_back("send " + std::to_string(k));
            expected.push_back("pic " + std::to_string(k));
        }
        EXPECT_EQ(rec.events, expected);
    }
}

// A damaged picture costs pictures up to the next I picture, not the session.
TEST(StreamDecoder, DamagedPacketDoesNotEndTheSession) {
    fixtures::Clip clip{320, 240, 40, 1, 60, 10, true};
    auto units = fixtures::encodeH264(clip);
    // Picture 5: keep its delimiter, replace the slice by bytes no decoder accepts.
    QByteArray broken = units[5].left(16);
    broken.append(QByteArray(200, char(0xFF)));
    units[5] = broken;
    RecordingDelegate rec;
    StreamDecoder decoder(std::make_unique<FramedChunkReader>(queueOf(units)), {}, &rec);
    decoder.start();
    ASSERT_TRUE(rec.waitEnd());
    decoder.stop();
    EXPECT_EQ(rec.end, StreamDecoder::End::StreamEnded);
    // 0..4 as they came; the damaged picture 5 may come out concealed (looking like 4) or not
    // at all, and 6..9 depend on it; from the I picture 10 on, every picture in order.
    std::vector<int> counters;
    for (const auto& p : rec.pictures) {
        counters.push_back(p.counter);
    }
    ASSERT_GE(counters.size(), 35u);
    EXPECT_EQ(std::vector<int>(counters.begin(), counters.begin() + 5), (std::vector<int>{0, 1, 2, 3, 4}));
    std::vector<int> tail(counters.end() - 30, counters.end());
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(tail[k], 10 + k);
    }
}

// A framed packet is a whole picture: it is decoded and handed on as soon as it is read, while
// the phone has not begun the next one, and the first picture gives the size.
TEST(StreamDecoder, FramedPictureIsHandedOnBeforeTheNextBegins) {
    fixtures::Clip clip{320, 240, 8, 1, 60, 30, true};
    const auto units = fixtures::encodeH264(clip);
    auto queue = std::make_shared<ChunkQueue>();
    RecordingDelegate rec;
    StreamDecoder decoder(std::make_unique<FramedChunkReader>(queue), {}, &rec);
    decoder.start();
    for (int k = 0; k < clip.frames; ++k) {
        queue->push(units[size_t(k)]);
        ASSERT_TRUE(rec.waitFor([&] { return int(rec.pictures.size()) > k; })) << "picture " << k;
        EXPECT_EQ(rec.pictures[size_t(k)].counter, k);
    }
    EXPECT_EQ(decoder.pictureWidth(), clip.width);
    EXPECT_EQ(decoder.pictureHeight(), clip.height);
    queue->close();
    ASSERT_TRUE(rec.waitEnd());
    decoder.stop();
    EXPECT_EQ(rec.end, StreamDecoder::End::StreamEnded);
}

// Stopping while the read callback waits for data ends the wait and the thread at once.
TEST(StreamDecoder, StopWhileWaitingForData) {
    fixtures::Clip clip{320, 240, 3, 1, 60, 30, true};
    const auto units = fixtures::encodeH264(clip);
    auto queue = queueOf(units, false);
    RecordingDelegate rec;
    StreamDecoder decoder(std::make_unique<FramedChunkReader>(queue), {}, &rec);
    decoder.start();
    ASSERT_TRUE(rec.waitFor([&] { return rec.pictures.size() >= 2; }));
    const auto before = std::chrono::steady_clock::now();
    decoder.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_TRUE(rec.ended);
    EXPECT_EQ(rec.end, StreamDecoder::End::Signalled);
}

// A stream that never shows a picture size ends after its analyses (framed) or gives up (TS),
// and says so instead of hanging.
TEST(StreamDecoder, NoPictureSizeReportsTheEnd) {
    for (bool ts : {false, true}) {
        SCOPED_TRACE(ts ? "transport stream" : "framed");
        RecordingDelegate rec;
        StreamDecoder::Options options;
        options.kind = ts ? StreamDecoder::Kind::TransportStream : StreamDecoder::Kind::FramedH264;
        std::vector<QByteArray> junk(20, QByteArray(3000, char(0x47)));
        std::unique_ptr<StreamByteSource> source;
        if (ts) {
            source =
                std::make_unique<RtpPayloadReader>(queueOf(fixtures::rtpDatagrams(junk[0].repeated(20))));
        } else {
            source = std::make_unique<FramedChunkReader>(queueOf(junk));
        }
        StreamDecoder decoder(std::move(source), options, &rec);
        decoder.start();
        ASSERT_TRUE(rec.waitEnd());
        decoder.stop();
        EXPECT_NE(rec.end, StreamDecoder::End::Signalled);
        EXPECT_TRUE(rec.pictures.empty());
    }
}

// Sound of a transport stream comes out as interleaved 16-bit samples after the output started.
TEST(StreamDecoder, TransportStreamSoundIsConvertedAndStartsTheOutput) {
    fixtures::Clip clip{320, 240, 30, 1, 30, 30, true};
    const auto units = fixtures::encodeH264(clip);
    RecordingDelegate rec;
    StreamDecoder::Options options;
    options.kind = StreamDecoder::Kind::TransportStream;
    StreamDecoder decoder(std::make_unique<RtpPayloadReader>(queueOf(fixtures::rtpDatagrams(
                              fixtures::muxTransportStream(clip, units, nullptr, true)))),
                          options, &rec);
    decoder.start();
    ASSERT_TRUE(rec.waitEnd());
    decoder.stop();
    EXPECT_EQ(rec.audioRate, 48000);
    EXPECT_EQ(rec.audioChannels, 2);
    // About one second of sound, as 16-bit stereo (AAC priming aside).
    EXPECT_GT(rec.audioBytes, 150'000u);
    EXPECT_EQ(int(rec.pictures.size()), clip.frames);
}

// A transport stream whose sound changes shape midway (another channel count or sample format in
// a later frame, as a fuzzed stream had it): the resampler is made again for the new shape instead
// of reading the new frames as the old ones, and the stream ends by itself. The bytes are a seed of
// the decoder's fuzz target: flag byte (odd: transport stream), piece size / 16, then the stream.
TEST(StreamDecoder, SoundThatChangesShapeMidwayIsConvertedAgain) {
    QFile file(QString::fromUtf8(DECODER_SEEDS) + "/ts_sound_changes_shape");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 2);
    const qsizetype piece = qsizetype(uint8_t(bytes[1])) * 16 + 1;
    std::vector<QByteArray> pieces;
    for (qsizetype pos = 2; pos < bytes.size(); pos += piece) {
        pieces.push_back(bytes.mid(pos, piece));
    }
    RecordingDelegate rec;
    StreamDecoder::Options options;
    options.kind = StreamDecoder::Kind::TransportStream;
    StreamDecoder decoder(std::make_unique<TransportStreamReader>(queueOf(pieces)), options, &rec);
    decoder.start();
    ASSERT_TRUE(rec.waitEnd());
    decoder.stop();
    EXPECT_GT(rec.audioChannels, 0);
    EXPECT_GT(rec.audioBytes, 0u);
}

// The first capture after the request is the next picture drawn, converted to RGB.
TEST(StreamDecoder, CaptureUsesTheNextDrawnPicture) {
    fixtures::Clip clip{320, 240, 10, 1, 60, 30, true};
    const auto units = fixtures::encodeH264(clip);
    auto queue = std::make_shared<ChunkQueue>();
    for (int k = 0; k < 3; ++k) {
        queue->push(units[k]);
    }
    RecordingDelegate rec;
    StreamDecoder decoder(std::make_unique<FramedChunkReader>(queue), {}, &rec);
    decoder.start();
    ASSERT_TRUE(rec.waitFor([&] { return rec.pictures.size() >= 3; }));
    decoder.requestCapture();
    for (int k = 3; k < clip.frames; ++k) {
        queue->push(units[k]);
    }
    queue->close();
    ASSERT_TRUE(rec.waitEnd());
    decoder.stop();
    ASSERT_EQ(rec.captures.size(), 1u);
    const QImage& image = rec.captures.front();
    EXPECT_EQ(image.size(), QSize(320, 240));
    // The capture is picture 3: counter bit 0 is 1 (white block), bit 1 is 1 (white block).
    EXPECT_GT(qGray(image.pixel(8, 8)), 200);
    EXPECT_GT(qGray(image.pixel(24, 8)), 200);
    ASSERT_TRUE(decoder.latestPicture());
    EXPECT_EQ(fixtures::readCounter(decoder.latestPicture()->frame.get()), clip.frames - 1);
}

// The transport-stream dump holds exactly the bytes handed to the demuxer, in order.
TEST(StreamDecoder, TransportStreamDumpHoldsWhatWasDemuxed) {
    QTemporaryDir dir;
    fixtures::Clip clip{320, 240, 10, 1, 60, 30, true};
    const QByteArray ts = fixtures::muxTransportStream(clip, fixtures::encodeH264(clip));
    RecordingDelegate rec;
    StreamDecoder::Options options;
    options.kind = StreamDecoder::Kind::TransportStream;
    options.tsDumpPath = dir.filePath("dump.ts");
    StreamDecoder decoder(std::make_unique<RtpPayloadReader>(queueOf(fixtures::rtpDatagrams(ts))), options,
                          &rec);
    decoder.start();
    ASSERT_TRUE(rec.waitEnd());
    decoder.stop();
    QFile dump(options.tsDumpPath);
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.readAll(), ts);
}

}  // namespace
