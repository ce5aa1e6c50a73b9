// The preferences popup offscreen: opening leaves the auto-connect registration alone, the hot key
// and the function keys stay pending until OK, Cancel writes nothing, a click outside the key
// button ends a recording without saving it; and the function-key popup with its own table.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include "SettingsTestSupport.h"
#include "foundation/PhoneKeyDefaults.h"
#include "settings/PreferencesWindowController.h"
#include "settings/SettingTitleView.h"
#include "support/TestSupport.h"

namespace {

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

using settingstest::clickButton;
using settingstext::text;

struct FakeServices : SettingsServices {
    std::optional<QVariantMap> connectionRecord() override { return record; }
    int mainState() override { return state; }
    QString pairedKey() override { return paired; }
    void saveSharingOption(const QVariantMap& entry) override { saved << entry; }
    void openUrl(const QUrl& url) override { opened << url; }
    std::optional<QVariantMap> record;
    QList<QUrl> opened;
    int state = 0;
    QString paired;
    QList<QVariantMap> saved;
};

class PreferencesPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.conf")));
        ShortCutRecorderStore::getDefaultShortCut(false, *settings);  // Control+Tab stored
        FunctionKeyShortcutStore::updateHotKeysWithRecorValue(
            ShortcutRecord{{"F2", 158}, {QLatin1String(PhoneKeyDefaults::kRightMouseButtonKey), 172}},
            *settings);
    }
    PreferencesWindowController& open() {
        popup = std::make_unique<PreferencesWindowController>(*settings, services);
        popup->showWindow();
        return *popup;
    }
    // Records ctrl+F5 on the key button (the popup's choice of modifier is what is kept).
    void record(PreferencesWindowController& p) {
        p.window()->activateWindow();
        ASSERT_TRUE(p.modeSwitchKeyCode()->startRecording());
        ASSERT_TRUE(tvtest::waitFor([&] {
            p.modeSwitchKeyCode()->setFocus();
            return p.modeSwitchKeyCode()->hasFocus();
        }));
        QTest::keyClick(p.modeSwitchKeyCode(), Qt::Key_F5, Qt::ControlModifier);
        ASSERT_FALSE(p.modeSwitchKeyCode()->isRecording());
    }
    ShortcutRecord stored() const {
        return FunctionKeyShortcutStore::getHotKeyRegistered(Settings(settings->filePath()));
    }
    std::optional<ShortCutRecord> hotKey() const { return ShortCutRecorderStore::currentShortCut(*settings); }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    FakeServices services;
    std::unique_ptr<PreferencesWindowController> popup;
};

TEST_F(PreferencesPopupTest, OpeningWithAutoConnectOnShowsItAndLeavesTheRegistrationAlone) {
    settings->setValue("AutoCheckConnectWifi", true);
    settings->setValue("RegisterAutoConnectDevice", true);
    settings->setValue("DeviceName", "SM-OLD");
    settings->setValue("DeviceMacAddress", "aa:bb:cc:dd:ee:01");
    services.record = QVariantMap{{"modelName", "SM-OTHER"}, {"peerMacAddress", "AA:BB:CC:DD:EE:09"}};
    services.paired = "KEY";
    PreferencesWindowController& p = open();
    EXPECT_TRUE(p.automaticallyConnectInsideString()->checked());
    EXPECT_EQ(settings->stringForKey("DeviceName"), "SM-OLD");
    EXPECT_EQ(settings->stringForKey("DeviceMacAddress"), "aa:bb:cc:dd:ee:01");
    EXPECT_FALSE(settings->hasUserValue("DevicePairingKey"));

    // The box's click removes; a second registers the connected phone by model name and key.
    QTest::mouseClick(p.automaticallyConnectInsideString(), Qt::LeftButton);
    EXPECT_FALSE(settings->boolForKey("AutoCheckConnectWifi"));
    EXPECT_FALSE(settings->hasUserValue("DeviceName"));
    QTest::mouseClick(p.automaticallyConnectInsideString(), Qt::LeftButton);
    EXPECT_EQ(settings->stringForKey("DeviceName"), "SM-OTHER");
    EXPECT_EQ(settings->stringForKey("DeviceMacAddress"), "aa:bb:cc:dd:ee:09");
    EXPECT_FALSE(settings->stringForKey("DevicePairingKey").isEmpty());
}

TEST_F(PreferencesPopupTest, HotKeyIsPendingUntilOkAndCancelWritesNothing) {
    const auto before = hotKey();
    ASSERT_TRUE(before);
    {
        PreferencesWindowController& p = open();
        EXPECT_EQ(p.modeSwitchShortcutCombo1()->currentText(), QStringLiteral("\u2303"));
        EXPECT_TRUE(p.modeSwitchKeyCode()->isEnabled());
        p.modeSwitchShortcutCombo1()->setCurrentIndex(2);
        p.didSelectItemComboBox(2);
        record(p);
        EXPECT_EQ(p.recordValue().modifier, 0x60000);
        EXPECT_EQ(hotKey(), before);
        clickButton(p.cancelSettingBtn());
        EXPECT_EQ(hotKey(), before);
        EXPECT_FALSE(p.window()->isVisible());
    }
    PreferencesWindowController& p = open();
    p.didSelectItemComboBox(2);
    record(p);
    clickButton(p.kmsShortcutOKButton());
    const auto after = hotKey();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->keyCode, 96);  // F5's position
    EXPECT_EQ(after->modifier, 0x60000);
}

TEST_F(PreferencesPopupTest, NoneThenOkLeavesNoHotKey) {
    PreferencesWindowController& p = open();
    p.didSelectItemComboBox(0);
    EXPECT_FALSE(p.modeSwitchKeyCode()->isEnabled());
    clickButton(p.kmsShortcutOKButton());
    EXPECT_FALSE(hotKey());
}

// A click outside the key button ends its recording; the key stays pending (not saved), and
// Cancel then leaves the stored hot key as it was. The button's own edge counts as inside.
TEST_F(PreferencesPopupTest, AClickOutsideTheKeyButtonEndsRecordingWithoutSaving) {
    const auto before = hotKey();
    PreferencesWindowController& p = open();
    ShortCutRecorder* key = p.modeSwitchKeyCode();
    const QRect frame = key->geometry();
    ASSERT_TRUE(key->startRecording());
    p.mouseLeftButtonDown(QPoint(frame.x() + frame.width(), frame.y() + frame.height()));
    EXPECT_TRUE(key->isRecording());
    p.mouseLeftButtonDown(QPoint(frame.x() + frame.width() + 1, frame.y()));
    EXPECT_FALSE(key->isRecording());

    record(p);
    ASSERT_TRUE(key->startRecording());
    QTest::mouseClick(p.defaultSharingOption(), Qt::LeftButton);
    EXPECT_FALSE(key->isRecording());
    EXPECT_EQ(hotKey(), before);
    clickButton(p.cancelSettingBtn());
    EXPECT_EQ(hotKey(), before);
}

TEST_F(PreferencesPopupTest, FunctionKeysConfirmedInTheirPopupAreSavedByOkOnly) {
    PreferencesWindowController& p = open();
    clickButton(p.kmShortcutButton());
    SettingPopup* keys = p.settingPopup();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->rows(), QStringList{"F2:" + SettingPopup::getFunctionName(158)});
    keys->addDefaultShortcut();
    keys->comboxFunctionName()->setCurrentText(SettingPopup::getFunctionName(114));
    keys->didSelectionFunctionName();
    keys->comboxHotKey()->setCurrentText("F7");
    keys->didSelectedHotKey();
    keys->doneSetFunctionForHotKey();
    keys->didClickOkSettingShortCut();
    EXPECT_EQ(*p.recordValueHotKeys(), (ShortcutRecord{{"F2", 158}, {"F7", 114}}));
    EXPECT_EQ(stored().value("F7"), 0);  // not yet

    clickButton(p.kmsShortcutOKButton());
    const ShortcutRecord saved = stored();
    EXPECT_EQ(saved.value("F7"), 114);
    EXPECT_EQ(saved.value("F2"), 158);
    // The mouse buttons' entries are not the popup's to change.
    EXPECT_EQ(saved.value(QLatin1String(PhoneKeyDefaults::kRightMouseButtonKey)), 172);

    // Cancel after a confirmed change writes nothing.
    PreferencesWindowController& again = open();
    clickButton(again.kmShortcutButton());
    again.settingPopup()->didSelectedRow(0);
    again.settingPopup()->deleteFunction();
    again.settingPopup()->didClickOkSettingShortCut();
    clickButton(again.cancelSettingBtn());
    EXPECT_EQ(stored().value("F2"), 158);
}

TEST_F(PreferencesPopupTest, DefaultSharingModeOfTheConnectedPhone) {
    services.state = 1;
    services.record = QVariantMap{{"userFriendlyDisplayName", "Ann's phone"}};
    settings->setValue(
        "TLSettingStartModeList",
        QVariantList{
            QVariantMap{{"TLDeviceUserFrendlyDisplayName", "Other"}, {"TLDeviceStartMode", "PTL"}},
            QVariantMap{{"TLDeviceUserFrendlyDisplayName", "Ann's phone"}, {"TLDeviceStartMode", "KMS"}}});
    PreferencesWindowController& p = open();
    EXPECT_TRUE(p.isConnected());
    EXPECT_TRUE(p.defaultSharingOptionOutlet()->isEnabled());
    EXPECT_EQ(p.defaultSharingOptionOutlet()->selectedRow(), 1);
    const QString format = text("TLK_SETTINGS_DEFAULT_SHARING_OPTION");
    EXPECT_EQ(p.defaultSharingOption()->text(), settingstext::format(format, {"Ann's phone"}));
    p.defaultSharingOptionOutlet()->selectCellAtRow(0);
    p.didClickDefaultSharingOptionMatrix();
    ASSERT_EQ(services.saved.size(), 1);
    EXPECT_EQ(services.saved[0].value("TLDeviceStartMode"), "PTL");

    p.observeMainState(0);
    EXPECT_FALSE(p.defaultSharingOptionOutlet()->isEnabled());
    EXPECT_EQ(p.defaultSharingOption()->text(),
              settingstext::format(format, {text("TLK_SETTINGS_NO_DEVICE_CONNECTED")}));
}

// The function-key popup alone: its own codes, the sheet's enabling, Modify, the cancelled flag.
TEST(SettingPopupTest, OwnTableSheetAndRecordRebuiltOnOk) {
    ensureTestApp();
    EXPECT_EQ(SettingPopup::getMappingFunctionViaScanCode().value(text("TLK_SETTING_MENU")), 73);
    EXPECT_EQ(SettingPopup::getMappingFunctionViaScanCode().value(text("TLK_SETTING_HOME")), 71);
    EXPECT_EQ(SettingPopup::getMappingFunctionViaScanCode().value(text("TLK_SETTING_FAST_FORWARD")), 159);
    EXPECT_TRUE(SettingPopup::getFunctionName(127).isEmpty());

    ShortcutRecord record{{"F1", 114}, {"F3", 115}, {"F4", 127}};
    SettingPopup popup(record);
    EXPECT_EQ(popup.rows(), (QStringList{"F1:" + text("TLK_SETTING_VOLUME_DOWN"),
                                         "F3:" + text("TLK_SETTING_VOLUME_UP"), "F4:127"}));
    popup.addDefaultShortcut();
    EXPECT_EQ(popup.comboxFunctionName()->currentText(), "None");
    EXPECT_FALSE(popup.comboxHotKey()->isEnabled());
    EXPECT_FALSE(popup.okShortcutBtn()->isEnabled());
    popup.comboxFunctionName()->setCurrentText(text("TLK_SETTING_BACK"));
    popup.didSelectionFunctionName();
    EXPECT_TRUE(popup.comboxHotKey()->isEnabled());
    EXPECT_FALSE(popup.okShortcutBtn()->isEnabled());
    popup.comboxHotKey()->setCurrentText("F1");  // a second row for F1: the later one wins
    popup.didSelectedHotKey();
    EXPECT_FALSE(popup.okShortcutBtn()->isEnabled());  // F1 is not offered
    popup.comboxHotKey()->setCurrentText("F2");
    popup.didSelectedHotKey();
    EXPECT_TRUE(popup.okShortcutBtn()->isEnabled());
    popup.doneSetFunctionForHotKey();

    // Modify offers the row's own pair at the end of the lists and keeps its place.
    popup.didSelectedRow(1);
    popup.modifyDefaultShortCut();
    EXPECT_EQ(popup.comboxHotKey()->itemText(popup.comboxHotKey()->count() - 1), "F3");
    EXPECT_EQ(popup.comboxFunctionName()->currentText(), text("TLK_SETTING_VOLUME_UP"));
    popup.comboxHotKey()->setCurrentText("F9");
    popup.doneSetFunctionForHotKey();
    EXPECT_EQ(popup.rows().value(1), "F9:" + text("TLK_SETTING_VOLUME_UP"));

    popup.addDefaultShortcut();
    popup.cancelSetting();
    popup.didClickOkSettingShortCut();
    EXPECT_TRUE(popup.wasCancelled());
    EXPECT_EQ(record, (ShortcutRecord{{"F1", 114}, {"F9", 115}, {"F4", 127}, {"F2", 158}}));
}

}  // namespace

// The capture folder row: the change button's chooser stores an existing folder only, the button
// is usable again however the chooser ends, and the link opens the folder, made first if missing.
TEST_F(PreferencesPopupTest, CaptureFolderIsChosenAndOpened) {
    const QString chosen = dir.filePath(QStringLiteral("captures"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    const QString before = dir.filePath(QStringLiteral("not yet made"));
    settings->setValue("PreferenceSettingsCapturedImagePath", before);
    PreferencesWindowController& p = open();
    EXPECT_EQ(p.folderPath()->toolTip(), before);

    auto chooser = [&] { return p.window()->findChild<QFileDialog*>(); };
    const struct {
        const char* name;
        QString pick;  // empty: the chooser is cancelled
        bool stored;
    } cases[] = {
        {"cancelled", {}, false},
        {"a folder that went away", dir.filePath(QStringLiteral("gone")), false},
        {"an existing folder", chosen, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clickButton(p.saveCapturedImagePathButton());
        ASSERT_TRUE(tvtest::waitFor([&] { return chooser() && chooser()->isVisible(); }));
        EXPECT_FALSE(p.saveCapturedImagePathButton()->isEnabled()) << "one chooser at a time";
        if (c.pick.isEmpty()) {
            chooser()->reject();
        } else {
            QDir().mkpath(c.pick);
            chooser()->selectFile(c.pick);
            QDir(c.pick).removeRecursively();
            if (c.stored) {
                QDir().mkpath(c.pick);
            }
            static_cast<QDialog*>(chooser())->done(
                QDialog::Accepted);  // as the chooser ends on OK, without its own checks
        }
        ASSERT_TRUE(tvtest::waitFor([&] { return p.saveCapturedImagePathButton()->isEnabled(); }));
        EXPECT_EQ(settings->stringForKey("PreferenceSettingsCapturedImagePath"), c.stored ? chosen : before);
        auto* alert = p.window()->findChild<QMessageBox*>();
        EXPECT_EQ(alert != nullptr, !c.stored && !c.pick.isEmpty());
        if (alert) {
            EXPECT_EQ(alert->text(), "Error");
            EXPECT_EQ(alert->informativeText(), "The folder you chosen was deleted.");
            delete alert;
        }
        ASSERT_TRUE(tvtest::waitFor([&] { return !chooser(); }));
    }
    EXPECT_EQ(p.folderPath()->toolTip(), chosen);

    settings->setValue("PreferenceSettingsCapturedImagePath", before);
    clickButton(p.folderPath());
    ASSERT_EQ(services.opened.size(), 1);
    EXPECT_EQ(services.opened.front(), QUrl::fromLocalFile(before));
    EXPECT_TRUE(QFileInfo(before).isDir());
}
