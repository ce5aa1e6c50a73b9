// What the settings window needs of the rest of the application, as nullable interfaces with
// empty default bodies; the composition (src/app) forwards them to their owners and tests plug in
// recording fakes.
//
// Threads: the main thread.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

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

    // The manual update check: waits for the update service's answer.
    enum class UpdateCheck { Newer, Latest, Failed };
    virtual UpdateCheck checkUpdateForInformationPopUp() { return UpdateCheck::Failed; }
    virtual void showCheckingUpdatePopup() {}
    virtual void closePopup() {}
    virtual void showLatestUpdatePopup() {}
    // A newer version: the main controller's flag and the popup that offers it.
    virtual void showUpdateOfferPopup() {}
    virtual void showUpdateCheckFailed(const QString& /*message*/) {}

    // Opens an http or https address in the browser.
    virtual void openUrl(const QUrl& /*url*/) {}
};
