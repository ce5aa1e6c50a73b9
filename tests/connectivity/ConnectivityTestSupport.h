// Helpers of the connectivity tests: one QCoreApplication per test binary, bounded waits that
// turn the event loop, and recording fakes of the level above the connectivity operator (the
// main window controller that starts the main controller, and the session flags).
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connectivity/ConnectionInfo.h"
#include "connectivity/MTLConnectivityOperator.h"
#include "support/TestSupport.h"

// The session flags and the main controller's side, recorded.
class RecordingServices : public MTLConnectivityServices {
public:
    bool isSleeping() const override {
        ++sleepChecks;  // asked once per poll tick, before anything else
        return sleeping;
    }
    int changeConnectionType() const override { return changeType; }
    void mainControllerExeGraceStop() override {
        graceStopOnMainThread = MTOperator::isMainThread();
        ++graceStops;
    }
    void setShouldReInitService(bool) override { ++notifications; }
    void setShouldConnectAgain(bool v) override { shouldConnectAgain = v; }
    void setLastConnectedDevice(const QString& suid) override {
        std::lock_guard g(lock);
        lastConnected = suid;
    }
    void hideKeyboardCapturingWindows() override { ++windowsHidden; }
    QVariant userDefault(const QString& key) const override {
        std::lock_guard g(lock);
        return defaults.value(key);
    }
    void setDefault(const QString& key, const QVariant& v) {
        std::lock_guard g(lock);
        defaults.insert(key, v);
    }

    std::atomic<bool> sleeping{false};
    mutable std::atomic<int> sleepChecks{0};
    std::atomic<int> changeType{0};
    std::atomic<int> graceStops{0};
    std::atomic<bool> graceStopOnMainThread{false};
    std::atomic<int> notifications{0};  // every library notification clears the re-init flag
    std::atomic<bool> shouldConnectAgain{false};
    std::atomic<int> windowsHidden{0};
    mutable std::mutex lock;
    QString lastConnected;
    QVariantMap defaults;
};

// The main window controller as the operator's delegate: it connects the one known phone as the
// application does (a connection record, the device opened, the main controller started) and
// stops on removal (device closed, record cleared). Main thread only.
class RecordingController : public MTLConnectivityOperatorDelegate {
public:
    void connectivityOperatorStarted(MTLConnectivityOperator* op) override {
        ++started;
        const auto devices = op->devices();
        if (devices.size() == 1) {
            connect(op, devices.front());
        }
    }
    void connectivityOperatorDidAddDevice(MTLConnectivityOperator* op,
                                          const std::shared_ptr<USBDevice>& device) override {
        ++added;
        const auto devices = op->devices();
        if (devices.size() == 1) {
            connect(op, devices.front());
        }
        (void)device;
    }
    void connectivityOperatorDidRemoveDevice(MTLConnectivityOperator* op,
                                             const std::shared_ptr<USBDevice>& device) override {
        ++removed;
        removedSuids.push_back(device->suid());
        if (record && record->usbDevice() && record->usbDevice()->isEqualTo(*device)) {
            op->closeDevice(device);
            record.reset();
            ++mainControllerStops;
        }
    }

    void connect(MTLConnectivityOperator* op, const std::shared_ptr<USBDevice>& device) {
        if (device->isRunConnect()) {
            return;
        }
        device->setIsRunConnect(true);
        deviceOpened = op->openDevice(device);
        record = ConnectionInfo::usbConnection(device);
        ++mainControllerStarts;
    }

    int started = 0;
    int added = 0;
    int removed = 0;
    int mainControllerStarts = 0;
    int mainControllerStops = 0;
    bool deviceOpened = false;
    std::vector<QString> removedSuids;
    std::shared_ptr<ConnectionInfo> record;
};
