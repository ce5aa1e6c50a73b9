// A program that cannot find the media module (this test is built without the run path that
// leads to it) still runs: a stream's decode thread ends as a failed set-up, its sound output
// does not start, the audio layer refuses its calls as unavailable, the music panel's player
// answers a load with the error, the upload's HTTP server does not listen and says why, and the
// log says why, once.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>

#include "foundation/MediaModule.h"
#include "foundation/VynDeskLogger.h"
#include "phoneevents/MediaMusicPlayer.h"
#include "phoneevents/TLAudioLayer.h"
#include "stream/audio/StreamAudioOutput.h"
#include "stream/decode/StreamDecoder.h"
#include "support/TestSupport.h"
#include "transfer/IDCHTTPServer.h"

namespace {

// Ends the stream at once; cancel() has nothing to wake.
class EmptySource : public StreamByteSource {
public:
    int read(uint8_t*, int) override { return 0; }
    void cancel() override {}
};

class EndRecorder : public StreamDecoder::Delegate {
public:
    void decoderDidEnd(StreamDecoder::End end) override { ended_ = int(end); }
    std::atomic<int> ended_{-1};
};

QByteArray logText() {
    QFile log(VynDeskLogger::logFilePath());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// One test, so one process: the module is looked for once per process, and the log line says so.
TEST(MediaModuleMissing, StreamsEndAsAFailedSetUpAndTheAudioLayerIsUnavailable) {
    // A log folder of this test's own: the tests share one, and a run starting in the same second
    // would begin the same file anew. Set before anything logs (the log's path is made once).
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    for (const auto kind : {StreamDecoder::Kind::FramedH264, StreamDecoder::Kind::TransportStream}) {
        EndRecorder delegate;
        StreamDecoder::Options options;
        options.kind = kind;
        StreamDecoder decoder(std::make_unique<EmptySource>(), options, &delegate);
        decoder.start();
        ASSERT_TRUE(tvtest::waitFor([&] { return decoder.hasEnded(); })) << int(kind);
        decoder.stop();
        EXPECT_EQ(delegate.ended_, int(StreamDecoder::End::Failed)) << int(kind);
        EXPECT_EQ(decoder.picturesDecoded(), 0) << int(kind);
    }

    // The audio layer, asked next in the same process, does not try again.
    EXPECT_FALSE(TLAudio::init(TLAudio::kNoSoundDevice, TLAudio::kOutputRate));
    EXPECT_EQ(TLAudio::errorGetCode(), TLAudio::kErrorNotAvailable);
    EXPECT_EQ(TLAudio::streamCreateFile(QStringLiteral("/nonexistent.mp3"), 0, 0, TLAudio::kStreamFlags), 0u);
    EXPECT_EQ(TLAudio::errorGetCode(), TLAudio::kErrorNotAvailable);
    EXPECT_EQ(TLAudio::channelGetLength(1, TLAudio::kPosByte), ~std::uint64_t{0});
    TLAudio::shutdown();  // nothing was opened, nothing to close

    StreamAudioOutput output(std::make_shared<AudioByteFifo>());
    EXPECT_EQ(output.start(48000, 2), -1);
    EXPECT_FALSE(output.running());
    output.stop();

    MediaMusicPlayer player;
    std::optional<MusicAssetLoad> load;
    player.loadAsset(QUrl(QStringLiteral("http://127.0.0.1:1/track.mp3")),
                     [&](const MusicAssetLoad& l) { load = l; });
    ASSERT_TRUE(load.has_value()) << "answered at once";
    EXPECT_TRUE(load->failedKey.has_value());
    EXPECT_FALSE(load->playable);
    player.setCurrentItem(QUrl(QStringLiteral("http://127.0.0.1:1/track.mp3")));
    player.play();
    EXPECT_FALSE(player.hasCurrentItem());
    EXPECT_FALSE(player.isPlaying());

    IDCHTTPServer server;
    QString why;
    EXPECT_FALSE(server.start(QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1"), &why));
    EXPECT_FALSE(server.isRunning());
    EXPECT_FALSE(why.isEmpty());

    EXPECT_FALSE(MediaModule::module().isLoaded());
    EXPECT_FALSE(MediaModule::module().loadError().isEmpty());
    const QByteArray log = logText();
    EXPECT_EQ(log.count("media module libtv_media.so cannot be loaded"), 1) << log.constData();
}

}  // namespace
