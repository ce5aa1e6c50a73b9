// The signal of the Wi-Fi network this computer is on, as the first-launch page and the
// dashboard's signal label read it. One source, one conversion from the percentage that
// NetworkManager reports.
#pragma once

class WifiSignalSource {
public:
    virtual ~WifiSignalSource() = default;
    // dBm of the network the Wi-Fi device is on; 0 when there is none (no device, radio off,
    // not associated, no NetworkManager).
    virtual int rssiValue() const { return 0; }
    // 0 % is -100 dBm and 100 % is -50 dBm, the usual linear mapping of quality to signal.
    static int percentToDbm(int percent);
};
