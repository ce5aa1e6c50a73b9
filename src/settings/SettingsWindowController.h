// The tabbed settings window: three pages chosen by tab buttons. Connections: start at login,
// the auto-connect registration with the pass-key line of the current pairing, the start-up
// sharing mode and the file drop zone. Notifications: receiving phone notifications, their popup,
// internet notifications and the list of blocked apps. General (STGeneralView, in a scroll area):
// the resolution text and its button, keeping the screen on, the capture folder, the
// keyboard/mouse shortcut window, the call volume booster, continued video play, the Command
// position as Control and the audio path.
//
// No menu opens this window; tests and the settings gallery make it and call ShowSettingsWindow.
//
// A box of the kit toggles on release; the actions of these windows are run just before that
// (they read the state the box is leaving), the check-box delegate right after.
//
// Threads: the main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QStandardItemModel>
#include <functional>
#include <memory>

#include "foundation/FunctionKeyShortcutStore.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "settings/CapturedImageFolder.h"
#include "settings/STGeneralView.h"
#include "settings/SettingTitleView.h"
#include "settings/SettingsServices.h"
#include "widgets/LoomWireMainWindow.h"
#include "widgets/MTButton.h"
#include "widgets/MTCheckBox.h"
#include "widgets/MTTabelView.h"
#include "widgets/TLTextView.h"

class KeyboardMouseWindowController;

// One row of the blocked-apps list: the app's icon and name and a button that unblocks it.
class STBlockedAppsTableCellViewDelegate {
public:
    virtual ~STBlockedAppsTableCellViewDelegate() = default;
    virtual void removeAppInBlockedListAtIndex(int index) = 0;
};

class STBlockedApsTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit STBlockedApsTableCellView(QWidget* parent = nullptr);
    void setOwnerDelegate(STBlockedAppsTableCellViewDelegate* delegate) { delegate_ = delegate; }
    QLabel* iconAp() const { return iconAp_; }
    QLabel* apName() const { return apName_; }
    MTButton* closeButton() const { return closeButton_; }
    int cellIndex() const { return cellIndex_; }
    void setCellIndex(int index) { cellIndex_ = index; }
    void closeButtonDidClick();

private:
    STBlockedAppsTableCellViewDelegate* delegate_ = nullptr;
    QLabel* iconAp_;
    QLabel* apName_;
    MTButton* closeButton_;
    int cellIndex_ = 0;
};

class SettingsWindowController : public QObject,
                                 public MTcheckBoxDelegate,
                                 public STBlockedAppsTableCellViewDelegate {
    Q_OBJECT
public:
    // Settings keys of the window.
    static constexpr const char* kStartAtLogIn = "StartAtLogIn";
    static constexpr const char* kRegisterAutoConnectDevice = "RegisterAutoConnectDevice";
    static constexpr const char* kDeviceName = "DeviceName";
    static constexpr const char* kDeviceMacAddress = "DeviceMacAddress";
    // The registered phone's pairing identity: SHA-256 (hex) of the phone's public key of the
    // pairing on the main channel. A name and a MAC address can be claimed by any phone nearby;
    // the key cannot.
    static constexpr const char* kDevicePairingKey = "DevicePairingKey";
    static constexpr const char* kLoomwireMode = "LOOMWIRE_MODE";
    static constexpr const char* kCapturedImagePath = settings::kCapturedImagePathKey;
    static constexpr const char* kPositionSlider = "PositionSlider";
    static constexpr const char* kReceived = "IS_RECEIVED_NOTIFICATION";
    static constexpr const char* kShowPopup = "IS_SHOW_POPUP_NOTI";
    static constexpr const char* kInternet = "IS_RECEIVE_INTERNET_NOTI";
    static constexpr const char* kCallVolumeBooster = "CALL_VOLUME_BOOSTER";
    static constexpr const char* kContinuePlay = "CONTINUE_PLAY";
    static constexpr const char* kContinuePlayingVideo = "ContinuePlayingVideo";
    static constexpr const char* kCommandAsControl = "ENABLE_COMMAND_AS_CONTROL";
    static constexpr const char* kDisableScreenSaver = "RegisterDisableScreenSaver";
    static constexpr const char* kShowFileSharingField = "SHOW_FILE_SHARING_FIELD";
    static constexpr const char* kBlockListReload = "BLOCK_LIST_TABLE_RELOAD";

    SettingsWindowController(Settings& settings, SettingsServices& services);
    ~SettingsWindowController() override;

    LoomWireMainWindow* window() const { return window_.get(); }

    void ShowSettingsWindow();
    // The close button: fades out, then closes.
    void CloseSettingPopup();
    // Closes at once: the resolution window first, the status item back on.
    void close();

    int settingViewID() const { return settingViewID_; }
    void setSettingViewID(int id) { settingViewID_ = id; }
    void showSettingsViewWithTabID();
    void connectionsTabClick();
    void notificationTabClick();
    void genaralTabClick();

    // Options.
    void checkBoxDidClick(bool checked) override;
    void updateTLModeSelection(int mode);
    void setAttributedTitle();
    // Stores `path` when it names an existing folder; otherwise raises the alert and answers false.
    bool chooseCapturedImagePath(const QString& path);
    void didClickChangeCapturedImagePath();

    // Auto-connect and the pass-key line.
    void AutoconnectWifi();
    void RemoveAutoconnectWifi();
    void updateConnectionViewWithPasskey(const QString& passKey);

    // Resolution.
    void updateResolutionText();
    void didClickChangeResolution();

    // Blocked apps.
    void reloadBlockListTable();
    void removeAppInBlockedListAtIndex(int index) override;
    STBlockedApsTableCellView* blockedRow(int row) const;
    int blockedRowCount() const { return blockedModel_.rowCount(); }

    // The keyboard/mouse shortcut window, opened as a modal child.
    void setKeyMouseClick();
    KeyboardMouseWindowController* keyboardController() const { return keyboardController_.get(); }
    const ShortcutRecord& recordValueHotKeys() const { return recordValueHotKeys_; }

    // Controls.
    MTSettingButton* connectionsTab() const { return tabs_[0]; }
    MTSettingButton* notificationsTab() const { return tabs_[1]; }
    MTSettingButton* genaralTab() const { return tabs_[2]; }
    QWidget* ConnectionView() const { return connectionView_; }
    QWidget* NotificationView() const { return notificationView_; }
    QScrollArea* GeneralScrollView() const { return generalScrollView_; }
    STGeneralView* GeneralView() const { return generalView_; }
    MTCheckBox* automaticallyStartInsideString() const { return automaticallyStartInsideString_; }
    MTTextField* startLoomwireDescriptionText() const { return startLoomwireDescriptionText_; }
    MTCheckBox* automaticallyConnectInside() const { return automaticallyConnectInside_; }
    MTTextField* automaticallyConnectDescriptionText() const { return automaticallyConnectDescriptionText_; }
    SettingTitleView* passkeyTile() const { return passkeyTile_; }
    TLTextView* passkeyText() const { return passkeyText_; }
    STRadioButton* modeRadio(int mode) const { return modeRadios_[mode]; }
    MTCheckBox* showFileSharingFieldCheckBox() const { return showFileSharingFieldCheckBox_; }
    MTTextField* showFileSharingFieldText() const { return showFileSharingFieldText_; }
    MTCheckBox* receiveNotificationCheckBox() const { return receiveNotificationCheckBox_; }
    MTTextField* receiveNotificationDescriptionText() const { return receiveNotificationDescriptionText_; }
    MTCheckBox* showNotificationPopupCheckBox() const { return showNotificationPopupCheckBox_; }
    MTTextField* showNotificationPopupText() const { return showNotificationPopupText_; }
    MTCheckBox* doNotRecieveInternetNotificationCheckBox() const { return internetCheckBox_; }
    MTTextField* doNotRecieveInternetNotiText() const { return doNotRecieveInternetNotiText_; }
    MTTabelView* blockedApsTable() const { return blockedApsTable_; }
    // The General page's controls, under the window's names.
    MTCheckBox* makeVoiceCallCheckBox() const { return generalView_->volumeBoosterDuringCheckBox(); }
    MTCheckBox* continuePlayVideoCheckBox() const { return generalView_->continuePlayVideoCheckBox(); }
    MTCheckBox* keyBoardShortCutsEnableCheckBox() const {
        return generalView_->keyBoardShortCutsEnableCheckBox();
    }
    MTCheckBox* disableScreenSaverCheckBox() const { return generalView_->disableScreenSaverCheckBox(); }
    MTButton* changeResolutionButton() const { return generalView_->changeMirroredResolutionButton(); }
    MTButton* changeButton() const { return generalView_->changeCapturedImagePath(); }
    QLabel* resolutionText() const { return generalView_->resolutionText(); }
    MTTextField* folderPath() const { return generalView_->capturedImagePath(); }
    MTTextField* canContinueToPlayingVideoText() const { return generalView_->continueToPlayingVideoText(); }
    MTButton* setKeyMouseShortCutButton() const { return generalView_->setKeyboardAndMuouseShortcutButton(); }

    // The alert of a refused folder (the test hook sees its text instead of a dialog).
    std::function<void(const QString&)> alertHook;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUp();
    void buildConnectionPage();
    void buildNotificationPage();
    void setLocalizedString();
    void readOptions();
    void windowDidLoad();
    void updateResolutionButton();
    void updateDependentOptions(bool receiveChecked);
    void updateOptionEnabling();
    // Runs `action` when a left click on `box` is released over it, before the box toggles.
    void onBoxAction(MTCheckBox* box, std::function<void()> action);
    void toggleStartAtLogin(bool fromLabel);
    void didClickAutomaticallyWifi();
    void automaticallyConnectTextAction();
    void setContinuePlay(bool on, MTCheckBox* box);
    void setScreenSaver(bool on, MTCheckBox* box);

    Settings& settings_;
    SettingsServices& services_;
    std::unique_ptr<LoomWireMainWindow> window_;
    NotificationObserverSet observers_;
    std::map<QObject*, std::function<void()>> boxActions_;

    int settingViewID_ = 0;
    bool startAtLogin_ = false;
    bool isFirstActive_ = false;
    bool isFirstScroll_ = true;
    bool setMainWindow_ = false;
    ShortcutRecord recordValueHotKeys_;
    std::unique_ptr<KeyboardMouseWindowController> keyboardController_;
    QPointer<QWidget> resolutionWindow_;

    MTSettingButton* tabs_[3] = {};
    QWidget* connectionView_ = nullptr;
    QWidget* notificationView_ = nullptr;
    QScrollArea* generalScrollView_ = nullptr;
    STGeneralView* generalView_ = nullptr;
    MTCheckBox* automaticallyStartInsideString_ = nullptr;
    MTTextField* startLoomwireDescriptionText_ = nullptr;
    MTCheckBox* automaticallyConnectInside_ = nullptr;
    MTTextField* automaticallyConnectDescriptionText_ = nullptr;
    SettingTitleView* passkeyTile_ = nullptr;
    TLTextView* passkeyText_ = nullptr;
    STRadioButton* modeRadios_[3] = {};
    MTCheckBox* showFileSharingFieldCheckBox_ = nullptr;
    MTTextField* showFileSharingFieldText_ = nullptr;
    MTCheckBox* receiveNotificationCheckBox_ = nullptr;
    MTTextField* receiveNotificationDescriptionText_ = nullptr;
    MTCheckBox* showNotificationPopupCheckBox_ = nullptr;
    MTTextField* showNotificationPopupText_ = nullptr;
    MTCheckBox* internetCheckBox_ = nullptr;
    MTTextField* doNotRecieveInternetNotiText_ = nullptr;
    SettingTitleView* receiverNotificationTitle_ = nullptr;
    SettingTitleView* blockedApsTitle_ = nullptr;
    MTTabelView* blockedApsTable_ = nullptr;
    QStandardItemModel blockedModel_;
};
