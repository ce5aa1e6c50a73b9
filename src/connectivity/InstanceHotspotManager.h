// The phone's hotspot: asks the phone over the main channel to enable its hotspot, receives the
// hotspot's name and key DES-encrypted, moves this computer's Wi-Fi to it, and on stop asks the
// phone to disable it and brings the computer back to the network it was on before.
//
// Over USB the phone stays connected by cable meanwhile; over Wi-Fi the connection to the phone
// breaks when the computer changes network, so the main window is hidden and the phone is
// registered for automatic reconnection.
//
// The previous network's key is never read: its saved profile is kept by UUID and activated
// again. The hotspot's key lives in memory only until its join ends and reaches the Wi-Fi layer
// only in the settings map of a volatile profile; neither it nor the decryption key is logged.
// A failed join returns to state 0 without the success notice; a successful one moves the state
// on Wi-Fi as on USB (3, then 0). Joins run on timers and D-Bus signals, never blocking.
//
// Only the answer to our own enable request moves the computer: an answer that comes while none
// is outstanding (unasked, or a second one after the first) is ignored, so no peer on the main
// channel can move the computer onto a network of its choosing.
//
// hotspotState: 0 idle, 1 enabling, 2 disabling, 3 enabled.
// connectionType: 0 USB, 1 Wi-Fi, 2 neither (set by others when the connection is given up).
//
// Threads: main thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

#include "connectivity/WifiConnectServices.h"

class WifiInterface;

class InstanceHotspotManager : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int credentialsToJoinMs = 3000;  // from the credentials to the join
        int stopToRejoinMs = 1000;       // from the disable request to the rejoin
        int roundIntervalMs = 1000;      // between two join rounds
        int rounds = 10;
    };

    // The process-wide manager; the composition gives it its services and Wi-Fi.
    static InstanceHotspotManager& sharedInstance();

    explicit InstanceHotspotManager(HotspotServices* services = nullptr, WifiInterface* wifi = nullptr,
                                    QObject* parent = nullptr);

    void setServices(HotspotServices* services) { services_ = services; }
    void setWifi(WifiInterface* wifi) { wifi_ = wifi; }
    void setTiming(const Timing& timing) { timing_ = timing; }

    void start();
    void stop();
    // Sends the disable request only; the state does not change.
    void resetStatusHotspot();
    // The phone's answer to our enable request: decrypts, confirms, schedules the join; ignored
    // when no enable request is outstanding.
    void parseInstanceHotspotInfo(const QString& ssid, const QString& password, const QString& macDevice);
    // Reads the current network's name and saved profile.
    void getInfoPreWifi();
    bool turnOnWifi();
    void setAutoConnectWifiMode(const QString& macAddress);
    void removeAutoConnectWifiMode();
    // After 10 s, reScanChord.
    void restartLoomWire();
    void reScanChord();

    // Base64 text of DES-ECB/PKCS#7 ciphertext under the first 8 bytes of `key`; nothing when it
    // does not decode, decrypt or read as UTF-8.
    static std::optional<QString> decryptStringWithKey(const QString& text, const QByteArray& key);

    int hotspotState() const { return hotspotState_; }
    void setHotspotState(int state) { hotspotState_ = state; }
    int connectionType() const { return connectionType_; }
    void setConnectionType(int type) { connectionType_ = type; }
    QString hotspotSSID() const { return hotspotSSID_; }
    QString deviceMacAdd() const { return deviceMacAdd_; }
    QString preWifiSSID() const { return preWifiSSID_; }
    QString preWifiUuid() const { return preWifiUuid_; }
    bool preWifiOn() const { return preWifiOn_; }
    bool isDeny() const { return isDeny_; }
    bool isPTLClient() const { return isPTLClient_; }
    bool isJoining() const { return joining_; }
    // An enable request was sent and its answer is still to come.
    bool isAwaitingAnswer() const { return awaitingAnswer_; }

signals:
    void enableHotspot();            // "EnableHotspot"
    void disableHotspot();           // "DisableHotspot"
    void restartLoomWireWifiMode();  // "RESTART_LOOMWIRE_WIFI_MODE"
    void closeDashBoardWithError();  // "closeDashBoardWithError"
    void joinFinished(bool success);

private:
    enum class Target { Hotspot, PreviousProfile };
    void command(int c);
    std::shared_ptr<MCConnectionRecord> record() const;
    void scheduleJoin(Target target, int delayMs);
    void joinRound(quint64 generation, Target target, int round);
    void nextRound(quint64 generation, Target target, int round);
    void finishJoin(quint64 generation, bool success);
    void forgetHotspotKey();

    HotspotServices* services_;
    WifiInterface* wifi_;
    Timing timing_;

    QString hotspotSSID_;
    QByteArray hotspotPWD_;  // only until the join that uses it ends
    QString deviceMacAdd_;
    QString preWifiSSID_;
    QString preWifiUuid_;
    bool preWifiOn_ = false;
    bool isDeny_ = false;
    int hotspotState_ = 0;
    int connectionType_ = 0;
    bool isPTLClient_ = false;
    bool joining_ = false;
    bool awaitingAnswer_ = false;
    quint64 generation_ = 0;  // a newer join makes the callbacks of an older one stale
};
