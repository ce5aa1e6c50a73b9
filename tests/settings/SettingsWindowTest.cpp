// The tabbed settings window offscreen: each control's setting, the default written when it is
// absent, what a click stores and whom it tells, the enabling rules by connection and phone, the
// auto-connect registration, the pass-key line, the resolution text and the audio path, against a
// recording fake of the rest of the application.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "settings/SettingsWindowController.h"
#include "support/TestSupport.h"

namespace {

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

struct FakeServices : SettingsServices {
    std::optional<QString> setStartAtLogin(bool on) override {
        calls << QStringLiteral("startAtLogin %1").arg(on);
        return loginFailure;
    }
    void updateReceivedNotification() override { calls << QStringLiteral("updateReceivedNotification"); }
    void disableScreenSaver() override { calls << QStringLiteral("disableScreenSaver"); }
    void enableScreenSaver() override { calls << QStringLiteral("enableScreenSaver"); }
    std::optional<QVariantMap> connectionRecord() override { return record; }
    bool isWifiConnection() override { return wifi; }
    int mainState() override { return state; }
    QString connectedDeviceName() override { return deviceName; }
    bool isCryptoPPShouldGenerated() override { return cryptoReady; }
    QString passKey() override { return key; }
    QString pairedKey() override { return paired; }
    bool isDashBoardAppear() override { return dashboard; }
    bool isSupportContinuePlayVideo() override { return continuePlay; }
    void postVideoStreamingEnable(bool on) override { calls << QStringLiteral("videoStreaming %1").arg(on); }
    void addDragDropViewToDashboard() override { calls << QStringLiteral("addDropZone"); }
    void removeDragDropViewToDashboard() override { calls << QStringLiteral("removeDropZone"); }
    bool isSupportAudioPathChange() override { return audioPath; }
    void sendAudioPathChange() override {
        calls << QStringLiteral("sendAudioPathChange %1")
                     .arg(settings->boolForKey("AUDIO_PATH_CHANGE_TO_DEVICE"));
    }

    Settings* settings = nullptr;
    QStringList calls;
    std::optional<QString> loginFailure;
    std::optional<QVariantMap> record;
    bool wifi = false;
    int state = 0;
    QString deviceName;
    bool cryptoReady = false;
    QString key;
    QString paired;
    bool dashboard = false;
    bool continuePlay = false;
    bool audioPath = false;
};

class TabbedSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.conf")));
        services.settings = settings.get();
    }
    SettingsWindowController& open() {
        controller = std::make_unique<SettingsWindowController>(*settings, services);
        controller->ShowSettingsWindow();
        return *controller;
    }
    // A real click: the box's action runs before it toggles, its delegate after.
    static void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    static void press(QWidget* widget) {
        QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // The window tall enough for every row of every page.
    static void showAll(SettingsWindowController& window) {
        window.window()->resize(420, 1400);
        window.window()->show();
    }
    bool stored(const char* key) const {
        return Settings(settings->filePath()).boolForKey(QLatin1String(key));
    }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    FakeServices services;
    std::unique_ptr<SettingsWindowController> controller;
};

using Box = MTCheckBox* (SettingsWindowController::*)() const;

struct OptionCase {
    const char* key;
    Box box;
    bool inverted;  // the box shows the opposite of the setting
};

const OptionCase kOptions[] = {
    {"IS_RECEIVED_NOTIFICATION", &SettingsWindowController::receiveNotificationCheckBox, false},
    {"IS_SHOW_POPUP_NOTI", &SettingsWindowController::showNotificationPopupCheckBox, false},
    {"IS_RECEIVE_INTERNET_NOTI", &SettingsWindowController::doNotRecieveInternetNotificationCheckBox, true},
    {"CALL_VOLUME_BOOSTER", &SettingsWindowController::makeVoiceCallCheckBox, false},
    {"CONTINUE_PLAY", &SettingsWindowController::continuePlayVideoCheckBox, false},
    {"ENABLE_COMMAND_AS_CONTROL", &SettingsWindowController::keyBoardShortCutsEnableCheckBox, false},
    {"RegisterDisableScreenSaver", &SettingsWindowController::disableScreenSaverCheckBox, false},
    {"SHOW_FILE_SHARING_FIELD", &SettingsWindowController::showFileSharingFieldCheckBox, false},
};

TEST_F(TabbedSettingsTest, EachBoxShowsItsSettingAndAnAbsentOneIsWrittenYes) {
    {
        SettingsWindowController& window = open();
        for (const OptionCase& c : kOptions) {
            SCOPED_TRACE(c.key);
            EXPECT_TRUE(settings->hasUserValue(QLatin1String(c.key)));
            EXPECT_TRUE(stored(c.key));
            EXPECT_EQ((window.*c.box)()->checked(), !c.inverted);
        }
        EXPECT_FALSE(settings->hasUserValue("StartAtLogIn"));
    }
    // Stored NO: each box shows it (the internet box checked).
    for (const OptionCase& c : kOptions) {
        settings->setValue(QLatin1String(c.key), false);
    }
    SettingsWindowController& window = open();
    for (const OptionCase& c : kOptions) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ((window.*c.box)()->checked(), c.inverted);
    }
}

TEST_F(TabbedSettingsTest, ClickingABoxStoresItAndTellsItsOwner) {
    struct Case {
        const char* name;
        Box box;
        QStringList stores;  // keys that read NO afterwards
        QStringList calls;
    };
    const Case cases[] = {
        {"receive",
         &SettingsWindowController::receiveNotificationCheckBox,
         {"IS_RECEIVED_NOTIFICATION"},
         {"updateReceivedNotification"}},
        {"voice call",
         &SettingsWindowController::makeVoiceCallCheckBox,
         {"CALL_VOLUME_BOOSTER"},
         {"updateReceivedNotification"}},
        {"continue play",
         &SettingsWindowController::continuePlayVideoCheckBox,
         {"CONTINUE_PLAY", "ContinuePlayingVideo"},
         {"videoStreaming 0", "updateReceivedNotification"}},
        {"keep screen on",
         &SettingsWindowController::disableScreenSaverCheckBox,
         {"RegisterDisableScreenSaver"},
         {"enableScreenSaver", "updateReceivedNotification"}},
        {"command key",
         &SettingsWindowController::keyBoardShortCutsEnableCheckBox,
         {"ENABLE_COMMAND_AS_CONTROL"},
         {}},
        {"file drop zone",
         &SettingsWindowController::showFileSharingFieldCheckBox,
         {"SHOW_FILE_SHARING_FIELD"},
         {"removeDropZone", "updateReceivedNotification"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWindowController& window = open();
        showAll(window);
        services.calls.clear();
        MTCheckBox* box = (window.*c.box)();
        for (int page = 0; page < 3 && !box->isVisible(); ++page) {
            window.setSettingViewID(page);
            window.showSettingsViewWithTabID();
        }
        ASSERT_TRUE(box->isVisible());
        ASSERT_TRUE(box->checked());
        click(box);
        EXPECT_FALSE(box->checked());
        for (const QString& key : c.stores) {
            EXPECT_FALSE(stored(qPrintable(key))) << qPrintable(key);
        }
        EXPECT_EQ(services.calls, c.calls);
        controller.reset();
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings-%1.conf").arg(c.name)));
        services.settings = settings.get();
    }
}

TEST_F(TabbedSettingsTest, ClearingReceiveDimsItsOptionsAndALabelOfADimmedOptionDoesNothing) {
    SettingsWindowController& window = open();
    showAll(window);
    window.notificationTabClick();
    click(window.receiveNotificationCheckBox());
    EXPECT_FALSE(window.showNotificationPopupCheckBox()->isEnabled());
    EXPECT_FALSE(window.doNotRecieveInternetNotificationCheckBox()->isEnabled());
    EXPECT_TRUE(window.showNotificationPopupText()->isDimText());
    EXPECT_TRUE(window.doNotRecieveInternetNotiText()->isDimText());
    EXPECT_FALSE(stored("IS_RECEIVED_NOTIFICATION"));

    press(window.showNotificationPopupText());
    EXPECT_TRUE(window.showNotificationPopupCheckBox()->checked());
    EXPECT_TRUE(stored("IS_SHOW_POPUP_NOTI"));

    // The label of the receive box toggles it back and brings the options back.
    press(window.receiveNotificationDescriptionText());
    EXPECT_TRUE(window.receiveNotificationCheckBox()->checked());
    EXPECT_TRUE(window.showNotificationPopupCheckBox()->isEnabled());
    EXPECT_FALSE(window.showNotificationPopupText()->isDimText());
    EXPECT_TRUE(stored("IS_RECEIVED_NOTIFICATION"));
}

TEST_F(TabbedSettingsTest, OptionsAreEnabledByConnectionAndPhone) {
    struct Case {
        const char* name;
        bool dashboard, continuePlay, crypto;
        QVariant qbrowser;
        bool continueEnabled, internetEnabled;
    };
    const Case cases[] = {
        {"no dashboard: continue play whatever the phone", false, false, false, {}, true, true},
        {"dashboard, phone supports it, paired", true, true, true, 1, true, true},
        {"dashboard, phone does not support it", true, false, true, 1, false, true},
        {"dashboard, not paired", true, true, false, 1, false, true},
        {"no internet notifications on the phone", false, false, false, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.dashboard = c.dashboard;
        services.continuePlay = c.continuePlay;
        services.cryptoReady = c.crypto;
        services.record = QVariantMap{{"modelName", "SM-X"}};
        if (c.qbrowser.isValid()) {
            services.record->insert("qbrowser", c.qbrowser);
        }
        SettingsWindowController& window = open();
        EXPECT_EQ(window.continuePlayVideoCheckBox()->isEnabled(), c.continueEnabled);
        EXPECT_EQ(window.canContinueToPlayingVideoText()->isDimText(), !c.continueEnabled);
        EXPECT_EQ(window.doNotRecieveInternetNotificationCheckBox()->isEnabled(), c.internetEnabled);
    }
}

TEST_F(TabbedSettingsTest, ResolutionTextAndButtonFollowConnectionAndStoredChoice) {
    struct Case {
        const char* name;
        bool wifi;
        int mainState;
        QVariant position;  // "PositionSlider"
        QVariant wfd;       // "srcWfdSupport"
        int ptlType;
        bool buttonBefore;
        QString text;
        bool buttonEnabled;
    };
    const QString recommended =
        settingstext::format(settingstext::text("TLK_RECOMMEND_RESOLUTION"), {"960", "540"});
    const Case cases[] = {
        {"absent: recommended", true, 0, {}, {}, 0, true, recommended, true},
        {"stored 2", true, 0, "2", {}, 0, true, "1280x720", true},
        {"stored 3", false, 0, "3", {}, 0, true, "1920x1080", true},
        {"USB while sharing: highest, disabled", false, 1, "1", 1, 1, true, "1920x1080", false},
        {"Wi-Fi, phone cannot mirror", true, 1, "2", 1, 0, true, "1280x720", false},
        {"Wi-Fi, no support value: enabling kept", true, 1, "2", {}, 0, false, "1280x720", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->remove("PositionSlider");
        if (c.position.isValid()) {
            settings->setValue("PositionSlider", c.position);
        }
        services.wifi = c.wifi;
        services.state = c.mainState;
        services.record = QVariantMap{{"ptlType", c.ptlType}};
        if (c.wfd.isValid()) {
            services.record->insert("srcWfdSupport", c.wfd);
        }
        controller = std::make_unique<SettingsWindowController>(*settings, services);
        controller->changeResolutionButton()->setEnabled(c.buttonBefore);
        controller->ShowSettingsWindow();
        EXPECT_EQ(controller->resolutionText()->text(), c.text);
        EXPECT_EQ(controller->changeResolutionButton()->isEnabled(), c.buttonEnabled);
    }
    // A stored value outside 1 to 3 leaves the text as it was.
    settings->setValue("PositionSlider", "9");
    controller->updateResolutionText();
    EXPECT_EQ(controller->resolutionText()->text(), "1280x720");
}

TEST_F(TabbedSettingsTest, SharingModeRadiosAndPages) {
    settings->setValue("LOOMWIRE_MODE", 1);
    SettingsWindowController& window = open();
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_EQ(window.modeRadio(mode)->cell()->radioState(), mode == 1) << mode;
    }
    showAll(window);
    click(window.modeRadio(2));
    EXPECT_EQ(Settings(settings->filePath()).integerForKey("LOOMWIRE_MODE"), 2);
    EXPECT_TRUE(window.modeRadio(2)->cell()->radioState());
    EXPECT_FALSE(window.modeRadio(1)->cell()->radioState());

    // Any other value selects none and is stored back unchanged.
    settings->setValue("LOOMWIRE_MODE", 7);
    SettingsWindowController& again = open();
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_FALSE(again.modeRadio(mode)->cell()->radioState()) << mode;
    }
    EXPECT_EQ(Settings(settings->filePath()).integerForKey("LOOMWIRE_MODE"), 7);

    // Pages by tab; an unknown page number changes nothing.
    again.window()->show();
    struct Page {
        int id;
        bool connections, notifications, general;
    };
    for (const Page& p :
         {Page{1, false, true, false}, Page{2, false, false, true}, Page{0, true, false, false},
          Page{5, true, false, false}, Page{-1, true, false, false}}) {
        SCOPED_TRACE(p.id);
        again.setSettingViewID(p.id);
        again.showSettingsViewWithTabID();
        EXPECT_EQ(again.ConnectionView()->isVisible(), p.connections);
        EXPECT_EQ(again.NotificationView()->isVisible(), p.notifications);
        EXPECT_EQ(again.GeneralScrollView()->isVisible(), p.general);
        EXPECT_EQ(again.connectionsTab()->cell()->buttonState() == 3, p.connections);
    }
}

// Opening the window never changes the registration; the registration names the phone by its
// pairing key as well as by name and MAC address; one name field (the model name).
TEST_F(TabbedSettingsTest, AutoConnectRegistrationIsBoundToThePairingAndOpeningLeavesItAlone) {
    settings->setValue("RegisterAutoConnectDevice", true);
    settings->setValue("DeviceName", "Registered phone");
    settings->setValue("DeviceMacAddress", "aa:bb:cc:dd:ee:01");
    services.record = QVariantMap{{"modelName", "SM-NEW"},
                                  {"userFriendlyDisplayName", "Ann's phone"},
                                  {"peerMacAddress", "AA:BB:CC:DD:EE:02"}};
    services.paired = "PUBLIC-KEY-OF-THE-PHONE";
    SettingsWindowController& window = open();
    showAll(window);
    EXPECT_TRUE(window.automaticallyConnectInside()->checked());
    EXPECT_EQ(settings->stringForKey("DeviceName"), "Registered phone");
    EXPECT_EQ(settings->stringForKey("DeviceMacAddress"), "aa:bb:cc:dd:ee:01");

    // Stored YES: the click removes the registration, whatever the box shows.
    window.automaticallyConnectInside()->setChecked(false);
    click(window.automaticallyConnectInside());
    EXPECT_FALSE(stored("RegisterAutoConnectDevice"));
    for (const char* key : {"DeviceName", "DeviceMacAddress", "DevicePairingKey"}) {
        EXPECT_FALSE(settings->hasUserValue(key)) << key;
    }

    click(window.automaticallyConnectInside());
    EXPECT_TRUE(stored("RegisterAutoConnectDevice"));
    EXPECT_EQ(settings->stringForKey("DeviceName"), "SM-NEW");
    EXPECT_EQ(settings->stringForKey("DeviceMacAddress"), "aa:bb:cc:dd:ee:02");
    EXPECT_EQ(settings->stringForKey("DevicePairingKey"),
              QCryptographicHash::hash("PUBLIC-KEY-OF-THE-PHONE", QCryptographicHash::Sha256).toHex());

    // Without a connection the registration names no phone.
    services.record.reset();
    services.paired.clear();
    window.automaticallyConnectInside()->setChecked(true);
    press(window.automaticallyConnectDescriptionText());  // box checked: removes
    press(window.automaticallyConnectDescriptionText());  // box cleared: registers
    EXPECT_TRUE(window.automaticallyConnectInside()->checked());
    EXPECT_TRUE(stored("RegisterAutoConnectDevice"));
    for (const char* key : {"DeviceName", "DeviceMacAddress", "DevicePairingKey"}) {
        EXPECT_FALSE(settings->hasUserValue(key)) << key;
    }
}

TEST_F(TabbedSettingsTest, PassKeyLineShowsNameAndKeyOrHides) {
    struct Case {
        const char* name;
        QString deviceName;
        bool crypto;
        QString key;
        bool shown;
    };
    for (const Case& c :
         {Case{"paired", "Galaxy", true, "042137", true}, Case{"key 0", "Galaxy", true, "0", false},
          Case{"no name", "", true, "042137", false}, Case{"not a number", "Galaxy", true, "abc", false},
          Case{"keys not ready", "Galaxy", false, "042137", false}}) {
        SCOPED_TRACE(c.name);
        services.deviceName = c.deviceName;
        services.cryptoReady = c.crypto;
        services.key = c.key;
        SettingsWindowController& window = open();
        EXPECT_EQ(window.passkeyText()->isVisible(), c.shown);
        EXPECT_EQ(window.passkeyTile()->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(window.passkeyText()->toPlainText(), c.deviceName + ": " + c.key);
        }
    }
}

TEST_F(TabbedSettingsTest, AudioPathChoiceIsStoredAnnouncedAndSentWhereThePhoneSupportsIt) {
    int announced = 0;
    NotificationObserverSet observers;
    observers.add("AUDIO_PATH_CHANGE_TO_DEVICE", [&](const Notification&) { ++announced; });
    const QString pc = settingstext::text("TLK_PC");
    const QString phone = settingstext::text("TLK_CONNECTED_DEVICE");

    services.audioPath = false;
    settings->setValue("AUDIO_PATH_CHANGE_TO_DEVICE", true);
    {
        SettingsWindowController& window = open();
        EXPECT_FALSE(window.GeneralView()->audioPathSelectButton()->isEnabled());
        EXPECT_TRUE(window.GeneralView()->audioPathText()->isDimText());
        EXPECT_EQ(window.GeneralView()->audioPathSelectButton()->text(), pc);
    }

    services.audioPath = true;
    SettingsWindowController& window = open();
    STGeneralView* page = window.GeneralView();
    EXPECT_TRUE(page->audioPathSelectButton()->isEnabled());
    EXPECT_EQ(page->audioPathSelectButton()->text(), phone);
    showAll(window);
    window.genaralTabClick();
    page->selectPathClick();
    ASSERT_NE(page->dropPathListWindow(), nullptr);
    EXPECT_FALSE(page->isShowDropPathList());
    page->tableViewDidClickedRow(page->dropListPathTable(), 0);
    EXPECT_FALSE(stored("AUDIO_PATH_CHANGE_TO_DEVICE"));
    EXPECT_EQ(page->audioPathSelectButton()->text(), pc);
    EXPECT_EQ(page->dropPathListWindow(), nullptr);
    EXPECT_TRUE(page->isShowDropPathList());
    // The same row again writes and announces again.
    page->tableViewDidClickedRow(nullptr, 0);
    page->tableViewDidClickedRow(nullptr, 1);
    EXPECT_TRUE(stored("AUDIO_PATH_CHANGE_TO_DEVICE"));
    EXPECT_EQ(announced, 3);
    EXPECT_EQ(services.calls.filter("sendAudioPath"),
              (QStringList{"sendAudioPathChange 0", "sendAudioPathChange 0", "sendAudioPathChange 1"}));
}

TEST_F(TabbedSettingsTest, StartAtLoginFollowsTheLoginItemAndAFailureLeavesBoxAndSettingAsTheyWere) {
    SettingsWindowController& window = open();
    showAll(window);
    MTCheckBox* box = window.automaticallyStartInsideString();
    click(box);
    EXPECT_EQ(services.calls.filter("startAtLogin"), QStringList{"startAtLogin 1"});
    EXPECT_TRUE(stored("StartAtLogIn"));
    EXPECT_TRUE(box->checked());

    services.loginFailure = QStringLiteral("no autostart folder");
    click(box);
    EXPECT_TRUE(stored("StartAtLogIn"));
    ASSERT_TRUE(tvtest::waitFor([&] { return box->checked(); }));
}

TEST_F(TabbedSettingsTest, CaptureFolderTakesOnlyAnExistingFolder) {
    SettingsWindowController& window = open();
    QStringList alerts;
    window.alertHook = [&](const QString& message) { alerts << message; };
    const QString folder = dir.filePath("captures");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(window.chooseCapturedImagePath(folder));
    EXPECT_EQ(Settings(settings->filePath()).stringForKey("PreferenceSettingsCapturedImagePath"), folder);
    EXPECT_EQ(window.folderPath()->text(), folder);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(window.chooseCapturedImagePath(folder));
    EXPECT_FALSE(window.chooseCapturedImagePath(QString()));
    EXPECT_EQ(alerts,
              (QStringList{"The folder you chosen was deleted.", "The folder you chosen was deleted."}));
    EXPECT_EQ(settings->stringForKey("PreferenceSettingsCapturedImagePath"), folder);
}

TEST_F(TabbedSettingsTest, GoneCaptureFolderIsAnErrorAlertOnTheWindow) {
    SettingsWindowController& window = open();
    EXPECT_FALSE(window.chooseCapturedImagePath(dir.filePath("never made")));
    auto* alert = window.window()->findChild<QMessageBox*>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Error");
    EXPECT_EQ(alert->informativeText(), "The folder you chosen was deleted.");
    delete alert;
}

}  // namespace
