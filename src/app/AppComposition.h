// The composition root's adapters: the modules that do not include each other meet here.
//
// - Device connectivity (the USB connectivity operator and the connection record) and the main
//   window controller: the operator reports USB phones to the main window controller, which
//   builds the record and starts the main controller with it.
// - The main controller's screen-sharing child: `PTLController` with its device event channel
//   (`IDCCommunicator`, whose delegate calls go back to the session), the phone-screen window
//   (`PTLWindowController`) and the main controller's side of the session.
// - The phone-screen window's keys reach the session as the phone's scan codes (the raw key
//   listener's role: X keycodes are evdev codes plus 8, and the phone takes evdev codes).
// - A phone that connects is mirrored without further action: once its connection is up
//   without a mode, the application asks for screen sharing, as the status item's "Open" would.
//
// Threads: main thread. The connectivity operator's delegate calls arrive there.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "app/LoomWireServices.h"

class AppChildFactory;
class LoomWireMainController;
class LoomWireMainWindowController;
class MTAppDelegate;
class Settings;
class DashboardPopups;

class AppComposition : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Screen sharing is asked for as soon as a phone is connected (the main job).
        bool mirrorOnConnect = true;
        // Replaces the pass-key confirmation popup (tests confirm it themselves).
        DashboardPopups* popups = nullptr;
    };

    // Fills `factory` (screen sharing) and returns the services the main controller and the
    // application delegate are built with; call before either is created.
    AppComposition(AppChildFactory& factory, Settings& settings, Options options);
    ~AppComposition() override;
    LoomWireServices services();

    // After the main controller and the delegate exist: the main window controller, the
    // connectivity operator and the phone-screen window's host.
    void attach(LoomWireMainController& controller, MTAppDelegate& delegate);
    // Only the session's parts, beside a main window controller and connectivity that the
    // application composes elsewhere (the status item's and first-launch view's composition).
    void attachSession(LoomWireMainController& controller, MTAppDelegate& delegate,
                       LoomWireMainWindowController& window);
    // The first-launch view's start: the device machinery and the USB service.
    void startDevices();
    // Wi-Fi: a phone at `ip` (what a decoded PIN names).
    void connectWifi(const QString& ip);
    // Before the application ends: the connectivity operator stops, the window goes.
    void shutdown();

    LoomWireMainWindowController* mainWindowController() const;

private:
    void attachSessionParts();
    struct Impl;
    std::unique_ptr<Impl> d_;
};
