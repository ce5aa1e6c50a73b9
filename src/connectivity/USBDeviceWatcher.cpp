#include "connectivity/USBDeviceWatcher.h"

#include <QMap>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "foundation/VynDeskLogger.h"
#include "platform/usb/UsbIds.h"

// Lives on the watcher thread: the bus's arrivals and removals, the pool and its flush.
class USBDeviceWatcherWorker : public QObject, public usb::UsbBusDelegate {
public:
    // The timer is a child, so that it moves to the watcher thread with the worker.
    explicit USBDeviceWatcherWorker(USBDeviceWatcher* owner) : owner_(owner), flushTimer_(this) {
        flushTimer_.setSingleShot(true);
        flushTimer_.setInterval(0);
        connect(&flushTimer_, &QTimer::timeout, this, [this] { sendDeviceNotifyEventThread(); });
    }

    bool install(const USBDeviceWatcher::BusFactory& factory) {
        VYN_LOG("Enter");
        bus_ = factory ? factory() : usb::UsbBus::createDefault();
        if (!bus_) {
            VYN_LOG("No USB bus");
            return false;
        }
        const int status = bus_->start(this, [this](std::function<void()> work) {
            QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
        });
        if (status != 0) {
            VYN_LOG("UsbBus start error %d", status);
            bus_.reset();
            return false;
        }
        for (const usb::UsbDeviceInfo& info : bus_->devices()) {
            usbDeviceAdded(info);
        }
        return true;
    }

    void uninstall() {
        if (bus_) {
            bus_->stop();
            bus_.reset();
        }
        flushTimer_.stop();
        dataPool_.clear();
        watched_.clear();
    }

    void usbDeviceAdded(const usb::UsbDeviceInfo& info) override {
        const uint16_t vendor = info.descriptor.idVendor;
        const uint16_t product = info.descriptor.idProduct;
        VYN_LOG("USB device %04x:%04x at 0x%08x", vendor, product, info.locationId);
        if (vendor != CONN_USB_VENDOR_ID || product < PhoneProductIdRange[0] ||
            product > PhoneProductIdRange[1]) {
            VYN_LOG("Not Torvane mobile phone -> CONTINUE");
            return;
        }
        if (std::count(PhonePtpProductIds.begin(), PhonePtpProductIds.end(), product)) {
            VYN_LOG("[USBStatus] PTP device connected, %X", info.locationId);
            return;
        }
        watched_[info.deviceId] = info.locationId;
        sendDeviceNotifyEvent(1, info.locationId);
    }

    void usbDeviceRemoved(const usb::UsbDeviceInfo& info) override {
        auto it = watched_.find(info.deviceId);
        if (it == watched_.end()) {
            return;
        }
        const uint32_t location = it->second;
        watched_.erase(it);
        // Queued to the owner's thread now, so that it comes before this burst's DEVICE_CHANGED
        // to any observer there.
        QPointer<USBDeviceWatcher> owner(owner_);
        QMetaObject::invokeMethod(
            owner_,
            [owner] {
                if (owner) {
                    emit owner->fileTransferBlock();
                }
            },
            Qt::QueuedConnection);
        VYN_LOG("%X removed", location);
        sendDeviceNotifyEvent(2, location);
    }

private:
    void sendDeviceNotifyEvent(int eventType, uint32_t locationId) {
        if (eventType != 1 && eventType != 2) {
            return;
        }
        const QString key = QString::asprintf("%X", locationId);
        dataPool_.insert(key, QVariantMap{{"NOTIFIER_NOTI_LOCATION_ID", locationId},
                                          {"NOTIFIER_NOTI_EVENT_TYPE", eventType}});
        // Restarted by every event: it fires once the events already queued have been handled.
        flushTimer_.start();
    }

    void sendDeviceNotifyEventThread() {
        const QMap<QString, QVariantMap> pool = std::exchange(dataPool_, {});
        for (const QVariantMap& event : pool) {
            VYN_LOG("[USBStatus] Device_changed posting");
            emit owner_->deviceChanged(event);
        }
    }

    USBDeviceWatcher* owner_;
    std::unique_ptr<usb::UsbBus> bus_;
    QTimer flushTimer_;
    QMap<QString, QVariantMap> dataPool_;
    std::map<uint32_t, uint32_t> watched_;  // bus device number → location
};

namespace {

// Runs `work` on the worker's thread and waits until it has run. The wait is on a standard mutex
// and condition rather than Qt's blocking queued call, so that everything the worker thread did
// before is ordered before what the caller does next in a way ThreadSanitizer sees as well
// (Qt's own hand-off happens inside the uninstrumented library).
template <class Work>
void runOnWorkerAndWait(QObject* worker, Work work) {
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    QMetaObject::invokeMethod(
        worker,
        [&] {
            work();
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            ran.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mutex);
    ran.wait(lock, [&] { return done; });
}

}  // namespace

USBDeviceWatcher::USBDeviceWatcher(BusFactory busFactory, QObject* parent)
    : QObject(parent), busFactory_(std::move(busFactory)) {}

USBDeviceWatcher::~USBDeviceWatcher() {
    removeUSBNotifier();
}

bool USBDeviceWatcher::isWatchedPhone(uint16_t vendorId, uint16_t productId) {
    return vendorId == CONN_USB_VENDOR_ID && productId >= PhoneProductIdRange[0] &&
           productId <= PhoneProductIdRange[1] &&
           !std::count(PhonePtpProductIds.begin(), PhonePtpProductIds.end(), productId);
}

bool USBDeviceWatcher::addUSBNotifier() {
    if (thread_) {
        return true;
    }
    thread_ = new QThread();
    thread_->setObjectName(QStringLiteral("USBDeviceWatcher"));
    worker_ = new USBDeviceWatcherWorker(this);
    worker_->moveToThread(thread_);
    thread_->start();
    bool installed = false;
    USBDeviceWatcherWorker* worker = worker_;
    runOnWorkerAndWait(worker, [this, worker, &installed] { installed = worker->install(busFactory_); });
    if (!installed) {
        removeUSBNotifier();
    }
    return installed;
}

void USBDeviceWatcher::removeUSBNotifier() {
    if (!thread_) {
        return;
    }
    USBDeviceWatcherWorker* worker = worker_;
    runOnWorkerAndWait(worker, [worker] { worker->uninstall(); });
    worker_ = nullptr;
    thread_->quit();
    thread_->wait();
    delete worker;  // its thread has ended: no event of it can run any more
    delete thread_;
    thread_ = nullptr;
}
