// The one composition of the running application: `main` runs it, and so do the whole-application
// tests and benchmarks, which inject what they need through Options.
//
// It creates the modules and meets them here, where none includes the other:
// - the main channel's child factory (`AppChildFactory`), with the channel's calls into the
//   main window, device connectivity, the hotspot manager and the session utility;
// - the main window controller, status item, menus, first-launch view and dashboard
//   (`DashboardComposition`), with the USB connectivity operator and the connection record;
// - the main controller and the application delegate, the termination signals and the
//   application's active state;
// - the screen-sharing session (`PTLController`) with its device event channel
//   (`IDCCommunicator`) and the phone-screen window (`PTLWindowController`); the phone-screen
//   window's keys reach the session as the phone's scan codes (X keycodes are evdev codes plus 8,
//   and the phone takes evdev codes);
// - the device event channel's windows, popups and browser, with the application's system
//   information and user defaults;
// - the main controller's session services (`LoomWireMainControllerServices`: the requests to
//   the phone, the hotspot's among them, and the favourites);
// - the connectivity operator's session flags, main controller and windows
//   (`MTLConnectivityServices`), and the phone hotspot's services;
// - one Wi-Fi layer (NetworkManager, or what a test gives) for the hotspot, the first-launch page
//   and its QR code.
// A phone that connects is mirrored without further action: once its connection is up without
// a mode, the application asks for screen sharing, as the status item's "Open" would.
//
// Threads: main thread. The connectivity operator's services may be called on the connection
// library's threads; what they change on the main thread is carried there.
#pragma once

#include <QObject>
#include <memory>

#include "app/LoomWireServices.h"
#include "dashboard/DashboardServices.h"
#include "deviceevents/IDCServices.h"
#include "phoneevents/PhoneEventsServices.h"

class PTLMainControllerServices;

class DashboardComposition;
class LoomWireMainController;
class LoomWireMainControllerServices;
class LoomWireMainWindowController;
class MTAppDelegate;
class MTLConnectivityServices;
class PhoneEventsComposition;
class HotspotServices;
class Settings;
class WifiInterface;

class AppComposition : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Screen sharing is asked for as soon as a phone is connected (the main job).
        bool mirrorOnConnect = true;
        // Asks the user to confirm the pairing pass key (null: the pass-key window).
        DashboardPopups* passKeyPopup = nullptr;
        // The computer's Wi-Fi layer, for the hotspot, the first-launch page and the QR code
        // (null: NetworkManager).
        WifiInterface* wifi = nullptr;
        // The port the QR code's listener takes (tests: 0, a port the kernel chooses).
        quint16 qrListenerPort = 15001;
        // The screen-sharing upload over HTTP, for files dropped on the phone window while
        // screen sharing runs (null: the keyboard/mouse file channel carries them, as it does
        // in keyboard/mouse mode).
        std::function<void(const QStringList& paths)> screenShareUpload;
    };

    // Every service slot the composition fills, as the modules hold them: a test checks that
    // none is left at its do-nothing default.
    struct ComposedServices {
        LoomWireServices mainController;
        MCServices mainChannel;
        DashboardServices mainWindow;
        MTLConnectivityServices* connectivityOperator = nullptr;
        HotspotServices* hotspot = nullptr;
        WifiInterface* hotspotWifi = nullptr;
        LoomWireMainControllerServices* sessionServices = nullptr;
        // What each session's device event channel is given; the delegate and the main
        // controller's view come from the session itself.
        IDCServices deviceEvents;
        PhoneEventsServices notifications;
        // What the dashboard's notification list sends a reply through.
        PhoneEventsServices dashboardNotifications;
        // What a screen-sharing session asks of the main controller and the windows around it.
        PTLMainControllerServices* screenShareMain = nullptr;
    };

    AppComposition(Settings& settings, Options options);
    ~AppComposition() override;
    AppComposition(const AppComposition&) = delete;
    AppComposition& operator=(const AppComposition&) = delete;

    // The launch sequence: the delegate's launch checks, the main window controller, the status
    // item (shown) and the session's parts; then, once the tray shows the icon (or at the next
    // turn of the event loop without a tray that embeds it), the first-launch view's load (which
    // starts the connection road). False when the application must end at once.
    bool launch();
    // True once the first-launch view has loaded (the launch's second part has run); it never
    // runs when a quit came first.
    bool hasFinishedLaunching() const;
    // Before the application ends: the connectivity operator stops, the phone-screen window goes.
    // Runs by itself when the delegate's orderly quit has finished (and the event loop then ends).
    void shutdown();

    LoomWireMainController& mainController() const;
    MTAppDelegate& delegate() const;
    DashboardComposition& dashboard() const;
    // After launch().
    LoomWireMainWindowController* mainWindowController() const;
    // The phone's notifications: the connection's manager and the bubble.
    PhoneEventsComposition& notifications() const;

    ComposedServices composedServices() const;

private:
    static void releaseOperatorsLeftInTheEventQueue();

    struct Impl;
    std::unique_ptr<Impl> d_;
};
