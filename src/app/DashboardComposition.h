// The composition of the main window controller, the status item and the application menu
// (tv_dashboard) into the application: their services forwarded to the application core, the
// delegate and the session utility, and the application core's and main channel's calls into
// the main window controller; the first-launch view and the information windows
// (DashboardWindows); the dashboard (DashboardContent), which becomes the main window's content
// when a phone connects; the pass-key question; the hotspot item's calls into the phone hotspot;
// Wi-Fi discovery, kept beside the main window controller; the first-launch page's Wi-Fi signal
// and switch, and its QR code with the code's listener, over the application's one Wi-Fi layer.
//
// Threads: main thread.
#pragma once

#include <QtGlobal>
#include <memory>

#include "app/LoomWireServices.h"
#include "dashboard/DashboardServices.h"
#include "mainchannel/MCServices.h"
#include "phoneevents/PhoneEventsServices.h"

class AppChildFactory;
class DashboardContent;
class FirstLauchPortConnection;
class FirstLaunchViewController;
class LoomWirePlayMusicView;
class MediaMusicPlayer;
class QWidget;
class LoomWireMainController;
class LoomWireMainWindowController;
class MainMenuController;
class MTAppDelegate;
class Settings;
class SettingsComposition;
class WLanDiscoverManager;
class WifiInterface;

class DragDropServices;

class DashboardComposition {
public:
    // `wifi` is the application's Wi-Fi layer; `passKey` asks the user to confirm the pairing pass
    // key (null: the pass-key window); the QR code's listener takes `qrPort` (0: the kernel's choice).
    DashboardComposition(Settings& settings, AppChildFactory& factory, WifiInterface& wifi,
                         DashboardPopups* passKey = nullptr, quint16 qrPort = 15001);
    ~DashboardComposition();
    DashboardComposition(const DashboardComposition&) = delete;
    DashboardComposition& operator=(const DashboardComposition&) = delete;

    // What the application core calls of the main window (give it to the controller and delegate).
    LoomWireMainWindowServices* mainWindowServices();
    // The USB connectivity operator as the application core uses it (give it to both too).
    LoomWireConnectivityServices* connectivityServices();

    // Builds the controllers once the main controller and the delegate exist; shows the status item.
    void compose(LoomWireMainController& mainController, MTAppDelegate& delegate);

    // The application menu, after the status item is shown.
    void buildMenuBar();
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
    // The first-launch view and its QR code's listener (after firstLaunchViewDidLoad()).
    FirstLaunchViewController* firstLaunchController() const;
    FirstLauchPortConnection& qrListener() const;
    // What the dashboard's notification list sends through; before the dashboard's view opens.
    void setPhoneEventsServices(PhoneEventsServices services);
    const PhoneEventsServices& phoneEventsServices() const;

    // What the dashboard's file drop area sends through; before the dashboard's view opens.
    void setDropTargetServices(DragDropServices* services);

    // The music panel of the connected phone's dashboard (null while there is none).
    LoomWirePlayMusicView* musicPanel() const;
    // The desktop's media player the panels play through (null until the first panel is made).
    MediaMusicPlayer* musicPlayer() const;
    // The settings windows' composition (after compose()).
    SettingsComposition* settingsComposition() const;
    // 1 while the phone rings, 0 otherwise: the dashboard's expanded views switch between their
    // in-call and normal states.
    void setExpandableViewState(int state);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
