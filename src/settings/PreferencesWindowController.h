// The preferences popup: a single-page window of older preferences. Start at login, the
// auto-connect registration, the capture folder and the connected phone's default sharing mode
// take effect at once; the mode-change hot key (a modifier choice and the key button) and the
// function keys F1 to F12 (edited in the function-key popup) are pending until OK, and Cancel or
// closing the window writes none of them. Ending a recording of the key button by a click
// outside it keeps the recorded key pending; it is not saved by that click.
//
// No menu opens this window; tests and the settings gallery make it and show it.
//
// Threads: the main thread.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <optional>

#include "foundation/FunctionKeyShortcutStore.h"
#include "foundation/Settings.h"
#include "settings/CapturedImageFolder.h"
#include "settings/SettingPopup.h"
#include "settings/SettingsServices.h"
#include "settings/ShortCutRecorder.h"
#include "widgets/LoomWireMainWindow.h"
#include "widgets/MTButton.h"
#include "widgets/MTCheckBox.h"
#include "widgets/TLTextView.h"

class PreferencesWindowController : public QObject, public ShortCutRecorderDelegate {
    Q_OBJECT
public:
    static constexpr const char* kAutoCheckConnectWifi = "AutoCheckConnectWifi";
    static constexpr const char* kStartModeList = "TLSettingStartModeList";
    static constexpr const char* kCapturedImagePath = settings::kCapturedImagePathKey;

    // The pending hot key: each entry may be missing.
    struct PendingHotKey {
        std::optional<int> keyCode;
        std::optional<int> modifier;
        std::optional<QString> visualize;
        std::optional<QString> menuApply;
        bool empty() const { return !keyCode && !modifier && !visualize && !menuApply; }
    };

    PreferencesWindowController(Settings& settings, SettingsServices& services);
    ~PreferencesWindowController() override;

    TLWindow* window() const { return window_.get(); }
    void showWindow();

    // The main controller's state changed (0 idle, 1 and 2 a sharing mode).
    void observeMainState(int mainState);

    void didClickAutomaticallyStartMode();
    void mouseDownTextFieldClicked();
    void didClickAutomaticallyWifi();
    void didClickDefaultSharingOptionMatrix();
    // The capture folder: the link opens it (made first when missing) in the file manager; the
    // change button opens a window-modal folder chooser, whose choice is stored only when it is
    // an existing folder.
    void didClickImagePathLink();
    void didClickCapturedImagePath();
    bool chooseCapturedImagePath(const QString& path);
    void didSelectItemComboBox(int index);
    // The function-key popup, opened window-modal; its end takes the confirmed table.
    void didClickAutoConnectDeviceButton();
    void didClickSettingOk();
    void didClickCancelSetting();
    // A left press in the window at `position` (window coordinates).
    void mouseLeftButtonDown(QPoint position);
    void ShortCutRecorderRecordValue(ShortCutRecorder* recorder,
                                     const std::optional<ShortCutRecord>& record) override;

    const PendingHotKey& recordValue() const { return recordValue_; }
    const std::optional<ShortcutRecord>& recordValueHotKeys() const { return recordValueHotKeys_; }
    bool isConnected() const { return isConnected_; }
    SettingPopup* settingPopup() const { return settingPopup_; }

    MTCheckBox* automaticallyStartInsideString() const { return automaticallyStartInsideString_; }
    MTTextField* automaticallyStartInsideLabelString() const { return automaticallyStartLabel_; }
    MTCheckBox* automaticallyConnectInsideString() const { return automaticallyConnectInsideString_; }
    QLabel* defaultSharingOption() const { return defaultSharingOption_; }
    MTMatrix* defaultSharingOptionOutlet() const { return matrix_; }
    QComboBox* modeSwitchShortcutCombo1() const { return combo_; }
    ShortCutRecorder* modeSwitchKeyCode() const { return keyButton_; }
    QPushButton* folderPath() const { return folderPath_; }
    MTButton* saveCapturedImagePathButton() const { return saveCapturedImagePathButton_; }
    MTButton* kmShortcutButton() const { return kmShortcutButton_; }
    MTButton* kmsShortcutOKButton() const { return okButton_; }
    MTButton* cancelSettingBtn() const { return cancelButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpLoomWireModeFromNSUserDefault();
    void setAttributedTitle();
    static constexpr int kMaxFolderPathWidth = 320;
    void close();
    QString displayName() const;

    Settings& settings_;
    SettingsServices& services_;
    std::unique_ptr<TLWindow> window_;
    bool isConnected_ = false;
    PendingHotKey recordValue_;
    std::optional<ShortcutRecord> recordValueHotKeys_;
    QPointer<SettingPopup> settingPopup_;

    MTCheckBox* automaticallyStartInsideString_;
    MTTextField* automaticallyStartLabel_;
    MTCheckBox* automaticallyConnectInsideString_;
    QLabel* defaultSharingOption_;
    MTMatrix* matrix_;
    QComboBox* combo_;
    ShortCutRecorder* keyButton_;
    QPushButton* folderPath_;
    MTButton* saveCapturedImagePathButton_;
    MTButton* kmShortcutButton_;
    MTButton* okButton_;
    MTButton* cancelButton_;
};

// The auto-connect registration both older windows share: "RegisterAutoConnectDevice", the
// phone's model name under "DeviceName" (one name for both windows), its MAC address in lower case
// and its pairing key's digest; without a connection the registration names no phone.
namespace settingsautoconnect {
void registerDevice(Settings& settings, SettingsServices& services);
void removeDevice(Settings& settings);
}  // namespace settingsautoconnect
