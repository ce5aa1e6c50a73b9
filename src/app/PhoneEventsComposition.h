// The phone's notifications in the running application: one notification manager per connection,
// its blocked-app list loaded for the connected phone; the one notification bubble, closed when a
// connection ends; and what both ask of the application (the connected phone, the requests that
// go to it, the desktop's browser and file manager), forwarded to their owners. Beside them, the
// dashboard's music panel (`MusicPanelOfDashboard`), which DashboardComposition makes.
//
// Over USB the phone's HTTP server (icons and thumbnails) is reached through the connection's
// forwards, so the icon addresses are opened through the record's forward while it is connected.
//
// Threads: main thread.
#pragma once

#include <QPointer>
#include <memory>

#include "phoneevents/LoomWirePlayMusicView.h"
#include "phoneevents/MediaMusicPlayer.h"
#include "phoneevents/PhoneEventsServices.h"

class BPNotificationsWindowController;
class DashboardWindows;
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

namespace appcomposition {

// The music panel of the connected phone's dashboard: made inside each new dashboard's music
// host, it plays through the one desktop player (made with the first panel), and asks the
// dashboard's view, the main controller and the phone-screen window what it needs. Its control
// words go to the main controller, which has no message for them.
class MusicPanelOfDashboard : public MusicPanelHost, public LoomWirePlayMusicViewDelegate {
public:
    MusicPanelOfDashboard(Settings& settings, LoomWireMainController& c, DashboardWindows*& windows)
        : settings_(settings), c_(c), windows_(windows) {}
    ~MusicPanelOfDashboard() override;

    void makeIn(QWidget* host);
    LoomWirePlayMusicView* panel() const { return panel_; }
    MediaMusicPlayer* player() const { return player_.get(); }

    // ---- MusicPanelHost ----
    void setupPlayMusicView(bool open) override;
    void removeOwnSubView() override;
    int mainState() const override;
    void setMainState(int s) override;
    int ptlWindowState() const override;
    void launchAppWithPackageName(const QVariantMap& entry) override;

    // ---- LoomWirePlayMusicViewDelegate ----
    void controlPlayMusic(const QString& word) override;

private:
    Settings& settings_;
    LoomWireMainController& c_;
    DashboardWindows*& windows_;
    std::unique_ptr<MediaMusicPlayer> player_;
    QPointer<LoomWirePlayMusicView> panel_;
};

}  // namespace appcomposition
