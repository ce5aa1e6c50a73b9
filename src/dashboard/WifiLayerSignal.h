// The first-launch page's and the dashboard's view of the computer's one Wi-Fi layer: its signal
// in dBm (0 when there is none) and the radio switch of "Turn on Wi-Fi".
//
// Threads: main thread.
#pragma once

#include "dashboard/DashboardServices.h"
#include "platform/wifi/WifiInterface.h"

class WifiLayerSignal : public WifiSignalSource, public WifiPowerSwitch {
public:
    explicit WifiLayerSignal(WifiInterface& wifi) : wifi_(&wifi) {}

    int rssiValue() const override {
        const int percent = wifi_->signalStrength();
        return percent < 0 ? 0 : percentToDbm(percent);
    }
    void setWifiPowerOn(Done done) override { wifi_->switchPowerOn(std::move(done)); }

private:
    WifiInterface* wifi_;  // reading the signal does not change the layer
};
