// A framed-stream session against phonesim's framed source on 127.0.0.1: the client reads the
// packets, the decode thread draws every picture in order, the sound arrives in order; damaged
// headers end the stream with an error; unknown packet types stop the reading.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <deque>
#include <vector>

#include "DecodeTestSupport.h"
#include "StreamFixtures.h"
#include "phonesim/framed/FramedStreamSource.h"
#include "stream/decode/StreamDecoder.h"
#include "stream/framed/FramedPacketHeader.h"
#include "stream/framed/FramedSocketReader.h"
#include "stream/framed/TLNewPTLClientOperator.h"
#include "support/TestSupport.h"

namespace {

TEST(FramedPacketHeader, BoundsTheLength) {
    struct Case {
        const char* bytes;
        bool ok;
        int32_t length;
    };
    const std::vector<Case> cases{
        {"0000000010000000", true, 16}, {"8000000000000000", true, 0},  {"0000000000000001", true, 16777216},
        {"0000000001000001", false, 0}, {"00000000FFFFFFFF", false, 0}, {"0000000000000080", false, 0},
    };
    for (const Case& c : cases) {
        const QByteArray b = QByteArray::fromHex(c.bytes);
        const auto h = FramedPacketHeader::parse(reinterpret_cast<const uint8_t*>(b.constData()));
        EXPECT_EQ(h.has_value(), c.ok) << c.bytes;
        if (h && c.ok) {
            EXPECT_EQ(h->length, c.length) << c.bytes;
        }
    }
}

TEST(FramedSession, EveryPictureAndTheSoundInOrderThenACleanEnd) {
    ensureTestApp();
    // Its sound stays under the queue's backlog: the queue keeps all of it for the test to pull.
    fixtures::Clip clip{320, 240, 30, 2, 60, 30, true};
    phonesim::FramedStreamSource::Options options;
    options.fps = 120;
    phonesim::FramedStreamSource source(fixtures::encodeH264(clip), options);
    ASSERT_TRUE(source.start());
    auto phone = std::make_shared<fixtures::LocalPhone>(source.port(), 720, 1600);
    auto client = MTOperator::create<TLNewPTLClientOperator>(phone);
    EXPECT_EQ(client->screenSize(), QSizeF(720, 1600));  // the record's screen
    client->setPlaysSound(false);                        // the test pulls the sound itself
    RecordingDelegate rec;
    std::unique_ptr<StreamDecoder> decoder;
    int announcements = 0;
    client->setStartDecodeHandler([&](TLNewPTLClientOperator* c) {
        ++announcements;
        decoder = std::make_unique<StreamDecoder>(std::make_unique<FramedChunkReader>(c->videoQueue()),
                                                  StreamDecoder::Options{}, &rec);
        decoder->start();
    });
    client->start();
    ASSERT_TRUE(waitUntil([&] { return source.finished(); }));
    EXPECT_EQ(phone->askedPorts, std::vector<int>{7236});  // the phone's framed-stream port
    // Every picture, the last one too, while the connection is still open.
    ASSERT_TRUE(waitUntil([&] { return rec.pictureCount() >= size_t(clip.frames); }));
    EXPECT_EQ(announcements, 1);
    for (size_t k = 0; k < rec.pictures.size(); ++k) {
        EXPECT_EQ(rec.pictures[k].counter, int(k));
        EXPECT_EQ(rec.pictures[k].width, clip.width);
    }
    // The sound: the ramp, in order, whole.
    auto fifo = client->audioData();
    ASSERT_TRUE(fifo);
    EXPECT_EQ(int64_t(fifo->size()), source.soundBytesSent());
    std::vector<uint8_t> out(4000);
    int64_t sample = 0;
    while (fifo->render(out.data(), out.size())) {
        for (size_t i = 0; i < out.size(); i += 4) {
            const int v = out[i] | (out[i + 1] << 8);
            ASSERT_EQ(v, int(sample & 0x7fff));
            ++sample;
        }
    }
    // Ending: the client's stop closes the queue and the decode thread ends by itself.
    client->stop();
    ASSERT_TRUE(rec.waitEnd(std::chrono::seconds(5)));
    decoder->stop();
    source.stop();
}

// The connection is read off the main thread: once decoding has begun, every later picture is
// read, decoded and handed on while the main thread is held (waiting on the decode thread's
// pictures, without running its event loop).
TEST(FramedSession, PicturesFlowWhileTheMainThreadIsHeld) {
    ensureTestApp();
    fixtures::Clip clip{320, 240, 60, 1, 30, 30, true};
    phonesim::FramedStreamSource::Options options;
    options.fps = 30;
    phonesim::FramedStreamSource source(fixtures::encodeH264(clip), options);
    ASSERT_TRUE(source.start());
    auto client =
        MTOperator::create<TLNewPTLClientOperator>(std::make_shared<fixtures::LocalPhone>(source.port()));
    client->setPlaysSound(false);
    RecordingDelegate rec;
    std::unique_ptr<StreamDecoder> decoder;
    client->setStartDecodeHandler([&](TLNewPTLClientOperator* c) {
        decoder = std::make_unique<StreamDecoder>(std::make_unique<FramedChunkReader>(c->videoQueue()),
                                                  StreamDecoder::Options{}, &rec);
        decoder->start();
    });
    client->start();
    ASSERT_TRUE(waitUntil([&] { return rec.pictureCount() >= 1; }));
    // From here on the main thread runs no event.
    EXPECT_TRUE(rec.waitFor([&] { return rec.pictures.size() >= size_t(clip.frames); },
                            std::chrono::milliseconds(tvtest::kWaitMs)))
        << rec.pictures.size() << " pictures";
    client->stop();
    decoder->stop();
    source.stop();
}

// No decoder reads (a stalled decode thread): the video queue stops at its bound, and what it then
// keeps starts at a key frame and goes on in order.
TEST(FramedSession, AStalledDecoderBoundsTheQueueAndResumesAtAKeyFrame) {
    ensureTestApp();
    // 70 pictures with a key frame every 35, sent 8 times over: the bound (300) falls between key
    // frames (picture 300 is the clip's picture 20).
    fixtures::Clip clip{160, 120, 70, 1, 60, 35, true};
    const std::vector<QByteArray> units = fixtures::encodeH264(clip);
    ASSERT_EQ(units.size(), 70u);
    ASSERT_TRUE(FramedSocketReader::isKeyFrame(units[0]));
    ASSERT_TRUE(FramedSocketReader::isKeyFrame(units[35]));
    ASSERT_FALSE(FramedSocketReader::isKeyFrame(units[20]));
    phonesim::FramedStreamSource::Options options;
    options.withSound = false;
    options.loops = 8;
    phonesim::FramedStreamSource source(units, options);
    ASSERT_TRUE(source.start());
    auto client =
        MTOperator::create<TLNewPTLClientOperator>(std::make_shared<fixtures::LocalPhone>(source.port()));
    client->setPlaysSound(false);
    client->setStartDecodeHandler([](TLNewPTLClientOperator*) {});  // nobody decodes
    client->start();
    ASSERT_TRUE(waitUntil([&] { return source.finished(); }));
    ASSERT_EQ(source.picturesSent(), 560);
    auto queue = client->videoQueue();
    ASSERT_TRUE(queue);
    // Every loop ends with the clip's last picture, so that picture at the back alone may be the
    // end of an earlier loop the reader is still behind on: the end is that picture with the
    // whole of the kept run before it (the seventh loop's end would leave 70 fewer).
    auto lastQueued = [&] {
        return queue->withLock([&](std::deque<QByteArray>& pieces) {
            return pieces.size() == 560u - 315u && pieces.back() == units[69];
        });
    };
    ASSERT_TRUE(waitUntil(lastQueued)) << queue->size() << " pieces queued";
    const std::vector<QByteArray> kept = queue->withLock(
        [](std::deque<QByteArray>& pieces) { return std::vector<QByteArray>(pieces.begin(), pieces.end()); });
    EXPECT_LE(kept.size(), FramedSocketReader::kMaxQueuedPictures);
    // Dropped at picture 300 up to the next key frame, picture 315 (the clip's 35): kept in order
    // from there to the end.
    ASSERT_EQ(kept.size(), 560u - 315u);
    for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i], units[(315 + i) % 70]) << "queued piece " << i;
    }
    client->stop();
    source.stop();
}

TEST(FramedSession, DamagedHeaderEndsTheStreamWithAnError) {
    ensureTestApp();
    for (const char* header : {"00000000FFFFFFFF", "0000000000000080"}) {
        phonesim::FramedStreamSource source({}, {});
        source.setPrelude(QByteArray::fromHex(header));
        ASSERT_TRUE(source.start());
        auto client =
            MTOperator::create<TLNewPTLClientOperator>(std::make_shared<fixtures::LocalPhone>(source.port()));
        struct Parent : MTOperatorParent {
            void childOperatorDidStopWithError(MTOperator*, const OptionalError& e) override { error = e; }
            OptionalError error;
            bool stopped = false;
        } parent;
        client->setParentOperator(&parent);
        client->start();
        ASSERT_TRUE(waitUntil([&] {
            return client->state() == MTOperator::Stopped && parent.error.has_value();
        })) << header;
        EXPECT_EQ(parent.error->domain, TLNewPTLClientOperator::kErrorDomain);
        source.stop();
    }
}

TEST(FramedSession, UnknownTypeStopsReadingButKeepsTheConnection) {
    ensureTestApp();
    fixtures::Clip clip{320, 240, 3, 1, 60, 30, true};
    phonesim::FramedStreamSource source(fixtures::encodeH264(clip), {});
    source.setPrelude(phonesim::FramedStreamSource::packet(5, QByteArray(10, 'x')));
    ASSERT_TRUE(source.start());
    auto client =
        MTOperator::create<TLNewPTLClientOperator>(std::make_shared<fixtures::LocalPhone>(source.port()));
    int announcements = 0;
    client->setStartDecodeHandler([&](TLNewPTLClientOperator*) { ++announcements; });
    client->start();
    ASSERT_TRUE(waitUntil([&] { return client->readingStopped() && source.finished(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(client->videoQueue()->size(), 0u);
    EXPECT_EQ(client->state(), MTOperator::Started);
    client->stop();
    source.stop();
}

}  // namespace
