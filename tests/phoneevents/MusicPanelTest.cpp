// The music panel against a fake player: the phone's session showing and hiding it, the phone's
// playback states and the call state 8, play/pause with and without an item, positions to whole
// seconds, a track that cannot be played, the error popup's texts, closing, previous/next and
// the end of an item, volume kept across loads, the stream address, and opening the phone's
// music app.
#include <gtest/gtest.h>

#include <vector>

#include "FakeMusicPlayer.h"
#include "PhoneEventsTestSupport.h"
#include "support/ForwardGate.h"
#include "widgets/MTButton.h"
#include "widgets/MTTabelView.h"

namespace {

class MusicPanelTest : public ::testing::Test {
protected:
    QCoreApplication* app = ensureTestApp();
    ScratchSettings settings;
    FakeMusicPlayer player;
    RecordingMusicHost host;
    RecordingMusicDelegate delegate;
    std::unique_ptr<LoomWirePlayMusicView> panel = make();

    std::unique_ptr<LoomWirePlayMusicView> make() {
        auto p = std::make_unique<LoomWirePlayMusicView>(player, *settings.settings, &host);
        p->setDelegate(&delegate);
        return p;
    }
    void SetUp() override { TLNotification::setConnectionType(QStringLiteral("192.168.49.1")); }
    void TearDown() override { TLNotification::setConnectionType(QString()); }
};

// One step on the panel: what is done, then the panel state, the button image and the player's
// play/pause counts expected after it.
struct Step {
    enum Kind { PlayPause, PhoneState, Close, Next, End, Load } kind;
    int value = 0;
    int state;
    int image;
    int plays;
    int pauses;
};

struct MachineCase {
    const char* name;
    QList<Step> steps;
};

class MusicStateMachineTest : public MusicPanelTest, public ::testing::WithParamInterface<MachineCase> {};

TEST_P(MusicStateMachineTest, StepsMoveThePanelAsTheTableSays) {
    panel->setupWithData(phoneTrack());
    player.finishLoad({std::nullopt, true, false});
    int i = 0;
    for (const Step& s : GetParam().steps) {
        switch (s.kind) {
            case Step::PlayPause:
                panel->didClickPlayPauseBtn();
                break;
            case Step::PhoneState:
                panel->setMusicState(s.value);
                break;
            case Step::Close:
                panel->didClickCloseBtn();
                break;
            case Step::Next:
                panel->didClickNextBtn();
                break;
            case Step::End:
                player.endItem();
                break;
            case Step::Load:
                panel->setupWithData(phoneTrack());
                player.finishLoad({std::nullopt, true, false});
                break;
        }
        EXPECT_EQ(panel->musicState(), s.state) << GetParam().name << " step " << i;
        EXPECT_EQ(panel->playPauseImage(), s.image) << GetParam().name << " step " << i;
        EXPECT_EQ(player.plays, s.plays) << GetParam().name << " step " << i;
        EXPECT_EQ(player.pauses, s.pauses) << GetParam().name << " step " << i;
        ++i;
    }
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Machine, MusicStateMachineTest,
    ::testing::Values(
        MachineCase{"play then pause", {{S::PlayPause, 0, 3, 14, 1, 0}, {S::PlayPause, 0, 2, 13, 1, 1}}},
        MachineCase{"phone plays on while the desktop plays",
                    {{S::PlayPause, 0, 3, 14, 1, 0},
                     {S::PhoneState, 1, 3, 14, 2, 0},
                     {S::PhoneState, 2, 3, 14, 3, 0}}},
        MachineCase{"phone pauses the desktop",
                    {{S::PlayPause, 0, 3, 14, 1, 0}, {S::PhoneState, 3, 2, 13, 1, 1}}},
        MachineCase{"phone states before playing do nothing",
                    {{S::PhoneState, 1, -1, 13, 0, 0},
                     {S::PhoneState, 3, -1, 13, 0, 0},
                     {S::PhoneState, 7, -1, 13, 0, 0}}},
        MachineCase{"call pauses and resumes; play/pause refused between",
                    {{S::PlayPause, 0, 3, 14, 1, 0},
                     {S::PhoneState, 8, 8, 13, 1, 1},
                     {S::PlayPause, 0, 8, 13, 1, 1},
                     {S::PhoneState, 8, 3, 14, 2, 1}}},
        MachineCase{
            "closing, then play starts the loaded item again",
            {{S::PlayPause, 0, 3, 14, 1, 0}, {S::Close, 0, 1, 13, 1, 1}, {S::PlayPause, 0, 3, 14, 2, 1}}},
        // Mended: an item gone means stopped; the phone's next track then plays on.
        MachineCase{"end of item stops until the next track, which plays on",
                    {{S::PlayPause, 0, 3, 14, 1, 0},
                     {S::End, 0, 2, 13, 1, 1},
                     {S::PlayPause, 0, 2, 13, 1, 1},
                     {S::Load, 0, 3, 14, 2, 1}}},
        MachineCase{"next while paused leaves it paused on the next track",
                    {{S::Next, 0, -1, 13, 0, 1},
                     {S::PlayPause, 0, -1, 13, 0, 1},
                     {S::Load, 0, -1, 13, 0, 1},
                     {S::PlayPause, 0, 3, 14, 1, 1}}}),
    [](const auto& info) { return "Machine" + std::to_string(info.index); });

TEST_F(MusicPanelTest, ControlWordsGoToTheDelegate) {
    panel->setupWithData(phoneTrack());
    player.finishLoad({std::nullopt, true, false});
    panel->didClickPlayPauseBtn();
    panel->didClickNextBtn();
    panel->didClickPrevBtn();
    panel->didClickCloseBtn();
    EXPECT_EQ(delegate.words, (QStringList{"music_pause", "music_next", "music_prev", "music_stop"}));
    EXPECT_EQ(player.removals, 2);
    EXPECT_EQ(host.removed, 1);
    EXPECT_FALSE(settings.settings->boolForKey("OPENED_MUSIC"));
    EXPECT_TRUE(settings.settings->hasUserValue("OPENED_MUSIC"));
}

TEST_F(MusicPanelTest, SessionShowsAndHidesThePanel) {
    panel->setMusicSession(1);
    panel->setMusicSession(3);
    panel->setMusicSession(2);
    EXPECT_EQ(host.setups, (QList<bool>{true, false}));
    EXPECT_EQ(panel->musicSession(), 2);
    panel->setMusicSession(1);
    host.setups.clear();
    panel->setupWithData(phoneTrack());  // a track while the session plays shows the panel
    EXPECT_EQ(host.setups, QList<bool>{true});
}

TEST_F(MusicPanelTest, PositionsSeekToWholeSeconds) {
    for (double s : {61.999, 0.5, 3.0}) {
        panel->setCurrentTime(s);
    }
    EXPECT_EQ(player.seeks, (QList<qint64>{61, 0, 3}));
}

TEST_F(MusicPanelTest, TrackFieldsComeFromTheDataAndTheAddressIsThePhones) {
    panel->setupWithData(phoneTrack());
    EXPECT_EQ(panel->trackTitle()->text(), QStringLiteral("Tone"));
    EXPECT_EQ(panel->artist()->text(), QStringLiteral("Phonesim"));
    EXPECT_EQ(panel->albumImageName(), QStringLiteral("music_album_image_default"));
    ASSERT_EQ(player.loads.size(), 1);
    EXPECT_EQ(player.loads[0], QUrl("http://192.168.49.1:6007/music/track.mp3"));
}

TEST(MusicStreamAddressTest, SplitsTypeAddressAndSize) {
    const auto parts = LoomWirePlayMusicView::valueForStreaming("mp3http://10.0.0.5:6007/a/b.mp3&size=123");
    EXPECT_EQ(parts.value("MUSIC_FORMAT_TYPE").toString(), QStringLiteral("mp3"));
    EXPECT_EQ(parts.value("MUSIC_URL").toString(), QStringLiteral("http://10.0.0.5:6007/a/b.mp3"));
    EXPECT_EQ(parts.value("MUSIC_SIZE").toString(), QStringLiteral("123"));
    EXPECT_TRUE(LoomWirePlayMusicView::valueForStreaming("mp3ftp://x&size=1").isEmpty());
    EXPECT_TRUE(LoomWirePlayMusicView::valueForStreaming("mp3http://x/y.mp3").isEmpty());
}

// ---- failures ----

TEST_F(MusicPanelTest, EmptyAddressShowsNoAudioOnceThenFailuresShowTheCodecText) {
    QVariantMap none = phoneTrack();
    none["MusicCurUri"] = QString();
    panel->setupWithData(none);
    EXPECT_TRUE(player.loads.isEmpty());
    // A failed key afterwards, while playing: its own text, not the earlier one (mended).
    panel->setupWithData(phoneTrack());
    player.finishLoad({std::nullopt, true, false});
    panel->didClickPlayPauseBtn();
    panel->setupWithData(phoneTrack());
    player.finishLoad({Error{"test", 1, "failed"}, false, false});
    EXPECT_EQ(host.popups, (QList<int>{1, 0}));
    EXPECT_EQ(panel->musicState(), LoomWirePlayMusicView::Paused);
    EXPECT_FALSE(player.hasCurrentItem());
}

TEST_F(MusicPanelTest, FailedKeyWhileNotPlayingShowsOnThePressOfPlay) {
    panel->setupWithData(phoneTrack());
    player.finishLoad({Error{"test", 1, "failed"}, false, false});
    EXPECT_TRUE(host.popups.isEmpty());
    panel->didClickPlayPauseBtn();
    panel->didClickPlayPauseBtn();
    EXPECT_EQ(host.popups, (QList<int>{0, 0}));  // every press shows it
    EXPECT_EQ(panel->musicState(), LoomWirePlayMusicView::NothingPlayed);
    EXPECT_EQ(player.plays, 0);
}

TEST_F(MusicPanelTest, UnplayableOrProtectedWhilePlayingStopsWithAnError) {
    for (const MusicAssetLoad& load :
         {MusicAssetLoad{std::nullopt, false, false}, MusicAssetLoad{std::nullopt, true, true}}) {
        host.popups.clear();
        panel->setupWithData(phoneTrack());
        player.finishLoad({std::nullopt, true, false});
        panel->didClickPlayPauseBtn();
        ASSERT_EQ(panel->musicState(), LoomWirePlayMusicView::Playing);
        panel->setupWithData(phoneTrack());
        player.finishLoad(load);
        EXPECT_EQ(panel->musicState(), LoomWirePlayMusicView::Paused);
        EXPECT_EQ(host.popups, QList<int>{0});
    }
}

TEST_F(MusicPanelTest, ALoadOfAnOlderTrackIsDropped) {
    panel->setupWithData(phoneTrack());
    auto first = std::move(player.pending);
    panel->setupWithData(phoneTrack("192.168.49.1"));
    player.finishLoad({std::nullopt, true, false});
    first(MusicAssetLoad{Error{"test", 1, "late"}, false, false});
    EXPECT_FALSE(panel->hasKeptError());
    EXPECT_TRUE(player.hasCurrentItem());
}

TEST_F(MusicPanelTest, AddressesOffThePhoneAreNeverFetched) {
    panel->setupWithData(phoneTrack("203.0.113.9", "http://203.0.113.9/art.png"));
    EXPECT_TRUE(player.loads.isEmpty());
    EXPECT_TRUE(panel->hasKeptError());
    EXPECT_EQ(NotiSharedOperationQueue::shared().pending(), 0);
    panel->didClickPlayPauseBtn();
    EXPECT_EQ(host.popups, QList<int>{0});
}

// Over USB the track's port is reached through a forward that the daemon may take seconds to
// open: the panel asks for it away from the main thread and loads the forward's address.
TEST_F(MusicPanelTest, OverUsbTheTrackIsLoadedThroughItsForwardAskedForWhileTheLoopTurns) {
    tvtest::ForwardGate gate;
    gate.setOpen(false);
    TLNotification::setConnectionType(QStringLiteral("127.0.0.1"));
    TLNotification::setPortForward([&gate](int port) {
        gate.pass();
        return ServiceInfo{"127.0.0.1", port == 6007 ? 41007 : 0};
    });
    panel->setupWithData(phoneTrack(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(gate.heldWhileTheLoopTurns());
    EXPECT_TRUE(player.loads.isEmpty());
    gate.setOpen(true);
    EXPECT_TRUE(waitFor([&] { return !player.loads.isEmpty(); }));
    TLNotification::setPortForward({});
    EXPECT_EQ(player.loads.value(0), QUrl("http://127.0.0.1:41007/music/track.mp3"));
}

// ---- volume ----

TEST_F(MusicPanelTest, VolumeIsWrittenAndRestoredOnTheNextLoad) {
    panel->setVolumeLevel(0.25f);
    EXPECT_FLOAT_EQ(player.volume(), 0.25f);
    EXPECT_DOUBLE_EQ(settings.settings->value("VOLUME_LEVEL").toDouble(), 0.25);
    player.setVolume(1.0f);
    panel.reset();
    panel = make();
    EXPECT_FLOAT_EQ(player.volume(), 0.25f);
    EXPECT_EQ(panel->volumeSlider()->value(), 25);
}

TEST_F(MusicPanelTest, VolumePopupOpensOnTheFirstClickAndClosesOnTheSecond) {
    panel->show();
    panel->showVolumeControlView();
    EXPECT_TRUE(panel->isVolumePopupOpen());
    panel->showVolumeControlView();
    EXPECT_FALSE(panel->isVolumePopupOpen());
    panel->showVolumeControlView();
    EXPECT_TRUE(panel->isVolumePopupOpen());
    panel->didClickCloseBtn();  // closing the panel closes it too
    EXPECT_FALSE(panel->isVolumePopupOpen());
}

// ---- the phone's music app ----

TEST_F(MusicPanelTest, OpeningTheMusicAppAsksForScreenSharingThenLaunchesTheApp) {
    panel->setAppMusic({{"PACKAGENAME", "com.tvn.android.app.music"}});
    EXPECT_EQ(panel->musicAppInfo().value("REPLYTEXT").toString(), QStringLiteral("launchMusicPlayer"));
    const struct {
        int mode, ptl;
        QList<int> requests;
    } cases[] = {{3, 0, {1}}, {2, 0, {2}}, {1, 3, {1}}, {1, 0, {}}};
    for (const auto& c : cases) {
        host.mode = c.mode;
        host.ptlState = c.ptl;
        host.modeRequests.clear();
        host.launches.clear();
        panel->openMusic();
        // As vectors: Qt's comparison of two empty lists hands memcmp a null pointer.
        EXPECT_EQ(std::vector<int>(host.modeRequests.begin(), host.modeRequests.end()),
                  std::vector<int>(c.requests.begin(), c.requests.end()))
            << c.mode << "/" << c.ptl;
        ASSERT_EQ(host.launches.size(), 1);
        EXPECT_EQ(host.launches[0].value("IDENTIFIER").toString(),
                  QStringLiteral("com.tvn.android.app.music.common.activity.PlayerActivity"));
    }
}

TEST_F(MusicPanelTest, ActionAreasAreTheArtTitleAndArtist) {
    EXPECT_EQ(panel->actionAreaWithPoint(panel->albumImage()->geometry().center()), 0);
    EXPECT_EQ(panel->actionAreaWithPoint(panel->trackTitle()->geometry().center()), 1);
    EXPECT_EQ(panel->actionAreaWithPoint(panel->artist()->geometry().center()), 2);
    EXPECT_EQ(panel->actionAreaWithPoint(panel->playPauseButton()->geometry().center()), -1);
}

}  // namespace
