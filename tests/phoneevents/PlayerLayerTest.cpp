// The player layer against the simulated phone's track over HTTP with the silent output:
// length, position moving on, seek, pause and resume, the end reaching the delegate on the main
// thread, the download kept in a file of its own in the runtime folder, the download percentage
// and the bit rate; the layer's edge cases without a stream; and the music panel's player (Qt's,
// in the media module) loading the same track.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "phoneevents/MediaMusicPlayer.h"
#include "phoneevents/TLBassPlayer.h"
#include "phonesim/phone/PhoneMusic.h"
#include "support/TestSupport.h"

namespace {

using phonesim::phone::PhoneMusicServer;

struct EndRecorder : TLBassPlayerDelegate {
    int ends = 0;
    bool onMainThread = true;
    void playerDidFinishPlaying(TLBassPlayer*) override {
        ++ends;
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
};

class PlayerLayerTest : public ::testing::Test {
protected:
    QCoreApplication* app = ensureTestApp();
    QTemporaryDir runtime;
    // The phone answers on a thread of its own: opening an address waits for the answer.
    QThread phoneThread;
    std::unique_ptr<PhoneMusicServer> phone;
    std::unique_ptr<TLBassPlayer> player;
    EndRecorder ends;

    void SetUp() override {
        // The download file goes to the user's runtime folder: this test's own.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        phone = std::make_unique<PhoneMusicServer>(phonesim::phone::defaultTrackFile());
        phone->moveToThread(&phoneThread);
        phoneThread.start();
        bool listening = false;
        QMetaObject::invokeMethod(
            phone.get(), [&] { listening = phone->listen(); }, Qt::BlockingQueuedConnection);
        ASSERT_TRUE(listening);
        ASSERT_GT(phone->trackSize(), 0);
        player = TLBassPlayer::create(TLAudio::kNoSoundDevice);
        ASSERT_TRUE(player);
        player->setDelegate(&ends);
    }
    void TearDown() override {
        player.reset();
        if (phone) {
            // The server and its sockets end on their own thread.
            QMetaObject::invokeMethod(
                phone.get(), [this] { phone.reset(); }, Qt::BlockingQueuedConnection);
        }
        phoneThread.quit();
        phoneThread.wait();
    }

    QUrl trackUrl() const {
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1%2").arg(phone->port()).arg(phonesim::phone::kTrackPath));
    }
};

TEST_F(PlayerLayerTest, PlaysThePhonesTrackOverHttpToItsEnd) {
    player->downloadMusic(trackUrl());
    ASSERT_NE(player->hData(), 0u);
    EXPECT_NEAR(player->channelBytesToSeconds(player->getTotalLength()), 3.0, 0.1);
    EXPECT_FLOAT_EQ(player->volume(), 0.5f);

    player->play();
    EXPECT_EQ(player->playState(), TLBassPlayer::Playing);
    ASSERT_TRUE(waitUntil([&] { return player->getPosition() > 0; }));
    player->pause();
    EXPECT_EQ(player->playState(), TLBassPlayer::Paused);
    player->resume();
    EXPECT_EQ(player->playState(), TLBassPlayer::Playing);

    // Seek close to the end; the position is there at once and moves on from it.
    const qint64 target = player->channelSecondsToBytes(2.5f);
    EXPECT_TRUE(player->setPosition(target));
    EXPECT_EQ(player->playState(), TLBassPlayer::PositionSet);
    EXPECT_GE(player->getPosition(), target - 4);
    ASSERT_TRUE(waitUntil([&] { return ends.ends == 1; }));
    EXPECT_TRUE(ends.onMainThread);
    EXPECT_GE(player->getPosition(), target);

    // The whole track came down: the percentage is the right way up, the file is the track's.
    EXPECT_FLOAT_EQ(player->getPercentageOfDownload(), 100.0f);
    EXPECT_EQ(player->getDownloadedBuffer(), phone->trackSize());
    EXPECT_EQ(player->getTotalBuffer(), phone->trackSize());
    EXPECT_NEAR(player->getBitRate(), 128, 8);
    const QString file = player->downloadFilePath();
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(runtime.path()).absoluteFilePath());
    EXPECT_NE(QFileInfo(file).fileName(), QStringLiteral("temp.mp3"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(file).size() == phone->trackSize(); }));
}

TEST_F(PlayerLayerTest, ASecondAddressReplacesTheFirstAndAFileIsPlayedDirectly) {
    player->downloadMusic(trackUrl());
    const quint32 first = player->hData();
    player->play();
    ASSERT_TRUE(waitUntil([&] { return !player->downloadFilePath().isEmpty(); }));
    const QString firstFile = player->downloadFilePath();
    player->downloadMusic(trackUrl());
    EXPECT_NE(player->hData(), first);
    EXPECT_EQ(player->playState(), TLBassPlayer::Stopped);
    EXPECT_EQ(TLAudio::channelGetPosition(first, TLAudio::kPosByte), ~std::uint64_t{0});  // freed
    player->play();
    ASSERT_TRUE(waitUntil([&] { return player->downloadFilePath() != firstFile; }));
    EXPECT_FALSE(QFileInfo::exists(firstFile));  // each download has its own file, the old one goes

    auto local = TLBassPlayer::create(TLAudio::kNoSoundDevice);
    local->downloadMusic(QUrl::fromLocalFile(phone->trackFile()));
    ASSERT_NE(local->hData(), 0u);
    EXPECT_EQ(local->getTotalBuffer(), phone->trackSize());
    EXPECT_FLOAT_EQ(local->getPercentageOfDownload(), 100.0f);
    EXPECT_TRUE(local->downloadFilePath().isEmpty());
}

TEST_F(PlayerLayerTest, SeekTargetsAndSeekWithoutPlayback) {
    player->downloadMusic(trackUrl());
    ASSERT_NE(player->hData(), 0u);
    // Not playing: the channel cannot be paused, so the position is set and playback stays off.
    const struct {
        qint64 asked;
        qint64 at;  // whole frames of four bytes
    } cases[] = {{0, 0}, {1, 0}, {1000, 996}, {176400, 176396}};
    for (const auto& c : cases) {
        EXPECT_TRUE(player->setPosition(c.asked)) << c.asked;
        EXPECT_EQ(player->playState(), TLBassPlayer::PositionSet);
        EXPECT_EQ(player->getPosition(), c.at) << c.asked;
    }
    // Past the end: refused, and while playing the failure is reported in the state.
    player->play();
    EXPECT_FALSE(player->setPosition(player->getTotalLength() + 10'000));
    EXPECT_EQ(player->playState(), TLBassPlayer::PositionFailed);
}

TEST(PlayerLayerEdgeTest, WithoutAStreamCallsFailQuietly) {
    ensureTestApp();
    auto player = TLBassPlayer::create(TLAudio::kNoSoundDevice);
    ASSERT_TRUE(player);
    player->stop();
    EXPECT_EQ(player->playState(), TLBassPlayer::Stopped);
    EXPECT_EQ(player->channelBytesToSeconds(44100 * 4), 0.0f);
    EXPECT_EQ(player->channelSecondsToBytes(1.0f), 0u);
    EXPECT_EQ(player->getTotalBuffer(), 0);
    EXPECT_EQ(player->getPercentageOfDownload(), 0.0f);
    EXPECT_EQ(player->getBitRate(), 0);
    EXPECT_EQ(player->getTotalLength(), -1);
    player->play();
    EXPECT_EQ(player->playState(), TLBassPlayer::Stopped);
    EXPECT_EQ(TLAudio::errorGetCode(), TLAudio::kErrorHandle);
}

TEST_F(PlayerLayerTest, AnAddressThePhoneDoesNotServeLeavesNoStream) {
    QUrl missing = trackUrl();
    missing.setPath(QStringLiteral("/music/none.mp3"));
    player->downloadMusic(missing);
    EXPECT_EQ(player->hData(), 0u);
    player->play();
    EXPECT_EQ(TLAudio::errorGetCode(), TLAudio::kErrorHandle);
}

TEST(PlayerLayerSumsTest, PercentageAndBitRate) {
    const struct {
        double downloaded, total;
        float percent;
    } downloads[] = {{50, 200, 25.0f}, {200, 200, 100.0f}, {0, 200, 0.0f}, {10, 0, 0.0f}};
    for (const auto& d : downloads) {
        EXPECT_FLOAT_EQ(TLBassPlayer::percentageOf(d.downloaded, d.total), d.percent)
            << d.downloaded << "/" << d.total;
    }
    const struct {
        double bytes, seconds;
        int kbps;
    } rates[] = {{1'000'000, 62.5, 128}, {1'000'000, 0, 0}, {15'999, 1.0, 128}, {15'937, 1.0, 127}};
    for (const auto& r : rates) {
        EXPECT_EQ(TLBassPlayer::bitRateOf(r.bytes, r.seconds), r.kbps) << r.bytes << "/" << r.seconds;
    }
}

TEST_F(PlayerLayerTest, MediaModulesPlayerLoadsThePhonesTrack) {
    // Debian's Qt picks its GStreamer backend first, which crashes without a sound server; the
    // FFmpeg backend plays to no device. Chosen before the process's first media object.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    MediaMusicPlayer qtPlayer;
    // What the panel asks before it loads a track is answered without making the player.
    qtPlayer.setVolume(0.25f);
    qtPlayer.pause();
    qtPlayer.removeCurrentItem();
    EXPECT_FALSE(qtPlayer.hasCurrentItem());
    EXPECT_FALSE(qtPlayer.isMade());
    std::optional<MusicAssetLoad> load;
    qtPlayer.loadAsset(trackUrl(), [&](const MusicAssetLoad& l) { load = l; });
    ASSERT_TRUE(qtPlayer.isMade());
    EXPECT_FLOAT_EQ(qtPlayer.volume(), 0.25f) << "the volume set before is handed to the made player";
    ASSERT_TRUE(waitUntil([&] { return load.has_value(); }));
    EXPECT_FALSE(load->failedKey.has_value())
        << qPrintable(load->failedKey ? load->failedKey->description : "");
    EXPECT_TRUE(load->playable);
    qtPlayer.setCurrentItem(trackUrl());
    EXPECT_TRUE(qtPlayer.hasCurrentItem());
    qtPlayer.removeCurrentItem();
    EXPECT_FALSE(qtPlayer.hasCurrentItem());
}

}  // namespace
