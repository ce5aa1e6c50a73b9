// What the settings window needs of the rest of the application, as nullable interfaces with
// empty default bodies; the composition (src/app) forwards them to their owners and tests plug in
// recording fakes.
//
// Threads: the main thread.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

class QWidget;

class SettingsServices {
public:
    virtual ~SettingsServices() = default;

    // The login item (the XDG autostart entry). Answers the reason when the change failed.
    virtual std::optional<QString> setStartAtLogin(bool /*on*/) { return std::nullopt; }
    // The main controller re-reads its notification flags.
    virtual void updateReceivedNotification() {}
    // The display-sleep inhibit while the phone screen shows (taken only while it shows).
    virtual void disableScreenSaver() {}
    virtual void enableScreenSaver() {}
    // The main controller's count of open top-level windows.
    virtual void changeWindowCount(bool /*up*/) {}
    // The window closed: the Dock icon (the taskbar entry) may go.
    virtual void windowClosed() {}

    // The manual update check: `answer` gets the update service's answer later, from the event
    // loop (the window may be gone by then).
    enum class UpdateCheck { Newer, Latest, Failed };
    virtual void checkUpdateForInformationPopUp(std::function<void(UpdateCheck)> answer) {
        answer(UpdateCheck::Failed);
    }
    virtual void showCheckingUpdatePopup() {}
    virtual void closePopup() {}
    virtual void showLatestUpdatePopup() {}
    // A newer version: the main controller's flag and the popup that offers it.
    virtual void showUpdateOfferPopup() {}
    virtual void showUpdateCheckFailed(const QString& /*message*/) {}

    // Opens an http or https address in the browser.
    virtual void openUrl(const QUrl& /*url*/) {}

    // ---- what the older settings windows read of the connection and the main controller ----

    // The current connection record's named fields ("modelName", "userFriendlyDisplayName",
    // "peerMacAddress", "srcWfdSupport", "ptlType", "qbrowser", ...); none without a record.
    virtual std::optional<QVariantMap> connectionRecord() { return std::nullopt; }
    virtual bool isWifiConnection() { return false; }
    // The main controller's state: 0 idle, 1 and 2 a sharing mode, higher the connected states.
    virtual int mainState() { return 0; }
    // The connected phone's name as the main window shows it; empty before a connection.
    virtual QString connectedDeviceName() { return {}; }
    // The pairing keys exist, and the pass key of the current pairing (digits).
    virtual bool isCryptoPPShouldGenerated() { return false; }
    virtual QString passKey() { return {}; }
    // The phone's public key of the current pairing on the main channel; empty when none.
    virtual QString pairedKey() { return {}; }
    // The main window's dashboard and what the phone supports of it.
    virtual bool isDashBoardAppear() { return false; }
    virtual bool isSupportContinuePlayVideo() { return false; }
    virtual void postVideoStreamingEnable(bool /*on*/) {}
    virtual void addDragDropViewToDashboard() {}
    virtual void removeDragDropViewToDashboard() {}
    virtual void setIsAllowUpdateCursor(bool /*allow*/) {}
    // The main channel's audio-path switch: whether the phone supports it, and the message that
    // tells the phone the stored choice.
    virtual bool isSupportAudioPathChange() { return false; }
    virtual void sendAudioPathChange() {}
    // The connected phone's blocked apps ({"APP_NAME", "APP_ICON", "APP_PACKAGE"}), in order, and
    // unblocking the one at an index of that list.
    virtual QVariantList listBlockNotificationApps() { return {}; }
    virtual void removeBlockAppWithIndex(int /*index*/) {}
    // A phone's default sharing mode: the entry is placed first in "TLSettingStartModeList"
    // (the earlier entry of that name removed, the list kept short).
    virtual void saveSharingOption(const QVariantMap& /*entry*/) {}
    // The resolution window as a modal child of `host`; its Apply posts "CHANGE_RESOLUTION_TEXT".
    // Answers the window (owned by `host`), or null when there is none to show.
    virtual QWidget* showResolutionWindow(QWidget* /*host*/) { return nullptr; }
};
