// The composition of the main window controller, the status item and the application menu
// (tv_dashboard) into the application: their services forwarded to the application core, the
// delegate and the session utility, and the application core's and main channel's calls into
// the main window controller; the first-launch view and the information windows
// (DashboardWindows); the dashboard (DashboardContent), which becomes the main window's content
// when a phone connects; the pass-key question; the hotspot item's calls into the phone hotspot;
// Wi-Fi discovery, kept beside the main window controller.
//
// Threads: main thread.
#pragma once

#include <memory>

#include "app/LoomWireServices.h"
#include "dashboard/DashboardServices.h"
#include "mainchannel/MCServices.h"

class AppChildFactory;
class DashboardContent;
class QWidget;
class LoomWireMainController;
class LoomWireMainWindowController;
class MainMenuController;
class MTAppDelegate;
class Settings;
class WLanDiscoverManager;

class DashboardComposition {
public:
    // `passKey` asks the user to confirm the pairing pass key (null: the pass-key window).
    DashboardComposition(Settings& settings, AppChildFactory& factory, DashboardPopups* passKey = nullptr);
    ~DashboardComposition();
    DashboardComposition(const DashboardComposition&) = delete;
    DashboardComposition& operator=(const DashboardComposition&) = delete;

    // What the application core calls of the main window (give it to the controller and delegate).
    LoomWireMainWindowServices* mainWindowServices();
    // The USB connectivity operator as the application core uses it (give it to both too).
    LoomWireConnectivityServices* connectivityServices();

    // Builds the controllers once the main controller and the delegate exist; shows the status item.
    void compose(LoomWireMainController& mainController, MTAppDelegate& delegate);

    // The first-launch view's load: the way into the connection road (once per load it ends in
    // the main window controller's willConnectDevice).
    void firstLaunchViewDidLoad();

    LoomWireMainWindowController* mainWindowController() const;
    MainMenuController* mainMenuController() const;
    DashboardContent* dashboardContent() const;
    QWidget* mainWindow() const;
    // The main window controller's services, as composed (after compose()).
    const DashboardServices& services() const;
    // Wi-Fi discovery, made with the main window controller (after compose()).
    WLanDiscoverManager* discovery() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
