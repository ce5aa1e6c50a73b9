// The settings window in the running application: what it needs of the application (the login
// item, the main controller's notification flags and window count, the display-sleep inhibit, the
// update check and its popups, the browser), and the one window, made on first opening.
//
// Threads: the main thread.
#pragma once

#include <functional>
#include <memory>

#include "settings/SettingsServices.h"

class LoomWireMainController;
class NewSettingWindowController;
class Settings;

class AppSettingsServices : public SettingsServices {
public:
    // `countWindow` raises or lowers the main controller's window count; the resolution window
    // keeps its choice in `settings`.
    AppSettingsServices(LoomWireMainController* mainController, std::function<void(bool)> countWindow,
                        Settings& settings);

    std::optional<QString> setStartAtLogin(bool on) override;
    void updateReceivedNotification() override;
    void disableScreenSaver() override;
    void enableScreenSaver() override;
    void changeWindowCount(bool up) override;
    void windowClosed() override;
    void checkUpdateForInformationPopUp(std::function<void(UpdateCheck)> answer) override;
    void showCheckingUpdatePopup() override;
    void closePopup() override;
    void showLatestUpdatePopup() override;
    void showUpdateOfferPopup() override;
    void openUrl(const QUrl& url) override;
    // A new resolution window, owned by `host` and shown modal to it, with the upright slider of
    // the settings; it frees itself when it ends.
    QWidget* showResolutionWindow(QWidget* host) override;

private:
    LoomWireMainController* mainController_;
    std::function<void(bool)> countWindow_;
    Settings& settings_;
};

class SettingsComposition {
public:
    SettingsComposition(Settings& settings, std::unique_ptr<SettingsServices> services);
    ~SettingsComposition();

    // Opens the settings window (the tray's and the application menu's Preferences, the main
    // window's settings button).
    void showSettingWC();
    NewSettingWindowController* controller() const { return controller_.get(); }
    SettingsServices& services() const { return *services_; }

private:
    Settings& settings_;
    std::unique_ptr<SettingsServices> services_;
    std::unique_ptr<NewSettingWindowController> controller_;
};
