// The confirmation and notice popups: every button of every popup mapped to what it does, as a
// table; the quit popup's "do not ask again" box; the flags that keep the connection controls
// blocked while a quit or disconnection popup is open; closing by notification; the change-mode
// popup's keys; the resolution notice's layout; the auto-connect dialog; the modal confirm base.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTimer>
#include <functional>

#include "PopupTestSupport.h"
#include "widgets/ConfirmationPopups.h"

namespace {

class ConfirmationPopups : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    FakePopupServices services;
};

// What pressing one control of one popup did.
struct Effects {
    QList<int> mainStates{};
    int terminations = 0;
    int modeSwitches = 0;
    int indicatorCloses = 0;
    QList<bool> canClickPTL{};
    QVariantMap defaults{};
    bool closed = false;
};

struct ButtonCase {
    const char* name;
    int mainState;
    std::function<MLPopupWindowController*()> make;
    std::function<void(MLPopupWindowController*)> press;
    Effects expected;
};

template <typename T>
std::function<void(MLPopupWindowController*)> click(MTButton* (T::*control)() const) {
    return [control](MLPopupWindowController* p) { (static_cast<T*>(p)->*control)()->click(); };
}

void key(QWidget* w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

TEST_F(ConfirmationPopups, EveryButtonDoesWhatItsPopupPromises) {
    using Quit = MTPopUpWindowController;
    using ClosePTL = MTClosePTLWindowController;
    using Disconnect = MTDisconnectionPopupWindowController;
    using ChangeMode = MTChangeModePopupControllerWindowController;
    using Resolution = MTStopWhenChangeResolutionWindowController;
    using SideBySide = MTSideBySideOutGoingCallPopup;
    auto quit = [] { return new Quit(); };
    auto closePTL = [] { return new ClosePTL(); };
    auto leave = [] { return new Disconnect(); };
    auto changeConnection = [] {
        auto* p = new Disconnect(MLPopupWindowController::kDefaultStyle);
        p->setIsConnectModeChanged(true);
        return p;
    };
    auto changeMode = [] { return new ChangeMode(); };
    auto resolution = [] { return new Resolution(); };
    auto sideBySide = [] { return new SideBySide(); };
    const QVariantMap quitStored{{"DoNotShowPopUpWindowWhenQuitLoomWire", false}};
    const std::vector<ButtonCase> cases = {
        {"quit OK",
         1,
         quit,
         click(&Quit::okButton),
         {.terminations = 1, .defaults = quitStored, .closed = true}},
        {"quit Return",
         1,
         quit,
         [](auto* p) { key(p, Qt::Key_Return); },
         {.terminations = 1, .defaults = quitStored, .closed = true}},
        {"quit Cancel", 1, quit, click(&Quit::cancelButton), {.closed = true}},
        {"quit Escape", 1, quit, [](auto* p) { key(p, Qt::Key_Escape); }, {.closed = true}},
        {"quit close icon", 1, quit, click(&Quit::closeIcon), {.closed = true}},
        {"quit window close", 1, quit, [](auto* p) { p->close(); }, {.closed = true}},
        {"close phone window OK", 1, closePTL, click(&ClosePTL::btnOk), {.mainStates = {3}, .closed = true}},
        {"close phone window Cancel", 1, closePTL, click(&ClosePTL::btnCancel), {.closed = true}},
        {"leave mode OK",
         2,
         leave,
         click(&Disconnect::okButton),
         {.mainStates = {3}, .indicatorCloses = 1, .closed = true}},
        {"leave mode Return",
         2,
         leave,
         [](auto* p) { key(p, Qt::Key_Return); },
         {.mainStates = {3}, .indicatorCloses = 1, .closed = true}},
        {"leave mode Cancel", 2, leave, click(&Disconnect::cancelButton), {.closed = true}},
        {"leave mode Escape", 2, leave, [](auto* p) { key(p, Qt::Key_Escape); }, {.closed = true}},
        {"leave mode close", 2, leave, click(&Disconnect::closeButtonKMS), {.closed = true}},
        {"leave mode notification",
         2,
         leave,
         [](auto*) { NotificationCenter::defaultCenter().post(PopupNotification::CLOSE_DISCONNECT_POPUP); },
         {.closed = true}},
        {"change connection OK",
         1,
         changeConnection,
         click(&Disconnect::okButton),
         {.mainStates = {3}, .indicatorCloses = 1, .closed = true}},
        {"change mode OK in screen sharing",
         1,
         changeMode,
         click(&ChangeMode::okButton),
         {.modeSwitches = 1, .defaults = {{"SHOW_CHANGE_MODE_POPUP", false}}, .closed = true}},
        {"change mode OK in keyboard sharing",
         2,
         changeMode,
         click(&ChangeMode::okButton),
         {.modeSwitches = 1, .defaults = {{"SHOW_CHANGE_MODE_POPUP_KMS_MODE", false}}, .closed = true}},
        {"change mode OK connected only",
         3,
         changeMode,
         click(&ChangeMode::okButton),
         {.modeSwitches = 1, .closed = true}},
        {"change mode Cancel",
         1,
         changeMode,
         click(&ChangeMode::cancelButton),
         {.canClickPTL = {true}, .closed = true}},
        {"change mode close", 1, changeMode, click(&ChangeMode::closeButton), {.closed = true}},
        {"change mode notification",
         1,
         changeMode,
         [](auto*) { NotificationCenter::defaultCenter().post(PopupNotification::CLOSE_CHANGE_MODE_POPUP); },
         {.closed = true}},
        {"resolution OK", 1, resolution, click(&Resolution::btnOk), {.closed = true}},
        {"resolution close", 1, resolution, click(&Resolution::btnClose), {.closed = true}},
        {"side-by-side OK", 1, sideBySide, click(&SideBySide::sBSOkButton), {.closed = true}},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        services.state = c.mainState;
        services.mainStates.clear();
        services.terminations = services.modeSwitches = services.indicatorCloses = 0;
        services.canClickPTL.clear();
        services.defaults.clear();
        QPointer<MLPopupWindowController> popup = c.make();
        bool closed = false;
        QObject::connect(popup, &MLPopupWindowController::popupClosed, [&] { closed = true; });
        popup->showWindow();
        c.press(popup);
        EXPECT_EQ(vec(services.mainStates), vec(c.expected.mainStates));
        EXPECT_EQ(services.terminations, c.expected.terminations);
        EXPECT_EQ(services.modeSwitches, c.expected.modeSwitches);
        EXPECT_EQ(services.indicatorCloses, c.expected.indicatorCloses);
        EXPECT_EQ(vec(services.canClickPTL), vec(c.expected.canClickPTL));
        EXPECT_EQ(services.defaults, c.expected.defaults);
        EXPECT_EQ(closed, c.expected.closed);
        if (popup && !popup->isClosed()) {
            popup->closePopup();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(popup) << "the closed popup freed itself";
        EXPECT_FALSE(services.exitPopup || services.modeExitPopup || services.disconnectPopup ||
                     services.changeModePopup)
            << "every flag the popup set is cleared at its close";
    }
}

TEST_F(ConfirmationPopups, TheDoNotAskAgainBoxStoresWhatItShows) {
    for (bool ticked : {false, true}) {
        SCOPED_TRACE(ticked);
        services.defaults.clear();
        services.syncs = 0;
        auto* popup = new MTPopUpWindowController();
        popup->showWindow();
        if (ticked) {
            popup->doNotShowButton()->setChecked(true);
        }
        popup->okButton()->click();
        // An untouched box must not silence every later quit confirmation.
        EXPECT_EQ(services.defaults.value(MTPopUpWindowController::kDoNotShowKey), ticked);
        EXPECT_EQ(services.syncs, 1) << "saved at once";
        EXPECT_EQ(services.terminations, ticked ? 2 : 1);
    }
}

TEST_F(ConfirmationPopups, ConnectionControlsStayBlockedUntilTheLastOfQuitAndDisconnectionCloses) {
    services.state = 2;
    QWidget* mode = services.modeButton();
    auto* leave = new MTDisconnectionPopupWindowController();
    leave->showWindow();
    EXPECT_TRUE(services.disconnectPopup);
    EXPECT_TRUE(services.modeExitPopup);
    EXPECT_FALSE(mode->isEnabled());
    auto* quit = new MTPopUpWindowController();
    quit->showWindow();
    EXPECT_TRUE(services.exitPopup);
    quit->cancelButton()->click();
    EXPECT_FALSE(services.exitPopup);
    EXPECT_FALSE(mode->isEnabled()) << "the disconnection popup is still open";
    leave->cancelButton()->click();
    EXPECT_TRUE(mode->isEnabled());
    EXPECT_FALSE(services.disconnectPopup);
}

TEST_F(ConfirmationPopups, ARunningTransferKeepsTheModeButtonBlockedAfterTheQuitPopup) {
    services.transferWorking = true;
    auto* quit = new MTPopUpWindowController();
    quit->showWindow();
    quit->cancelButton()->click();
    EXPECT_FALSE(services.modeButton()->isEnabled());
}

TEST_F(ConfirmationPopups, ClosingNotificationClosesTheChangeModePopupExactlyOnce) {
    services.state = 1;
    auto* popup = new MTChangeModePopupControllerWindowController();
    popup->showWindow();
    EXPECT_EQ(popup->messageTextField()->text(), "Switch from screen sharing to keyboard and mouse sharing?");
    int closes = 0;
    QObject::connect(popup, &MLPopupWindowController::popupClosed, [&] { ++closes; });
    NotificationCenter::defaultCenter().post(PopupNotification::CLOSE_CHANGE_MODE_POPUP);
    NotificationCenter::defaultCenter().post(PopupNotification::CLOSE_CHANGE_MODE_POPUP);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(services.changeModePopup);
}

TEST_F(ConfirmationPopups, TheChangeModePopupSendsUnregisteredKeysToThePhone) {
    services.state = 1;
    services.registeredKeys = {Qt::Key_M};
    NotificationRecorder keys({PopupNotification::PTL_SEND_KEY_DOWN, PopupNotification::PTL_SEND_KEY_UP});
    auto* popup = new MTChangeModePopupControllerWindowController();
    popup->showWindow();
    for (int k : {Qt::Key_A, Qt::Key_M}) {
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(popup, &down);
        QApplication::sendEvent(popup, &up);
    }
    ASSERT_EQ(keys.seen.size(), 2);
    EXPECT_EQ(keys.seen[0].name, PopupNotification::PTL_SEND_KEY_DOWN);
    EXPECT_EQ(keys.seen[0].userInfo.value("key").toInt(), int(Qt::Key_A));
    EXPECT_TRUE(keys.seen[0].userInfo.contains("KeyDownScanCode"));
    EXPECT_EQ(keys.seen[1].name, PopupNotification::PTL_SEND_KEY_UP);
    EXPECT_TRUE(keys.seen[1].userInfo.contains("KeyUpScanCode"));
    popup->closePopup();
}

TEST_F(ConfirmationPopups, TheResolutionNoticeGrowsWithItsText) {
    const auto l = MTStopWhenChangeResolutionWindowController::layoutForTextWidth(700);
    EXPECT_EQ(l.window, QSizeF(426, 139));
    EXPECT_EQ(l.reasonText, QRectF(72, 35, 320, 72));
    EXPECT_EQ(l.icon, QPointF(36, 88));
    EXPECT_EQ(MTStopWhenChangeResolutionWindowController::layoutForTextWidth(319.9).window, QSizeF(426, 103));
    EXPECT_EQ(MTStopWhenChangeResolutionWindowController::layoutForTextWidth(320).window, QSizeF(426, 121));
    // The window applies it: the text's frame counted from the window's bottom.
    auto* popup = new MTStopWhenChangeResolutionWindowController();
    const QRect text = popup->txtReasonText()->geometry();
    EXPECT_EQ(popup->height() - text.bottom() - 1, 35);
    EXPECT_EQ(popup->width(), 426);
    popup->closePopup();
}

TEST_F(ConfirmationPopups, TheChangeConnectionVariantIsTwentyPointsTaller) {
    services.state = 1;
    auto* leave = new MTDisconnectionPopupWindowController();
    auto* change = new MTDisconnectionPopupWindowController(MLPopupWindowController::kDefaultStyle);
    change->setIsConnectModeChanged(true);
    EXPECT_EQ(change->height(), leave->height() + 20);
    EXPECT_EQ(change->okButton()->y(), leave->okButton()->y() + 20);
    EXPECT_EQ(leave->popupInformationString()->text(), "Stop screen sharing?");
    EXPECT_NE(change->popupInformationString()->text(), leave->popupInformationString()->text());
    leave->closePopup();
    change->closePopup();
    // In keyboard/mouse sharing it asks about leaving that mode; the phone stays connected.
    services.state = 2;
    auto* leaveKms = new MTDisconnectionPopupWindowController();
    EXPECT_EQ(leaveKms->popupInformationString()->text(), "Stop keyboard and mouse sharing?");
    leaveKms->closePopup();
}

TEST_F(ConfirmationPopups, TheAutoConnectDialogRegistersAndRemovesThePhone) {
    services.connected = true;
    services.displayName = "<i>Phone</i> & Co";
    services.macAddress = "02:00:5E:10:00:01";
    auto* add = new MTAutoConnectDevicePopUpController();
    EXPECT_EQ(add->registerOrRemoveButtonOutlet()->cell()->title(), "Register");
    const auto* name = add->findChild<QLabel*>("deviceNameValue");
    EXPECT_EQ(name->text(), "<i>Phone</i> & Co");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    add->showWindow();
    add->registerOrRemoveButtonOutlet()->click();
    EXPECT_TRUE(add->isRegistered());
    EXPECT_EQ(services.defaults.value("RegisterAutoConnectDeviceSettings"), true);
    EXPECT_EQ(services.defaults.value("RegisterDeivceName"), "<i>Phone</i> & Co");
    EXPECT_EQ(services.defaults.value("RegisterDeviceMacAddress"), "02:00:5E:10:00:01");

    auto* remove = new MTAutoConnectDevicePopUpController();
    EXPECT_EQ(remove->registerOrRemoveButtonOutlet()->cell()->title(), "Remove");
    remove->showWindow();
    remove->registerOrRemoveButtonOutlet()->click();
    EXPECT_FALSE(remove->isRegistered());
    EXPECT_FALSE(services.defaults.contains("RegisterAutoConnectDeviceSettings"));
    EXPECT_FALSE(services.defaults.contains("RegisterDeivceName"));
    EXPECT_EQ(services.syncs, 2);
}

TEST_F(ConfirmationPopups, TheAutoConnectDialogRefreshesItsTarget) {
    auto* popup = new MTAutoConnectDevicePopUpController();
    // Any object with an invokable refresh method; here the object's deleteLater stands in.
    auto* refreshTarget = new QObject();
    QPointer<QObject> watch(refreshTarget);
    popup->setAddressWithStatusTarget("AA:BB", refreshTarget, "deleteLater");
    popup->showWindow();
    popup->registerOrRemoveButtonOutlet()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch) << "the refresh action was sent";
    EXPECT_EQ(services.defaults.value("RegisterDeviceMacAddress"), "AA:BB");
}

TEST_F(ConfirmationPopups, TheModalConfirmBaseEndsWithOne) {
    for (const char* control : {"okButton", "closeButton"}) {
        SCOPED_TRACE(control);
        SNotificationPopupController popup;
        QTimer::singleShot(0, &popup, [&] { popup.findChild<MTButton*>(control)->click(); });
        EXPECT_EQ(popup.runModal(), 1);
        EXPECT_FALSE(popup.isVisible());
    }
}

TEST_F(ConfirmationPopups, SeparatedStrings) {
    EXPECT_EQ(MTAutoConnectDevicePopUpController::findSeparatedStringArray("%@%@%@", "Phone", "AA:BB"),
              QStringList({"", "Phone", "AA:BB"}));
}

}  // namespace
