// `WifiInterface` over NetworkManager's D-Bus API (org.freedesktop.NetworkManager):
//   root object: GetDevices, the WirelessEnabled property, ActivateConnection,
//                AddAndActivateConnection2 (with "persist": "volatile");
//   device:      DeviceType (2 = Wi-Fi), ActiveConnection, ActiveAccessPoint;
//                Device.Wireless RequestScan and GetAllAccessPoints; AccessPoint Ssid, Strength;
//   settings:    GetConnectionByUuid; Connection.Active Uuid, State and StateChanged.
// Secrets are never asked for: a network's key goes only into the settings map of the volatile
// profile that joins it, and a previous network is brought back through its saved profile.
//
// The system bus is used unless TV_NM_BUS=session (tests run a fake NetworkManager on a private
// session bus).
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>

#include "platform/wifi/WifiInterface.h"

class NetworkManagerWifi : public WifiInterface {
    Q_OBJECT
public:
    explicit NetworkManagerWifi(QObject* parent = nullptr);
    ~NetworkManagerWifi() override;

    static QDBusConnection bus();

    // How long one activation may take before it counts as failed (default 30 s).
    void setActivationTimeoutMs(int ms) { activationTimeoutMs_ = ms; }

    bool isAvailable() override;
    bool isPowered() override;
    bool setPowered(bool on) override;
    void switchPowerOn(PowerDone done) override;
    int signalStrength() override;
    QString currentSsid() override;
    QString activeProfileUuid() override;
    void scanForSsid(const QString& ssid, Done done) override;
    void joinNetwork(const QString& ssid, const QByteArray& psk, Done done) override;
    void activateProfile(const QString& uuid, Done done) override;

private slots:
    void activeStateChanged(uint state, uint reason, const QDBusMessage& message);

private:
    QString wifiDevice();
    QVariant property(const QString& path, const QString& interface, const QString& name);
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {});
    // Waits (asynchronously) for the activation `activePath` to reach activated or deactivated.
    void awaitActivation(const QString& activePath, Done done);
    void finishActivation(const QString& activePath, bool ok);

    QDBusConnection bus_;
    QString device_;
    int activationTimeoutMs_ = 30000;
    // Activations in flight, by active-connection path; and states seen before their reply came.
    struct Pending {
        Done done;
        std::unique_ptr<QTimer> timer;
    };
    std::map<QString, Pending> pending_;
    QHash<QString, uint> earlyStates_;
};
