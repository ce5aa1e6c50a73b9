// Follows the maker's phones being plugged into and out of this computer straight from the USB
// bus (`UsbBus`: libusb hot-plug, or the simulated bus when TV_USB_SIMBUS is set), independent
// of the USB connection daemon. Its events serve the user interface's bookkeeping only;
// connections are driven by the connection library.
//
// - "DEVICE_CHANGED" {"NOTIFIER_NOTI_LOCATION_ID": location, "NOTIFIER_NOTI_EVENT_TYPE": 1 added
//   or 2 removed}: once per USB location for a burst of changes (the later event of a location
//   replaces the earlier one), emitted on the watcher's own thread when the burst has been handled.
// - "FILE_TRANSFER_BLOCK": as soon as a watched phone goes, so that file transfers stop before the
//   connection reports the loss; emitted on the thread that owns the watcher (the main thread),
//   where the transfer lock lives, and queued there before the location's "DEVICE_CHANGED".
//
// A phone is a device with the phones' vendor id and a product id in PhoneProductIdRange, except
// the product ids a phone presents in PTP mode.
#pragma once

#include <QObject>
#include <QThread>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "platform/usb/UsbBus.h"

class USBDeviceWatcherWorker;

class USBDeviceWatcher : public QObject {
    Q_OBJECT
public:
    using BusFactory = std::function<std::unique_ptr<usb::UsbBus>()>;

    // `busFactory` null: UsbBus::createDefault().
    explicit USBDeviceWatcher(BusFactory busFactory = nullptr, QObject* parent = nullptr);
    ~USBDeviceWatcher() override;

    // Starts the watcher thread and watches the bus there; the phones already attached are
    // handled at once and pooled as added. True when the bus is being watched.
    bool addUSBNotifier();
    // Stops watching and ends the watcher thread. Nothing is emitted after it returns.
    void removeUSBNotifier();
    bool isInstalled() const { return thread_ != nullptr; }

    // True when the product id is a phone's that the watcher follows.
    static bool isWatchedPhone(uint16_t vendorId, uint16_t productId);

signals:
    void deviceChanged(const QVariantMap& userInfo);  // "DEVICE_CHANGED"
    void fileTransferBlock();                         // "FILE_TRANSFER_BLOCK"

private:
    friend class USBDeviceWatcherWorker;
    BusFactory busFactory_;
    QThread* thread_ = nullptr;
    USBDeviceWatcherWorker* worker_ = nullptr;
};
