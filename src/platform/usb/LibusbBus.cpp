// The libusb-1.0 backend. libusb calls back on our event thread; those callbacks only hand
// work on (to the hot-plug worker, or to the caller's executor) and never block.
#include "platform/usb/LibusbBus.h"
#include "platform/usb/UsbLog.h"

#include <libusb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/usb/UsbDelegateGate.h"

namespace usb {

int statusFromLibusbError(int e) {
    switch (e) {
        case LIBUSB_SUCCESS:
            return kUsbOk;
        case LIBUSB_ERROR_IO:
        case LIBUSB_ERROR_OVERFLOW:
            return kUsbIoError;
        case LIBUSB_ERROR_NO_DEVICE:
            return kUsbNoDevice;
        case LIBUSB_ERROR_TIMEOUT:
            return kUsbTimeout;
        case LIBUSB_ERROR_PIPE:
            return kUsbStall;
        default:
            return kUsbOther;
    }
}

int statusFromLibusbTransfer(int s) {
    switch (s) {
        case LIBUSB_TRANSFER_COMPLETED:
            return kUsbOk;
        case LIBUSB_TRANSFER_ERROR:
        case LIBUSB_TRANSFER_OVERFLOW:
            return kUsbIoError;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return kUsbTimeout;
        case LIBUSB_TRANSFER_CANCELLED:
            return kUsbCancelled;
        case LIBUSB_TRANSFER_STALL:
            return kUsbStall;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return kUsbNoDevice;
        default:
            return kUsbOther;
    }
}

uint32_t locationIdFromPorts(uint8_t busNumber, const uint8_t* ports, int count) {
    uint32_t loc = uint32_t(busNumber) << 24;
    for (int i = 0; i < count && i < 6; ++i) {
        loc |= uint32_t(ports[i] & 0xf) << (20 - 4 * i);
    }
    return loc;
}

namespace {

UsbSpeed speedFromLibusb(int s) {
    switch (s) {
        case LIBUSB_SPEED_LOW:
            return UsbSpeed::Low;
        case LIBUSB_SPEED_FULL:
            return UsbSpeed::Full;
        case LIBUSB_SPEED_HIGH:
            return UsbSpeed::High;
        case LIBUSB_SPEED_SUPER:
        case LIBUSB_SPEED_SUPER_PLUS:
            return UsbSpeed::Super;
        default:
            return UsbSpeed::Unknown;
    }
}

// Reads a device's facts from libusb's cached descriptors (no request goes to the device).
bool describe(libusb_device* dev, UsbDeviceInfo& info) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(dev, &d) != LIBUSB_SUCCESS) {
        return false;
    }
    info.descriptor.bcdUSB = d.bcdUSB;
    info.descriptor.bDeviceClass = d.bDeviceClass;
    info.descriptor.bDeviceSubClass = d.bDeviceSubClass;
    info.descriptor.bDeviceProtocol = d.bDeviceProtocol;
    info.descriptor.bMaxPacketSize0 = d.bMaxPacketSize0;
    info.descriptor.idVendor = d.idVendor;
    info.descriptor.idProduct = d.idProduct;
    info.descriptor.bcdDevice = d.bcdDevice;
    info.descriptor.iManufacturer = d.iManufacturer;
    info.descriptor.iProduct = d.iProduct;
    info.descriptor.iSerialNumber = d.iSerialNumber;
    info.descriptor.bNumConfigurations = d.bNumConfigurations;
    info.busNumber = libusb_get_bus_number(dev);
    info.portNumber = libusb_get_port_number(dev);
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(dev, ports, sizeof(ports));
    info.locationId = locationIdFromPorts(info.busNumber, ports, n > 0 ? n : 0);
    info.speed = speedFromLibusb(libusb_get_device_speed(dev));
    libusb_config_descriptor* c = nullptr;
    if (libusb_get_active_config_descriptor(dev, &c) == LIBUSB_SUCCESS && c) {
        info.configuration.value = c->bConfigurationValue;
        info.configuration.iConfiguration = c->iConfiguration;
        info.configuration.attributes = c->bmAttributes;
        info.configuration.maxPower = c->MaxPower;
        for (int i = 0; i < c->bNumInterfaces; ++i) {
            const libusb_interface& itf = c->interface[i];
            for (int a = 0; a < itf.num_altsetting; ++a) {
                const libusb_interface_descriptor& id = itf.altsetting[a];
                UsbInterfaceInfo ii;
                ii.number = id.bInterfaceNumber;
                ii.alternateSetting = id.bAlternateSetting;
                ii.interfaceClass = id.bInterfaceClass;
                ii.interfaceSubClass = id.bInterfaceSubClass;
                ii.interfaceProtocol = id.bInterfaceProtocol;
                ii.iInterface = id.iInterface;
                for (int e = 0; e < id.bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor& ed = id.endpoint[e];
                    ii.endpoints.push_back({ed.bEndpointAddress, ed.bmAttributes,
                                            uint16_t(ed.wMaxPacketSize & 0x7ff), ed.bInterval});
                }
                info.configuration.interfaces.push_back(std::move(ii));
            }
        }
        libusb_free_config_descriptor(c);
    }
    return true;
}

}  // namespace

class LibusbCore {
public:
    LibusbCore() = default;
    ~LibusbCore() {
        stopWatching();
        running_ = false;
        if (ctx_) {
            libusb_interrupt_event_handler(ctx_);
        }
        if (events_.joinable()) {
            events_.join();
        }
        if (ctx_) {
            libusb_exit(ctx_);
        }
    }

    int start(UsbBusDelegate* delegate, UsbExecutor executor);
    void stopWatching();

    std::vector<UsbDeviceInfo> devices() const {
        std::lock_guard lock(m_);
        std::vector<UsbDeviceInfo> out;
        for (const auto& [id, e] : devices_) {
            out.push_back(e.info);
        }
        return out;
    }
    // A referenced libusb device for `id`, or null.
    libusb_device* deviceRef(uint32_t id, UsbDeviceInfo* info) const {
        std::lock_guard lock(m_);
        auto it = devices_.find(id);
        if (it == devices_.end()) {
            return nullptr;
        }
        *info = it->second.info;
        return libusb_ref_device(it->second.dev);
    }
    bool present(uint32_t id) const {
        std::lock_guard lock(m_);
        return devices_.count(id) != 0;
    }

private:
    struct Entry {
        libusb_device* dev = nullptr;
        UsbDeviceInfo info;
    };
    static int LIBUSB_CALL hotplugCallback(libusb_context*, libusb_device* dev, libusb_hotplug_event event,
                                           void* self);
    void hotplugWorker();
    // Adds a device (taking over one reference); true when it was new.
    bool add(libusb_device* dev, UsbDeviceInfo* info);

    libusb_context* ctx_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread events_;
    bool hotplugRegistered_ = false;
    libusb_hotplug_callback_handle hotplug_{};

    mutable std::mutex m_;  // guards devices_, the hot-plug queue and the watch state
    std::condition_variable cv_;
    std::map<uint32_t, Entry> devices_;
    uint32_t nextId_ = 1;
    std::deque<std::pair<libusb_hotplug_event, libusb_device*>> queue_;
    bool watching_ = false;
    std::thread worker_;
    std::shared_ptr<UsbDelegateGate> gate_;
    UsbExecutor executor_;
};

int LibusbCore::start(UsbBusDelegate* delegate, UsbExecutor executor) {
    if (int e = libusb_init(&ctx_); e != LIBUSB_SUCCESS) {
        UsbLog(UsbLogLevel::Error, "UsbBus: libusb_init failed: %s", libusb_error_name(e));
        ctx_ = nullptr;
        return statusFromLibusbError(e);
    }
    gate_ = std::make_shared<UsbDelegateGate>(delegate);
    executor_ = std::move(executor);
    watching_ = true;
    worker_ = std::thread([this] { hotplugWorker(); });
    running_ = true;
    events_ = std::thread([this] {
        while (running_) {
            timeval tv{1, 0};
            libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
        }
    });
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        const int e = libusb_hotplug_register_callback(
            ctx_,
            libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            libusb_hotplug_flag(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &LibusbCore::hotplugCallback, this, &hotplug_);
        hotplugRegistered_ = e == LIBUSB_SUCCESS;
        if (!hotplugRegistered_) {
            UsbLog(UsbLogLevel::Error, "UsbBus: libusb hot-plug registration failed: %s",
                   libusb_error_name(e));
        }
    } else {
        UsbLog(UsbLogLevel::Notice, "UsbBus: libusb has no hot-plug here; devices are seen at start only");
    }
    // Registered first, listed second: a device arriving in between is met twice and kept once.
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &list);
    for (ssize_t i = 0; i < n; ++i) {
        UsbDeviceInfo info;
        add(libusb_ref_device(list[i]), &info);
    }
    if (list) {
        libusb_free_device_list(list, 1);
    }
    return kUsbOk;
}

void LibusbCore::stopWatching() {
    if (gate_) {
        gate_->close();
    }
    if (hotplugRegistered_) {
        libusb_hotplug_deregister_callback(ctx_, hotplug_);
        hotplugRegistered_ = false;
    }
    {
        std::lock_guard lock(m_);
        watching_ = false;
        cv_.notify_all();
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    std::lock_guard lock(m_);
    for (auto& [ev, dev] : queue_) {
        libusb_unref_device(dev);
    }
    queue_.clear();
    for (auto& [id, e] : devices_) {
        libusb_unref_device(e.dev);
    }
    devices_.clear();
}

int LIBUSB_CALL LibusbCore::hotplugCallback(libusb_context*, libusb_device* dev, libusb_hotplug_event event,
                                            void* self) {
    auto* core = static_cast<LibusbCore*>(self);
    std::lock_guard lock(core->m_);
    if (core->watching_) {
        core->queue_.emplace_back(event, libusb_ref_device(dev));
        core->cv_.notify_one();
    }
    return 0;  // stay registered
}

bool LibusbCore::add(libusb_device* dev, UsbDeviceInfo* info) {
    {
        std::lock_guard lock(m_);
        for (const auto& [id, e] : devices_) {
            if (e.dev == dev) {
                libusb_unref_device(dev);
                return false;
            }
        }
    }
    UsbDeviceInfo i;
    if (!describe(dev, i)) {
        libusb_unref_device(dev);
        return false;
    }
    std::lock_guard lock(m_);
    i.deviceId = nextId_++;
    devices_[i.deviceId] = Entry{dev, i};
    *info = i;
    return true;
}

void LibusbCore::hotplugWorker() {
    std::unique_lock lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return !watching_ || !queue_.empty(); });
        if (!watching_) {
            return;
        }
        auto [event, dev] = queue_.front();
        queue_.pop_front();
        lock.unlock();
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
            UsbDeviceInfo info;
            if (add(dev, &info) && executor_) {
                executor_([gate = gate_, info] { gate->added(info); });
            }
        } else {
            std::optional<UsbDeviceInfo> gone;
            {
                std::lock_guard l2(m_);
                for (auto it = devices_.begin(); it != devices_.end(); ++it) {
                    if (it->second.dev == dev) {
                        gone = it->second.info;
                        libusb_unref_device(it->second.dev);
                        devices_.erase(it);
                        break;
                    }
                }
            }
            libusb_unref_device(dev);
            if (gone && executor_) {
                executor_([gate = gate_, info = *gone] { gate->removed(info); });
            }
        }
        lock.lock();
    }
}

namespace {

class LibusbDeviceHandle;

// One transfer in flight: lives from submission until libusb's callback.
struct LibusbTransfer {
    LibusbDeviceHandle* owner = nullptr;
    uint64_t id = 0;
    libusb_transfer* transfer = nullptr;
    bool control = false;
    bool in = false;
    bool direct = false;
    std::vector<uint8_t> buffer;   // the caller's buffer (data stage for control)
    std::vector<uint8_t> staging;  // control only: setup packet + data stage, as libusb wants it
    UsbTransferCallback callback;
};

class LibusbDeviceHandle final : public UsbDeviceHandle {
public:
    LibusbDeviceHandle(std::shared_ptr<LibusbCore> core, libusb_device_handle* h, uint32_t id,
                       const UsbDeviceInfo& info, UsbExecutor exec)
        : core_(std::move(core)), h_(h), id_(id), info_(info), exec_(std::move(exec)) {
        libusb_set_auto_detach_kernel_driver(h_, 1);
    }
    ~LibusbDeviceHandle() override { close(); }

    UsbDeviceInfo info() const override { return info_; }

    int claimInterface(uint8_t number) override {
        std::lock_guard lock(m_);
        if (!h_) {
            return kUsbNoDevice;
        }
        const int e = libusb_claim_interface(h_, number);
        if (e == LIBUSB_SUCCESS) {
            claimed_.insert(number);
        }
        return statusFromLibusbError(e);
    }
    int releaseInterface(uint8_t number) override {
        std::lock_guard lock(m_);
        if (!h_) {
            return kUsbNoDevice;
        }
        claimed_.erase(number);
        return statusFromLibusbError(libusb_release_interface(h_, number));
    }

    int cancel(uint64_t transferId) override {
        std::lock_guard lock(m_);
        LibusbTransfer* t = pending_.find(transferId);
        if (!t) {
            return kUsbOther;  // ended already, or never ours
        }
        return statusFromLibusbError(libusb_cancel_transfer(t->transfer));
    }
    void cancelEndpoint(uint8_t endpoint) override {
        std::lock_guard lock(m_);
        for (const auto& [id, t] : pending_) {
            if (!t->control && t->transfer->endpoint == endpoint) {
                libusb_cancel_transfer(t->transfer);
            }
        }
    }
    int clearHalt(uint8_t endpoint, unsigned) override {
        std::lock_guard lock(m_);
        return h_ ? statusFromLibusbError(libusb_clear_halt(h_, endpoint)) : kUsbNoDevice;
    }
    int setConfiguration(uint8_t value, unsigned) override {
        std::lock_guard lock(m_);
        return h_ ? statusFromLibusbError(libusb_set_configuration(h_, value)) : kUsbNoDevice;
    }
    int resetPort(unsigned) override {
        std::lock_guard lock(m_);
        if (!h_) {
            return kUsbNoDevice;
        }
        const int e = libusb_reset_device(h_);
        // NOT_FOUND: the device came back as a new one; the hot-plug worker announces it.
        return e == LIBUSB_ERROR_NOT_FOUND ? kUsbOk : statusFromLibusbError(e);
    }

    void close() override {
        std::unique_lock lock(m_);
        if (!h_) {
            return;
        }
        for (const auto& [id, t] : pending_) {
            libusb_cancel_transfer(t->transfer);
        }
        // libusb must not see the handle closed under a pending transfer; cancellations end
        // within a moment, the bound only guards a wedged host controller.
        if (!drained_.wait_for(lock, std::chrono::seconds(10), [this] { return pending_.empty(); })) {
            UsbLog(UsbLogLevel::Error, "UsbBus: %zu transfers did not end at close", pending_.size());
            return;  // keep the handle open rather than free it under libusb
        }
        for (uint8_t n : claimed_) {
            libusb_release_interface(h_, n);
        }
        claimed_.clear();
        libusb_close(h_);
        h_ = nullptr;
    }

    static void LIBUSB_CALL onTransfer(libusb_transfer* xfer) {
        auto* t = static_cast<LibusbTransfer*>(xfer->user_data);
        UsbTransferResult r;
        r.status = statusFromLibusbTransfer(xfer->status);
        if (t->control) {
            r.actualLength = size_t(xfer->actual_length);
            if (t->in) {
                std::memcpy(t->buffer.data(), t->staging.data() + LIBUSB_CONTROL_SETUP_SIZE,
                            std::min(r.actualLength, t->buffer.size()));
            }
        } else {
            r.actualLength = size_t(xfer->actual_length);
        }
        r.buffer = std::move(t->buffer);
        LibusbDeviceHandle* self = t->owner;
        const uint64_t id = t->id;
        UsbTransferCallback cb = std::move(t->callback);
        const bool direct = t->direct;
        libusb_free_transfer(xfer);
        delete t;
        if (direct) {
            cb(std::move(r));
        } else {
            self->exec_([cb = std::move(cb), r = std::move(r)]() mutable { cb(std::move(r)); });
        }
        // Last: once the set is empty, close() may free the handle.
        std::lock_guard lock(self->m_);
        self->pending_.erase(id);
        self->drained_.notify_all();
    }

protected:
    int submit(Request&& r, uint64_t* transferId) override {
        std::lock_guard lock(m_);
        if (!h_ || !core_->present(id_)) {
            return kUsbNoDevice;
        }
        auto* t = new LibusbTransfer;
        t->owner = this;
        t->direct = r.direct;
        t->callback = std::move(r.callback);
        t->buffer = std::move(r.buffer);
        t->transfer = libusb_alloc_transfer(0);
        if (!t->transfer) {
            delete t;
            return kUsbOther;
        }
        if (r.kind == Kind::Control) {
            t->control = true;
            t->in = r.setup.isIn();
            t->staging.resize(LIBUSB_CONTROL_SETUP_SIZE + r.setup.wLength);
            libusb_fill_control_setup(t->staging.data(), r.setup.bmRequestType, r.setup.bRequest,
                                      r.setup.wValue, r.setup.wIndex, r.setup.wLength);
            if (!t->in) {
                std::memcpy(t->staging.data() + LIBUSB_CONTROL_SETUP_SIZE, t->buffer.data(),
                            t->buffer.size());
            }
            libusb_fill_control_transfer(t->transfer, h_, t->staging.data(), &LibusbDeviceHandle::onTransfer,
                                         t, 0);
        } else if (r.kind == Kind::Bulk) {
            libusb_fill_bulk_transfer(t->transfer, h_, r.endpoint, t->buffer.data(), int(t->buffer.size()),
                                      &LibusbDeviceHandle::onTransfer, t, 0);
        } else {
            libusb_fill_interrupt_transfer(t->transfer, h_, r.endpoint, t->buffer.data(),
                                           int(t->buffer.size()), &LibusbDeviceHandle::onTransfer, t, 0);
        }
        t->id = pending_.add(t);
        const int e = libusb_submit_transfer(t->transfer);
        if (e != LIBUSB_SUCCESS) {
            pending_.erase(t->id);
            libusb_free_transfer(t->transfer);
            delete t;
            return statusFromLibusbError(e);
        }
        if (transferId) {
            *transferId = t->id;
        }
        return kUsbOk;
    }

private:
    std::shared_ptr<LibusbCore> core_;
    std::mutex m_;  // guards h_, claimed_, pending_
    std::condition_variable drained_;
    libusb_device_handle* h_;
    const uint32_t id_;
    const UsbDeviceInfo info_;
    UsbExecutor exec_;
    std::set<uint8_t> claimed_;
    UsbTransferTable<LibusbTransfer> pending_;
};

}  // namespace

LibusbBus::LibusbBus() = default;
LibusbBus::~LibusbBus() {
    stop();
}

int LibusbBus::start(UsbBusDelegate* delegate, UsbExecutor executor) {
    if (core_) {
        return kUsbOther;
    }
    auto core = std::make_shared<LibusbCore>();
    const int st = core->start(delegate, std::move(executor));
    if (st == kUsbOk) {
        core_ = std::move(core);
    }
    return st;
}

void LibusbBus::stop() {
    if (core_) {
        core_->stopWatching();
        core_.reset();
    }
}

std::vector<UsbDeviceInfo> LibusbBus::devices() const {
    return core_ ? core_->devices() : std::vector<UsbDeviceInfo>{};
}

std::shared_ptr<UsbDeviceHandle> LibusbBus::open(uint32_t deviceId, UsbExecutor completions, int* status) {
    auto fail = [&](int st) -> std::shared_ptr<UsbDeviceHandle> {
        if (status) {
            *status = st;
        }
        return nullptr;
    };
    if (!core_) {
        return fail(kUsbNoDevice);
    }
    if (!completions) {
        return fail(kUsbOther);
    }
    UsbDeviceInfo info;
    libusb_device* dev = core_->deviceRef(deviceId, &info);
    if (!dev) {
        return fail(kUsbNoDevice);
    }
    libusb_device_handle* h = nullptr;
    const int e = libusb_open(dev, &h);
    libusb_unref_device(dev);
    if (e != LIBUSB_SUCCESS) {
        UsbLog(UsbLogLevel::Error, "UsbBus: cannot open device %u: %s", deviceId, libusb_error_name(e));
        return fail(statusFromLibusbError(e));
    }
    if (status) {
        *status = kUsbOk;
    }
    return std::make_shared<LibusbDeviceHandle>(core_, h, deviceId, info, std::move(completions));
}

std::unique_ptr<UsbBus> UsbBus::createLibusb() {
    return std::make_unique<LibusbBus>();
}

}  // namespace usb
