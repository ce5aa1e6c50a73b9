// The device machinery as the main window controller and the main controller use it: the USB
// connectivity operator, the connection record and the driver check (`ConnectivityOfDashboard`),
// and the application delegate's start of the USB and network watchers
// (`DeviceWatchersDelegate`). Made by DashboardComposition.
//
// Threads: main thread.
#pragma once

#include <memory>

#include "app/LoomWireServices.h"
#include "connectivity/MTLConnectivityOperator.h"
#include "connectivity/TorvaneUSBDriverManager.h"
#include "dashboard/DashboardServices.h"
#include "foundation/NotificationCenter.h"
#include "mainchannel/MCServices.h"

class LoomWireMainWindowController;
class MTAppDelegate;
class NetworkChangeWatcher;
class USBDevice;
class USBDeviceWatcher;

namespace appcomposition {

// The application delegate: the device machinery once (the USB and network watchers, the
// device-change observer, then the delegate's own part).
class DeviceWatchersDelegate : public LoomWireMainDelegate {
public:
    DeviceWatchersDelegate(MTAppDelegate& d, LoomWireMainWindowController*& mwc);
    ~DeviceWatchersDelegate() override;
    void willBeStartDeviceNotify() override;
    void terminateLoomWire() override;

private:
    MTAppDelegate& d_;
    LoomWireMainWindowController*& mwc_;
    NotificationObserverSet observers_;
    std::unique_ptr<USBDeviceWatcher> usbWatcher_;
    std::unique_ptr<NetworkChangeWatcher> networkWatcher_;
};

// The USB connectivity operator, the connection record and the driver check, for the main
// window controller (DashboardConnectivity), the main controller (LoomWireConnectivityServices)
// and the operator itself (its delegate, forwarded to the main window controller).
class ConnectivityOfDashboard : public DashboardConnectivity,
                                public LoomWireConnectivityServices,
                                public MTLConnectivityOperatorDelegate,
                                public MCConnectivityServices {
public:
    explicit ConnectivityOfDashboard(LoomWireMainWindowController*& mwc);
    ~ConnectivityOfDashboard() override;
    MTLConnectivityOperator& op() { return *op_; }

    // ---- MCConnectivityServices (the main channel) ----
    bool isDeviceRemoved() const override { return op_->isDeviceRemoved(); }
    void stopSendingAppStart() override { op_->stopSendingAppStart(); }
    // The phone's answer to the hotspot request moves this computer onto its network.
    void parseInstanceHotspotInfo(const QString& ssid, const QString& password, const QString& mac) override;

    // ---- DashboardConnectivity ----
    bool isRunning() const override { return op_->isRunning(); }
    void stop() override { op_->stop(); }
    void start() override;
    std::vector<LoomWireUSBDeviceInfo> devices() const override;
    void setIsRunConnect(const QString& suid, bool v) override;
    void connectAfterSleep() override { op_->connectAfterSleep(); }
    void restartConnLib() override { op_->restartConnLib(); }
    void preInitialize() override { op_->preInitialize(); }
    void checkDriver(std::function<void(bool)> done) override;
    std::shared_ptr<MCConnectionRecord> makeConnectionRecord(LoomWireConnectionType type, const QString& suid,
                                                             const QString& peerIpAddress) override;

    // ---- LoomWireConnectivityServices ----
    void openDevice(MCConnectionRecord& record) override;
    void closeDevice(MCConnectionRecord& record) override;

    // ---- MTLConnectivityOperatorDelegate ----
    void connectivityOperatorStarted(MTLConnectivityOperator*) override;
    void connectivityOperatorDidAddDevice(MTLConnectivityOperator*,
                                          const std::shared_ptr<USBDevice>& d) override;
    void connectivityOperatorDidRemoveDevice(MTLConnectivityOperator*,
                                             const std::shared_ptr<USBDevice>& d) override;

private:
    std::shared_ptr<USBDevice> device(const QString& suid) const;

    std::shared_ptr<MTLConnectivityOperator> op_;
    QMetaObject::Connection posting_;
    LoomWireMainWindowController*& mwc_;
    TorvaneUSBDriverDialogs dialogs_;
};

}  // namespace appcomposition
