// Window, screen and colour utilities with the numbers of their rules.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>

#include "WidgetsTestSupport.h"
#include "widgets/DefineRGBColor.h"
#include "widgets/MTButton.h"
#include "widgets/ViewUtil.h"

namespace {

TEST(GeometryTest, TolerantEdgeMoves) {
    const QRectF a(0, 0, 100, 100);
    EXPECT_TRUE(NSRectIsTopFrameApproximatelyMoved(a, QRectF(5, 20, 100, 80)));
    EXPECT_FALSE(NSRectIsTopFrameApproximatelyMoved(a, a));
    EXPECT_TRUE(NSRectIsTopFrameMoved(a, QRectF(0, 20, 100, 80)));
    EXPECT_FALSE(NSRectIsTopFrameMoved(a, QRectF(5, 20, 100, 80)));  // exact: the left edge moved too
    EXPECT_TRUE(NSRectIsBottomRightFrameApproximatelyMoved(a, QRectF(0, 0, 130, 140)));
    EXPECT_TRUE(NSRectIsApproximatelyEqual(a, QRectF(9, 9, 100, 100)));
    EXPECT_FALSE(NSRectIsApproximatelyEqual(a, QRectF(10, 0, 100, 100)));
}

TEST(GeometryTest, RatiosGuardEmptyRectangles) {
    EXPECT_DOUBLE_EQ(NSXRatioInRect(QPointF(50, 0), QRectF(0, 0, 200, 10)), 0.25);
    EXPECT_DOUBLE_EQ(NSXRatioInRect(QPointF(50, 0), QRectF(0, 0, 0, 10)), 0.0);
    EXPECT_DOUBLE_EQ(NSYRatioInRect(QPointF(0, 5), QRectF(0, 0, 10, 0)), 0.0);
}

TEST(GeometryTest, FlipAndFloor) {
    ensureApp();
    EXPECT_EQ(Flip::point(QPointF(10, 30), 100), QPointF(10, 70));
    EXPECT_EQ(floorRect(QRectF(1.7, -0.5, 10.99, 3.2)), QRectF(1, -1, 10, 3));
    const double h = QGuiApplication::primaryScreen()->geometry().height();
    EXPECT_EQ(screenRectFromGlobalRect(QRectF(10, 20, 30, 40)), QRectF(10, h - 60, 30, 40));
}

TEST(GeometryTest, CentringFrames) {
    EXPECT_EQ(ScreenConversion::originToCenterFrame(QPointF(100, 100), QSizeF(40, 20)),
              QRectF(80, 90, 40, 20));
}

TEST(GeometryTest, ScaledValueAndDynamicFont) {
    EXPECT_DOUBLE_EQ(DynamicFontSizeGenerator::getScaledValue(200, 67.5, 147.5, 0.7, 1.56), 1.56);
    EXPECT_NEAR(DynamicFontSizeGenerator::getScaledValue(107.5, 67.5, 147.5, 0.7, 1.56), 1.13, 1e-9);
    // Half the screen wide on a 110 points-per-inch display.
    const double millimetres = 1000 / 110.0 * double(25.4f);
    EXPECT_NEAR(DynamicFontSizeGenerator::dynamicFontSize(500, 1000, 1000, millimetres, 5, 20, 25, 100, 1),
                11.56875, 1e-5);
    // A screen of unknown size never divides by zero.
    EXPECT_GT(DynamicFontSizeGenerator::dynamicFontSize(500, 0, 0, 0, 5, 20, 25, 100, 1), 0);
}

TEST(GeometryTest, DockFrameFromTheScreensAvailableArea) {
    // A bottom panel 50 high on a 1680 x 1100 screen: the strip (0, 1050, 1680, 50).
    EXPECT_EQ(ViewUtil::dockFrameFor(QRect(0, 0, 1680, 1100), QRect(0, 0, 1680, 1050)),
              QRectF(0, 0, 1680, 75));
    // A side panel 60 wide: its width grows by half.
    EXPECT_EQ(ViewUtil::dockFrameFor(QRect(0, 0, 1680, 1050), QRect(60, 0, 1620, 1050)),
              QRectF(0, 0, 90, 1050));
    EXPECT_TRUE(ViewUtil::dockFrameFor(QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)).isEmpty());
}

TEST(GeometryTest, DockTestMovesZeroCoordinatesInside) {
    ensureApp();
    const QRectF dock(0, 0, 1680, 75);
    EXPECT_TRUE(ViewUtil::pointIntercectsDockFrame(QPointF(0, 0), dock));      // tested as (1, 1)
    EXPECT_TRUE(ViewUtil::pointIntercectsDockFrame(QPointF(1680, 10), dock));  // moved to 1679
    EXPECT_FALSE(ViewUtil::pointIntercectsDockFrame(QPointF(10, 80), dock));
}

TEST(GeometryTest, PaletteQuirkAndBlueFamily) {
    EXPECT_EQ(DefineRGBColor::getColorWithRGB_22_75_102(), QColor(0, 0, 0));
    EXPECT_EQ(DefineRGBColor::getColorWithRGB_44_163_225(), QColor(44, 163, 225));
    const QColor over = GTColor::overBlueColor(0.5);
    EXPECT_EQ(over.red(), 33);
    EXPECT_NEAR(over.alphaF(), 0.5, 1e-3);
}

class MenuServices : public RecordingServices {
public:
    QMenuBar* mainMenu() override { return &bar; }
    void updateMenuBarSpecialTitle(const QStringList*, bool) override { ++forwarded; }
    void updateMenuBar(const QStringList*, bool) override { ++forwarded; }
    QMenuBar bar;
    int forwarded = 0;
};

TEST(GeometryTest, MenuItemsByTitle) {
    ensureApp();
    MenuServices services;
    QMenu* connect = services.bar.addMenu("Connect");
    QAction* usb = connect->addAction("USB");
    QAction* quit = connect->addAction("Quit");
    QMenu* window = services.bar.addMenu("Window");
    QAction* pin = window->addAction("Pin");

    ViewUtil::switchEnableMainmenuSpecialTitle(nullptr, false);
    EXPECT_FALSE(usb->isEnabled() || quit->isEnabled() || pin->isEnabled());
    ViewUtil::switchEnableMainmenuWithoutSpecialTitle(nullptr, true);  // nil changes none
    EXPECT_FALSE(usb->isEnabled() || quit->isEnabled() || pin->isEnabled());
    const QStringList keepQuit = {"Quit"};
    ViewUtil::switchEnableMainmenuWithoutSpecialTitle(&keepQuit, true);
    EXPECT_TRUE(usb->isEnabled() && pin->isEnabled());
    EXPECT_FALSE(quit->isEnabled());
    EXPECT_EQ(services.forwarded, 3);  // every call reaches the status-bar menu too
}

}  // namespace

namespace {

// The phone window's toolbar and the main controller's flags, as the busy state reads them.
class BusyServices : public MenuServices {
public:
    BusyServices() {
        for (MTButton* b : {&mode, &rotate, &capture, &pin, &sideBySide, &fullCapture}) {
            b->resize(20, 20);
        }
        QMenu* connect = bar.addMenu("Connect");
        screenMode = connect->addAction("TLK_SCREEN_SHARING_MODE");
        quit = connect->addAction("TLK_QUIT_LOOMWIRE");
        hotspot = connect->addAction("Instance Mobile Hotspot");
    }
    bool isLoomWireExitPopup() override { return exitPopup; }
    bool isTranferWorkingPopup() override { return transfer; }
    bool hasConnectionRecord() override { return record; }
    bool isOffHooked() override { return offHook; }
    int simState() override { return 1; }
    bool alwaysOnTop() override { return onTop; }
    bool isSupportSymmetric() override { return symmetric; }
    QWidget* modeButton() override { return &mode; }
    QWidget* rotateButton() override { return &rotate; }
    QWidget* captureButton() override { return &capture; }
    QWidget* pinButton() override { return &pin; }
    QWidget* sidebysideButton() override { return &sideBySide; }
    QWidget* fullCaptureButton() override { return &fullCapture; }

    bool exitPopup = false, transfer = false, record = true, offHook = false, onTop = false, symmetric = true;
    MTButton mode, rotate, capture, pin, sideBySide, fullCapture;
    QAction* screenMode = nullptr;
    QAction* quit = nullptr;
    QAction* hotspot = nullptr;
};

TEST(BusyStateTest, ConnectionBusyStateByTheMainControllersFlags) {
    ensureApp();
    {
        BusyServices s;
        s.exitPopup = true;  // the quit confirmation owns the controls while open
        ViewUtil::OnConnectionWorking(true);
        EXPECT_TRUE(s.mode.isEnabled() && s.capture.isEnabled());
    }
    {
        BusyServices s;
        s.transfer = true;
        ViewUtil::OnConnectionWorking(true);
        EXPECT_FALSE(s.capture.isEnabled());
        EXPECT_TRUE(s.mode.isEnabled());
    }
    {
        BusyServices s;
        s.record = false;
        ViewUtil::OnConnectionWorking(true);
        EXPECT_FALSE(s.screenMode->isEnabled());
        EXPECT_TRUE(s.quit->isEnabled());
        EXPECT_FALSE(s.mode.isEnabled() || s.rotate.isEnabled() || s.capture.isEnabled() ||
                     s.pin.isEnabled());
    }
    {
        BusyServices s;
        s.onTop = true;
        s.offHook = true;
        s.symmetric = false;
        s.sideBySide.show();
        ViewUtil::OnConnectionWorking(false);
        EXPECT_EQ(s.pin.cell()->buttonState(), MTButtonStateSelected);
        EXPECT_FALSE(s.capture.isEnabled() || s.mode.isEnabled() || s.fullCapture.isEnabled());
        EXPECT_TRUE(s.rotate.isEnabled());
        EXPECT_FALSE(s.screenMode->isEnabled());
        EXPECT_TRUE(s.sideBySide.isHidden());
        EXPECT_TRUE(s.hotspot->isEnabled());  // a SIM and no keyboard/mouse mode
    }
}

}  // namespace
