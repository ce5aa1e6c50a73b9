// The phone's notifications in the running application: one notification manager per connection,
// its blocked-app list loaded for the connected phone; the one notification bubble, closed when a
// connection ends; and what both ask of the application (the connected phone, the requests that
// go to it, the desktop's browser and file manager), forwarded to their owners.
//
// Over USB the phone's HTTP server (icons and thumbnails) is reached through the connection's
// forwards, so the icon addresses are opened through the record's forward while it is connected.
//
// Threads: main thread.
#pragma once

#include <memory>

#include "phoneevents/PhoneEventsServices.h"

class BPNotificationsWindowController;
class LoomWireMainController;
class Settings;
class TLNotificationManager;

class PhoneEventsComposition {
public:
    PhoneEventsComposition(Settings& settings, LoomWireMainController& controller);
    ~PhoneEventsComposition();
    PhoneEventsComposition(const PhoneEventsComposition&) = delete;
    PhoneEventsComposition& operator=(const PhoneEventsComposition&) = delete;

    // The main controller's mode went from `previous` to `state`: a connection came up (from
    // none) or ended (back to none).
    void mainStateChanged(int previous, int state);

    // The connection's manager (null while no phone is connected).
    TLNotificationManager* notifyManager() const;
    // The bubble, made on the first call.
    BPNotificationsWindowController& bubble() const;
    // Whether the bubble has been made.
    bool hasBubble() const;
    // The services the manager and the bubble are given.
    PhoneEventsServices services() const;

private:
    class Impl;
    std::unique_ptr<Impl> d_;
};
