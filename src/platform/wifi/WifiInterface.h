// The computer's Wi-Fi, as the hotspot, the dashboard and the first-launch page need it: the
// current network's name, the saved profile it runs on, the radio's power, scanning for a
// network by name, joining one, and bringing a saved profile back.
//
// `NetworkManagerWifi` is the real one; tests use it against a fake NetworkManager.
//
// Threads: main thread. The reads are short round trips to the daemon; everything that waits on
// the radio (scans, activation) is asynchronous and answers through its callback on the main
// thread, never blocking it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class WifiInterface : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool)>;

    using QObject::QObject;
    ~WifiInterface() override = default;

    // A Wi-Fi device exists.
    virtual bool isAvailable() = 0;
    virtual bool isPowered() = 0;
    // Turns the radio on or off; false when the request was refused.
    virtual bool setPowered(bool on) = 0;
    // The name of the network the device is on; empty when it is on none.
    virtual QString currentSsid() = 0;
    // The UUID of the saved profile the device runs on; empty when none.
    virtual QString activeProfileUuid() = 0;

    // One scan round: asks for a scan and then answers whether a network of that name is listed.
    virtual void scanForSsid(const QString& ssid, Done done) = 0;
    // Joins `ssid` with `psk` (empty: an open network) through a profile that lives only until it
    // is left; `done(true)` once the device is connected, `done(false)` when the attempt ended.
    virtual void joinNetwork(const QString& ssid, const QByteArray& psk, Done done) = 0;
    // Activates the saved profile `uuid` again on the Wi-Fi device.
    virtual void activateProfile(const QString& uuid, Done done) = 0;
};
