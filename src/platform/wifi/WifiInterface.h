// The computer's Wi-Fi, as the hotspot, the dashboard, the first-launch page and the QR code need
// it: the current network's name and signal, the saved profile it runs on, the radio's power,
// scanning for a network by name, joining one, and bringing a saved profile back. The application
// makes one and passes it wherever the computer's Wi-Fi is read or changed.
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
    // Turns the radio on and answers later, with the system's reason when it was refused; for
    // the user's own switch, which polkit may hold up with a question.
    using PowerDone = std::function<void(bool ok, const QString& error)>;
    virtual void switchPowerOn(PowerDone done) {
        const bool ok = setPowered(true);
        done(ok, ok ? QString() : QStringLiteral("refused"));
    }
    // The signal of the access point the device is on, in percent (0..100); -1 when there is
    // none (no device, radio off, not associated).
    virtual int signalStrength() { return -1; }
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
