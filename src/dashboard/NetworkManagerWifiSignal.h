// The computer's Wi-Fi as the first-launch page reads and switches it, over NetworkManager's
// D-Bus interface: the signal of the network the Wi-Fi device is on, and the radio switch
// ("WirelessEnabled", which polkit may refuse).
//
// The system bus by default; TV_NM_BUS=session selects the session bus (tests run a fake
// NetworkManager on a private one).
//
// Threads: main thread. The reads are short round trips (a bounded time-out); the switch is
// asynchronous and answers on the main thread.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include "dashboard/FirstLaunchViewServices.h"

class NetworkManagerWifiSignal : public QObject, public WifiSignalSource, public WifiPowerSwitch {
    Q_OBJECT
public:
    explicit NetworkManagerWifiSignal(QObject* parent = nullptr);

    int rssiValue() const override;
    void setWifiPowerOn(Done done) override;

private:
    mutable QDBusConnection bus_;  // reading properties does not change the source
};
