// The main window controller's part in the USB keyboard/mouse runs: the one phone connected as the
// application does (device opened, a USB record made) and let go on removal.
#pragma once

#include <memory>

#include "connectivity/ConnectionInfo.h"
#include "connectivity/MTLConnectivityOperator.h"

class UsbPhoneController : public MTLConnectivityOperatorDelegate {
public:
    void connectivityOperatorStarted(MTLConnectivityOperator* op) override { take(op); }
    void connectivityOperatorDidAddDevice(MTLConnectivityOperator* op,
                                          const std::shared_ptr<USBDevice>&) override {
        take(op);
    }
    void connectivityOperatorDidRemoveDevice(MTLConnectivityOperator* op,
                                             const std::shared_ptr<USBDevice>& device) override {
        if (record && record->usbDevice() && record->usbDevice()->isEqualTo(*device)) {
            op->closeDevice(device);
            record.reset();
            ++removals;
        }
    }
    std::shared_ptr<ConnectionInfo> record;
    int removals = 0;

private:
    void take(MTLConnectivityOperator* op) {
        const auto devices = op->devices();
        if (devices.size() != 1 || devices.front()->isRunConnect()) {
            return;
        }
        devices.front()->setIsRunConnect(true);
        if (op->openDevice(devices.front())) {
            record = ConnectionInfo::usbConnection(devices.front());
        }
    }
};
