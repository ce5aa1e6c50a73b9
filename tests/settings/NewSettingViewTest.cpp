// The settings window offscreen: what each control writes at once and whom it tells, against a
// recording fake of the rest of the application.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/Bundle.h"
#include "foundation/VynUtility.h"
#include "settings/NewSettingWindowController.h"
#include "support/TestSupport.h"

namespace {

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

struct FakeServices : SettingsServices {
    std::optional<QString> setStartAtLogin(bool on) override {
        calls << QStringLiteral("startAtLogin %1").arg(on);
        return loginItemFailure;
    }
    void updateReceivedNotification() override { calls << QStringLiteral("updateReceivedNotification"); }
    void disableScreenSaver() override {
        calls << QStringLiteral("disableScreenSaver with setting %1")
                     .arg(settings->boolForKey("RegisterDisableScreenSaver"));
    }
    void enableScreenSaver() override {
        calls << QStringLiteral("enableScreenSaver with setting %1")
                     .arg(settings->boolForKey("RegisterDisableScreenSaver"));
    }
    void changeWindowCount(bool up) override {
        calls << QStringLiteral("windowCount %1").arg(up ? "+1" : "-1");
    }
    void windowClosed() override { calls << QStringLiteral("windowClosed"); }
    void checkUpdateForInformationPopUp(std::function<void(UpdateCheck)> answer) override {
        calls << QStringLiteral("check");
        pendingAnswer = std::move(answer);
    }
    void showCheckingUpdatePopup() override { calls << QStringLiteral("checkingPopup"); }
    void closePopup() override { calls << QStringLiteral("closePopup"); }
    void showLatestUpdatePopup() override { calls << QStringLiteral("latestPopup"); }
    void showUpdateOfferPopup() override { calls << QStringLiteral("offerPopup"); }
    void showUpdateCheckFailed(const QString&) override { calls << QStringLiteral("failedMessage"); }
    void openUrl(const QUrl& url) override { calls << QStringLiteral("open ") + url.toString(); }

    Settings* settings = nullptr;
    QStringList calls;
    std::optional<QString> loginItemFailure;
    std::function<void(UpdateCheck)> pendingAnswer;
};

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.conf")));
        services.settings = settings.get();
    }
    NewSettingView& open() {
        controller = std::make_unique<NewSettingWindowController>(*settings, services);
        return *controller->SettingView();
    }
    static void clickLabel(QLabel* label) {
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }
    // What the settings file holds, read as another process would.
    bool stored(const char* key) const {
        return Settings(settings->filePath()).boolForKey(QLatin1String(key));
    }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    FakeServices services;
    std::unique_ptr<NewSettingWindowController> controller;
};

TEST_F(SettingsWindowTest, FirstOpeningWritesTheDefaultsAndRegistersTheLoginItem) {
    QCoreApplication::setApplicationVersion("3.1.4");
    NewSettingView& view = open();
    EXPECT_TRUE(stored("ENABLE_COMMAND_AS_CONTROL"));
    EXPECT_TRUE(stored("IS_RECEIVED_NOTIFICATION"));
    EXPECT_TRUE(stored("StartAtLogIn"));
    EXPECT_TRUE(settings->hasUserValue("RegisterDisableScreenSaver"));
    EXPECT_FALSE(stored("RegisterDisableScreenSaver"));
    EXPECT_EQ(services.calls, QStringList{"startAtLogin 1"});
    EXPECT_TRUE(view.btnStartup()->isChecked());
    EXPECT_TRUE(view.btnNotification()->isChecked());
    EXPECT_FALSE(view.btnKeepScreen()->isChecked());
    EXPECT_EQ(view.btnComboBox()->currentIndex(), 0);
    EXPECT_EQ(view.btnComboBox()->count(), 2);
    // The label's text (the application's tables give "Version") and the running version.
    EXPECT_EQ(view.versionField()->text(),
              Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable("TLK_Version", "TLK_Version") + ' ' +
                  VynUtility::getVynVersion());
    EXPECT_TRUE(view.versionField()->text().endsWith(" 3.1.4"));
}

TEST_F(SettingsWindowTest, StoredChoicesAreShownAndTheLoginItemFollowsTheSetting) {
    settings->setValue("StartAtLogIn", false);
    settings->setValue("IS_RECEIVED_NOTIFICATION", false);
    settings->setValue("RegisterDisableScreenSaver", true);
    settings->setValue("ENABLE_COMMAND_AS_CONTROL", false);
    NewSettingView& view = open();
    EXPECT_EQ(services.calls, QStringList{"startAtLogin 0"});
    EXPECT_FALSE(view.btnStartup()->isChecked());
    EXPECT_FALSE(view.btnNotification()->isChecked());
    EXPECT_TRUE(view.btnKeepScreen()->isChecked());
    EXPECT_EQ(view.btnComboBox()->currentIndex(), 1);
}

TEST_F(SettingsWindowTest, EachSwitchWritesAtOnceAndHandsItOn) {
    struct Case {
        const char* name;
        const char* key;
        QCheckBox* (NewSettingView::*box)() const;
        QLabel* (NewSettingView::*description)() const;
        QStringList off;  // what is told when the switch goes off
        QStringList on;
    };
    const Case cases[] = {
        {"start at login",
         "StartAtLogIn",
         &NewSettingView::btnStartup,
         &NewSettingView::descriptionAutoStart,
         {"startAtLogin 0"},
         {"startAtLogin 1"}},
        {"notifications",
         "IS_RECEIVED_NOTIFICATION",
         &NewSettingView::btnNotification,
         &NewSettingView::descriptionNotifications,
         {"updateReceivedNotification"},
         {"updateReceivedNotification"}},
        {"keep screen on",
         "RegisterDisableScreenSaver",
         &NewSettingView::btnKeepScreen,
         &NewSettingView::tfKeepScreen,
         {"enableScreenSaver with setting 0"},
         {"disableScreenSaver with setting 1"}},
    };
    NewSettingView& view = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCheckBox* box = (view.*c.box)();
        const bool first = box->isChecked();
        // The switch itself, then its description: both toggle and apply.
        services.calls.clear();
        box->click();
        EXPECT_EQ(box->isChecked(), !first);
        EXPECT_EQ(stored(c.key), !first);
        EXPECT_EQ(services.calls, first ? c.off : c.on);

        services.calls.clear();
        clickLabel((view.*c.description)());
        EXPECT_EQ(box->isChecked(), first);
        EXPECT_EQ(stored(c.key), first);
        EXPECT_EQ(services.calls, first ? c.on : c.off);
    }
}

TEST_F(SettingsWindowTest, ChoosingTheMetaKeyStoresNoAtOnce) {
    NewSettingView& view = open();
    view.btnComboBox()->setCurrentIndex(1);
    emit view.btnComboBox()->activated(1);
    EXPECT_FALSE(stored("ENABLE_COMMAND_AS_CONTROL"));
    view.btnComboBox()->setCurrentIndex(0);
    emit view.btnComboBox()->activated(0);
    EXPECT_TRUE(stored("ENABLE_COMMAND_AS_CONTROL"));
    // No selection counts as the second item.
    view.comboBoxSelection(-1);
    EXPECT_FALSE(stored("ENABLE_COMMAND_AS_CONTROL"));
}

TEST_F(SettingsWindowTest, AFailedLoginItemChangePutsTheSwitchBackAndSaysWhy) {
    NewSettingView& view = open();
    ASSERT_TRUE(view.btnStartup()->isChecked());
    services.loginItemFailure = QStringLiteral("the autostart folder is not writable");
    view.btnStartup()->click();
    EXPECT_TRUE(view.btnStartup()->isChecked());
    EXPECT_TRUE(stored("StartAtLogIn"));
    EXPECT_FALSE(view.startupMessage()->isHidden());
    EXPECT_TRUE(view.startupMessage()->text().contains("the autostart folder is not writable"));

    services.loginItemFailure.reset();
    view.btnStartup()->click();
    EXPECT_FALSE(view.btnStartup()->isChecked());
    EXPECT_FALSE(stored("StartAtLogIn"));
    EXPECT_TRUE(view.startupMessage()->isHidden());
}

TEST_F(SettingsWindowTest, UpdateCheckShowsWhatTheAnswerSaysAndNeverLatestOnFailure) {
    struct Case {
        SettingsServices::UpdateCheck result;
        QString shown;
        bool message;
    };
    const Case cases[] = {
        {SettingsServices::UpdateCheck::Newer, "offerPopup", false},
        {SettingsServices::UpdateCheck::Latest, "latestPopup", false},
        {SettingsServices::UpdateCheck::Failed, "failedMessage", true},
    };
    NewSettingView& view = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        services.calls.clear();
        view.updateButton()->click();
        // The click only asks: the window shows the checking popup until the answer comes.
        EXPECT_EQ(services.calls, (QStringList{"checkingPopup", "check"}));
        view.updateButton()->click();
        EXPECT_EQ(services.calls.size(), 2) << "one check at a time";
        ASSERT_TRUE(services.pendingAnswer);
        std::exchange(services.pendingAnswer, nullptr)(c.result);
        EXPECT_EQ(services.calls, (QStringList{"checkingPopup", "check", "closePopup", c.shown}));
        EXPECT_EQ(view.updateMessage()->isHidden(), !c.message);
    }
}

// The answer may come after the window has gone: the checking popup still closes, and nothing
// else runs.
TEST_F(SettingsWindowTest, AnUpdateAnswerAfterTheWindowHasGoneIsDropped) {
    {
        NewSettingView& view = open();
        view.updateButton()->click();
        ASSERT_TRUE(services.pendingAnswer);
        controller.reset();
    }
    services.calls.clear();
    std::exchange(services.pendingAnswer, nullptr)(SettingsServices::UpdateCheck::Latest);
    EXPECT_EQ(services.calls, QStringList{"closePopup"});
}

TEST_F(SettingsWindowTest, LinksOpenOnlyWebAddresses) {
    settings->setValue("SettingsInformationPageURL", "https://info.torvane.example/vyn?a=1&b=2");
    NewSettingView& view = open();
    ASSERT_EQ(view.linkFields().size(), 3);
    const QStringList titles{"Torvane Vyn Notice", "Privacy policy", "Open source license"};
    for (int i = 0; i < 3; ++i) {
        QLabel* link = view.linkFields()[i];
        EXPECT_TRUE(link->text().contains(titles[i]));
        services.calls.clear();
        emit link->linkActivated("https://info.torvane.example/vyn?a=1&b=2");
        EXPECT_EQ(services.calls, QStringList{"open https://info.torvane.example/vyn?a=1&b=2"});
        EXPECT_TRUE(link->text().contains("href=\"https://info.torvane.example/vyn?a=1&amp;b=2\""));
    }
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"http://info.torvane.example/", true},
        {"HTTPS://info.torvane.example/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://host/share", false},
        {"/usr/bin/xterm", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view.openLink(c.address), c.opened) << c.address;
    }
}

TEST_F(SettingsWindowTest, OpeningCountsTheWindowOnceAndClosingHidesIt) {
    open();
    services.calls.clear();
    controller->showWindow();
    ASSERT_TRUE(waitFor([&] { return controller->window()->isVisible(); }));
    controller->showWindow();
    EXPECT_EQ(services.calls, QStringList{"windowCount +1"});
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Preferences"));

    controller->window()->close();
    EXPECT_EQ(services.calls, (QStringList{"windowCount +1", "windowCount -1", "windowClosed"}));
    EXPECT_EQ(settings->integerForKey("IS_DOCK_VIEW_HIDE"), 1);
    controller->showWindow();
    EXPECT_EQ(services.calls.last(), QStringLiteral("windowCount +1"));
}

}  // namespace
