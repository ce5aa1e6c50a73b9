// The call state: call support by the phone's call-forward version and by presentation mode,
// what a stop keeps, the call audio entry that has no engine, and the call-state road from the
// phone's report to the music panel (playback state 8) and the dashboard's expanded views.
#include <gtest/gtest.h>

#include "FakeMusicPlayer.h"
#include "PhoneEventsTestSupport.h"
#include "phoneevents/CallForwardingManager.h"
#include "phoneevents/CallStateRoad.h"
#include "phoneevents/LoomWirePlayMusicView.h"
#include "phoneevents/RemoteCallController.h"

namespace {

struct VersionCase {
    std::optional<QString> version;
    bool support;
};

class CallVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CallVersionTest, OnlyVersionFortyLetsTheDesktopHandleCalls) {
    RemoteCallController calls;
    calls.setIsSupportCall(!GetParam().support);
    calls.setCallVersion(GetParam().version);
    EXPECT_EQ(calls.isSupportCall(), GetParam().support);
    EXPECT_EQ(calls.callVersion(), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Versions, CallVersionTest,
                         ::testing::Values(VersionCase{QStringLiteral("40"), true},
                                           VersionCase{QStringLiteral("4"), false},
                                           VersionCase{QStringLiteral("41"), false},
                                           VersionCase{QStringLiteral("40 "), false},
                                           VersionCase{QString(), false}, VersionCase{std::nullopt, false}));

// Presentation mode switched on and off over a phone's version, then a later version report.
struct PresentationCase {
    const char* name;
    std::optional<QString> version;
    QList<bool> switches;  // presentation mode on/off, in order
    bool supportAfterSwitches;
    std::optional<QString> laterVersion;
    bool supportAfterLater;
};

class PresentationModeTest : public ::testing::TestWithParam<PresentationCase> {};

TEST_P(PresentationModeTest, SupportFollowsTheModeButNeverExceedsTheVersion) {
    const auto& c = GetParam();
    RemoteCallController calls;
    calls.setCallVersion(c.version);
    for (bool on : c.switches) {
        calls.setSupportCallWithPresentationMode(on);
        EXPECT_EQ(calls.isPresentationMode(), on);
    }
    EXPECT_EQ(calls.isSupportCall(), c.supportAfterSwitches) << c.name;
    calls.setCallVersion(c.laterVersion);
    EXPECT_EQ(calls.isSupportCall(), c.supportAfterLater) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PresentationModeTest,
    ::testing::Values(
        PresentationCase{"on drops support of a capable phone",
                         QStringLiteral("40"),
                         {true},
                         false,
                         QStringLiteral("40"),
                         true},
        PresentationCase{"off gives it back to a capable phone",
                         QStringLiteral("40"),
                         {true, false},
                         true,
                         QStringLiteral("41"),
                         false},
        // Mended: leaving presentation mode grants nothing to a phone that never offered calls.
        PresentationCase{"off leaves an incapable phone without",
                         QStringLiteral("41"),
                         {false},
                         false,
                         QStringLiteral("40"),
                         true},
        PresentationCase{
            "on then off without any version", std::nullopt, {true, false}, false, std::nullopt, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(RemoteCallControllerTest, StopClearsTheCallButKeepsThePhonesVersionAndSupport) {
    RemoteCallController calls;
    calls.setCallVersion(QStringLiteral("40"));
    calls.setCallChannel(7);
    calls.setIsIncomingCall(true);
    calls.setIsStartAE(true);
    calls.setIsNotOutGoingCall(true);
    calls.setIsPTLSourceWorking(true);
    calls.callInfo().incomingCallerName = QStringLiteral("Ann");
    calls.didStop();
    EXPECT_EQ(calls.callChannel(), 0);
    EXPECT_FALSE(calls.isIncomingCall());
    EXPECT_FALSE(calls.isStartAE());
    EXPECT_FALSE(calls.isNotOutGoingCall());
    EXPECT_FALSE(calls.isPTLSourceWorking());
    EXPECT_EQ(calls.callVersion(), QStringLiteral("40"));
    EXPECT_TRUE(calls.isSupportCall());
    EXPECT_EQ(calls.callInfo().incomingCallerName, QStringLiteral("Ann"));
    EXPECT_EQ(&RemoteCallController::sharedInstance(), &RemoteCallController::sharedInstance());
}

TEST(CallForwardingManagerTest, StartingCallAudioFailsWithoutAnEngineAndLeavesNoError) {
    auto& manager = CallForwardingManager::sharedInstance();
    EXPECT_EQ(manager.StartAudioEngineWithCodecSinkIPRemoteIP(0, "127.0.0.1", "127.0.0.1"), -1);
    EXPECT_EQ(manager.StartAudioEngineWithCodecSinkIPRemoteIP(3, "", "10.0.0.2"), -1);
    EXPECT_EQ(manager.getLastError(), 0);
    EXPECT_EQ(&manager, &CallForwardingManager::sharedInstance());
}

// ---- the road: the phone's "CallState" to the music panel and the dashboard ----

struct RoadCase {
    const char* name;
    bool playingBefore;
    QStringList states;
    QList<int> panelStates;     // after each report
    QList<int> expandedStates;  // every call to the dashboard
    int plays;                  // the player told to play after the start
    int pauses;
};

class CallStateRoadTest : public ::testing::TestWithParam<RoadCase> {};

TEST_P(CallStateRoadTest, ReportsReachThePanelAsStateEight) {
    const auto& c = GetParam();
    ensureTestApp();
    ScratchSettings settings;
    FakeMusicPlayer player;
    RecordingMusicHost host;
    LoomWirePlayMusicView panel(player, *settings.settings, &host);
    if (c.playingBefore) {
        startPlaying(panel, player);
    }
    const int playsBefore = player.plays;
    const int pausesBefore = player.pauses;

    QList<int> expanded;
    QList<bool> srcFlags;
    CallStateRoad road;
    road.setPlayMusicView = [&](const QVariant& value, const QString& name, bool src) {
        srcFlags << src;
        if (name == QLatin1String("MusicPlaybackState")) {
            panel.setMusicState(value.toInt());
        }
    };
    road.setExpandableViewState = [&](int state) { expanded << state; };
    for (int i = 0; i < c.states.size(); ++i) {
        road.updateLoomWireStateWithCallState(c.states[i], true);
        EXPECT_EQ(panel.musicState(), c.panelStates[i]) << c.name << " after " << qPrintable(c.states[i]);
    }
    EXPECT_EQ(expanded, c.expandedStates) << c.name;
    EXPECT_EQ(player.plays - playsBefore, c.plays) << c.name;
    EXPECT_EQ(player.pauses - pausesBefore, c.pauses) << c.name;
    for (bool src : srcFlags) {
        EXPECT_TRUE(src);
    }
    // Play/pause is refused while the call holds the panel.
    if (panel.musicState() == LoomWirePlayMusicView::PausedForCall) {
        panel.didClickPlayPauseBtn();
        EXPECT_EQ(panel.musicState(), LoomWirePlayMusicView::PausedForCall);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, CallStateRoadTest,
    ::testing::Values(
        RoadCase{"ringing pauses, idle resumes", true, {"Ringing", "Idle"}, {8, 3}, {1, 0}, 1, 1},
        RoadCase{"two reports in a row", true, {"Idle", "Idle"}, {8, 3}, {0, 0}, 1, 1},
        RoadCase{"ringing only", true, {"Ringing"}, {8}, {1}, 0, 1},
        RoadCase{"offhook goes nowhere", true, {"Offhook", "Dialing"}, {3, 3}, {}, 0, 0},
        RoadCase{"nothing playing stays", false, {"Ringing", "Idle"}, {-1, -1}, {1, 0}, 0, 0}),
    [](const auto& info) { return "Road" + std::to_string(info.index); });

TEST(CallStateRoadPausedTest, AReportWhilePausedChangesNothing) {
    ensureTestApp();
    ScratchSettings settings;
    FakeMusicPlayer player;
    LoomWirePlayMusicView panel(player, *settings.settings, nullptr);
    startPlaying(panel, player);
    panel.didClickPlayPauseBtn();
    ASSERT_EQ(panel.musicState(), LoomWirePlayMusicView::Paused);
    CallStateRoad road;
    road.setPlayMusicView = [&](const QVariant& v, const QString&, bool) { panel.setMusicState(v.toInt()); };
    road.updateLoomWireStateWithCallState(QStringLiteral("Ringing"), false);
    EXPECT_EQ(panel.musicState(), LoomWirePlayMusicView::Paused);
    EXPECT_EQ(panel.playPauseImage(), 13);
}

}  // namespace
