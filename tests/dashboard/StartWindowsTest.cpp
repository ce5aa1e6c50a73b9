// The no-USB window, the start window and the video window on their own (offscreen): the no-USB
// window's first size, its texts' sizes, where its animation goes, what closing it tells the
// application and when its moves are kept; the start window's connected text and its close; the
// video window's letterboxing, an address it cannot open and its close button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "dashboard/NoUSBWindowController.h"
#include "dashboard/StartLaunchWindowController.h"
#include "dashboard/StartWindowsHost.h"
#include "dashboard/VideoWindowController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "screenshare/PTLUtil.h"
#include "support/TestSupport.h"
#include "widgets/AnimationViews.h"

namespace {
inline const bool kWidgetsTestApp = tvtest::wantWidgets();

struct RecordingHost : StartWindowsHost {
    int count = 3;
    std::vector<bool> counted;
    QWidget* recent = nullptr;
    int changeWindowCount(bool up) override {
        counted.push_back(up);
        return up ? ++count : --count;
    }
    void setRecentlyShowedWindowFrame(QWidget* window, const QRectF&) override { recent = window; }
};

class StartWindowsTest : public testing::Test {
protected:
    void SetUp() override { ensureTestApp(); }
    QTemporaryDir dir;
    Settings settings{dir.filePath("s.conf")};
    RecordingHost host;
};

TEST_F(StartWindowsTest, NoUsbWindowTakesEightyPercentOfTheScreenAtSixteenByNine) {
    // Width-bound: 1152 does not exceed 0.8 x 877 x 16/9 (about 1247.3).
    EXPECT_EQ(NoUSBWindowController::defaultContentFrame(QRectF(0, 0, 1440, 877)),
              QRectF(144, 114.5, 1152, 648));
    // Height-bound: a wide screen gives the height's 80 % and its 16:9 width, centred.
    EXPECT_EQ(NoUSBWindowController::defaultContentFrame(QRectF(100, 0, 2560, 900)),
              QRectF(100 + (2560 - 1280) / 2.0, 90, 1280, 720));
}

TEST_F(StartWindowsTest, NoUsbTextsScaleWithTheWindowsShareOfTheScreen) {
    struct Case {
        double share;
        double top, bottom;
    };
    const Case cases[] = {{60, 18, 14}, {100, 18, 15}, {53, 18, 14}, {52, 14, 14}, {50, 14, 12},
                          {44, 12, 12}, {42, 12, 10},  {30, 10, 6},  {28, 6, 6},   {101, 6, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        EXPECT_EQ(NoUSBWindowController::setDynamicFontWeightType(c.share * 10, 1000, 15, 0).pointSizeF(),
                  c.top);
        EXPECT_EQ(NoUSBWindowController::setDynamicFontWeightType(c.share * 10, 1000, 5, 1).pointSizeF(),
                  c.bottom);
    }
}

TEST_F(StartWindowsTest, NoUsbLoadingShowsTheAnimationAboveTheCentreAndStopsIt) {
    EXPECT_EQ(NoUSBWindowController::loadingContainerFrame(QSizeF(800, 450)),
              QRectF((800 - 500) / 2.0, (450 - 281.25) / 2 - 60, 500, 281.25));
    NoUSBWindowController window(settings, &host);
    window.show();
    EXPECT_FALSE(window.connectingView()->isVisible()) << "the loading view is hidden after loading";
    window.startLoading();
    EXPECT_TRUE(window.connectingView()->isVisible());
    EXPECT_FALSE(window.textTop()->isVisible());
    EXPECT_TRUE(window.cyclingImageView()->isCycling());
    EXPECT_FALSE(window.loadingBackGroundView()->pixmap().isNull());
    window.stopLoading();
    EXPECT_TRUE(window.textTop()->isVisible());
    EXPECT_FALSE(window.connectingView()->isVisible());
    EXPECT_FALSE(window.cyclingImageView()->isCycling());
    window.close();
}

TEST_F(StartWindowsTest, NoUsbCloseHidesTheDockViewAndCountsTheWindowDown) {
    std::vector<QVariantMap> notes;
    NotificationObserverSet observers;
    observers.add("dockerIconActionStatus", [&](const Notification& n) { notes.push_back(n.userInfo); });
    for (const bool viaOk : {true, false}) {
        SCOPED_TRACE(viaOk ? "OK button" : "window's close");
        notes.clear();
        host.counted.clear();
        settings.remove("IS_DOCK_VIEW_HIDE");
        NoUSBWindowController window(settings, &host);
        window.showWindow();
        if (viaOk) {
            window.okButtonClicked();
        } else {
            window.close();
        }
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(settings.value("IS_DOCK_VIEW_HIDE").toInt(), 1);
        EXPECT_EQ(host.counted, std::vector<bool>{false}) << "counted down once";
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].value("usbStatus").toInt(), 1);
        EXPECT_EQ(notes[0].value("actionStatus").toInt(), 0);
        EXPECT_EQ(window.windowMovewCounter(), 0);
    }
}

TEST_F(StartWindowsTest, NoUsbKeepsItsFrameFromTheSecondMoveOn) {
    // Moved by hand: a hidden window's own moves are not counted.
    NoUSBWindowController window(settings, &host);
    const QRectF opened = PTLUtil::sharedInstance().getSavedWindowFrame();
    window.setGeometry(QRect(10, 20, 640, 360));
    window.windowDidMove();  // the window being placed: only counted
    EXPECT_EQ(window.windowMovewCounter(), 1);
    PTLUtil::sharedInstance().saveWindowFrame(opened);
    window.windowDidMove();
    EXPECT_EQ(window.windowMovewCounter(), 2);
    EXPECT_EQ(PTLUtil::sharedInstance().getSavedWindowFrame(), QRectF(window.geometry()));
    window.close();
    EXPECT_EQ(window.windowMovewCounter(), 0);
}

TEST_F(StartWindowsTest, StartWindowShowsTheConnectedPhoneAndClosesItself) {
    StartLaunchWindowController window(&host);
    EXPECT_FALSE(window.connectingView()->isVisibleTo(&window));
    EXPECT_FALSE(window.scanningTextField()->isVisibleTo(&window));
    EXPECT_TRUE(window.doEverythingTextField()->isVisibleTo(&window));
    EXPECT_TRUE(window.firstLaunchImageView()->isVisibleTo(&window));
    window.show();
    window.closeStartLaunchWindowWithNotification({{"MenuBarDeviceNameKey", "Galaxy"}});
    EXPECT_TRUE(window.connectingView()->isVisible());
    EXPECT_FALSE(window.helpAndScanButtonView()->isVisible());
    EXPECT_FALSE(window.doEverythingTextField()->isVisible());
    EXPECT_TRUE(window.cycleConnectingImage()->isCycling());
    EXPECT_EQ(window.connectingViewLabel()->text(), "Connected to Galaxy via USB.");
    EXPECT_EQ(host.recent, &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(tvtest::waitFor([&] { return !window.isVisible(); }));
}

TEST_F(StartWindowsTest, StartWindowBorderAndTitleStripPlaces) {
    const auto edges = StartLaunchDrawView::edges(QSizeF(200, 100));
    EXPECT_EQ(edges[0].rect, QRectF(0, 0, 3, 100));
    EXPECT_TRUE(edges[0].vertical);
    EXPECT_EQ(edges[1].rect, QRectF(0, 100, 200, 3));
    EXPECT_EQ(edges[2].rect, QRectF(199, 0, 3, 100));
    EXPECT_EQ(edges[3].rect, QRectF(0, 0, 200, 3));
    EXPECT_STREQ(edges[1].image, "dash_title_frame_04_top.png");
    EXPECT_EQ(StartLaunchView::titleFrameRect(QSizeF(300, 40)), QRectF(2, -3, 300, 40));
}

TEST_F(StartWindowsTest, VideoIsFittedIntoTheFrame) {
    struct Case {
        QSizeF movie, frame;
        QRectF expected;
    };
    const Case cases[] = {
        {{1920, 1080}, {800, 600}, {0, 75, 800, 450}},        // wider: bands above and below
        {{1080, 1920}, {800, 600}, {231.25, 0, 337.5, 600}},  // taller: bands at the sides
        {{800, 600}, {800, 600}, {0, 0, 800, 600}},
        {{0, 0}, {640, 360}, {0, 0, 640, 360}},  // no size reported: the frame's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.movie.width() << "x" << c.movie.height());
        EXPECT_EQ(VideoWindowController::convertRect(c.movie, c.frame), c.expected);
    }
}

TEST_F(StartWindowsTest, VideoThatCannotBeOpenedLeavesTheWindowHidden) {
    VideoWindowController window;
    QStringList errors;
    QObject::connect(&window, &VideoWindowController::openFailed, [&](const QString& e) { errors << e; });
    window.setFrame(QRectF(50, 60, 320, 180));
    for (const QString& url : {QString(), QUrl::fromLocalFile(dir.filePath("missing.mp4")).toString()}) {
        SCOPED_TRACE(url.toStdString());
        window.setUrl(url);
        window.showWindow();
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(window.overlayWindow()->isVisible());
    }
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(window.movie(), nullptr) << "nothing was opened";
}

TEST_F(StartWindowsTest, VideoCloseButtonHidesTheWindowAndTellsTheDelegate) {
    struct Delegate : VideoWindowControllerDelegate {
        int hidden = 0;
        void hideVideoWindow() override { ++hidden; }
    } delegate;
    VideoWindowController window;
    window.setDelegate(&delegate);
    window.show();
    window.overlayWindow()->show();
    window.clickedCloseButton();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.overlayWindow()->isVisible());
    EXPECT_EQ(delegate.hidden, 1);
    EXPECT_EQ(window.overlayWindow()->windowOpacity(), 0.8);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
}

}  // namespace
