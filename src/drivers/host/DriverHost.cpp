#include "drivers/host/DriverHost.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/usb/UsbIds.h"

namespace drivers {

namespace {

__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    return line;
}

}  // namespace

void DriverHost::DriverEnd::set() {
    {
        std::lock_guard held(m);
        ended = true;
    }
    cv.notify_all();
}

void DriverHost::DriverEnd::wait() {
    std::unique_lock held(m);
    cv.wait(held, [&] { return ended; });
}

DriverHost::DriverHost(Report report, std::string hostIdentifierFolder)
    : report_(std::move(report)),
      composite_(report_, composite::HostIdentifierStore(hostIdentifierFolder.empty()
                                                             ? composite::HostIdentifierStore::defaultFolder()
                                                             : std::move(hostIdentifierFolder))) {}

DriverHost::~DriverHost() {
    stop();
}

void DriverHost::serveUserClients(std::string folder, UserClientServer::Options options) {
    socketFolder_ = std::move(folder);
    socketOptions_ = options;
}

bool DriverHost::start(std::unique_ptr<usb::UsbBus> bus) {
    if (!socketFolder_.empty() && ::mkdir(socketFolder_.c_str(), 0750) != 0 && errno != EEXIST) {
        report_("error the user clients' folder " + socketFolder_ +
                " cannot be made: " + std::strerror(errno));
        return false;
    }
    bus_ = bus ? std::move(bus) : usb::UsbBus::createDefault();
    retirer_.start();
    worker_.start();
    if (const int st = bus_->start(this, worker_.executor()); st != usb::kUsbOk) {
        report_(std::string("error the USB bus cannot be watched: ") + usb::statusText(st));
        worker_.stop();
        retirer_.stop();
        return false;
    }
    report_(std::string("watching ") + bus_->backendName());
    for (const auto& d : bus_->devices()) {
        (void)worker_.post([this, d] { usbDeviceAdded(d); });
    }
    return true;
}

void DriverHost::stop() {
    if (!bus_) {
        return;
    }
    // The worker first: a phone's arrival still running on it opens the phone on the bus, which
    // must not be stopped under it.
    worker_.stop();
    bus_->stop();
    composite_.stopAll();
    std::map<uint32_t, Served> all;
    {
        std::lock_guard held(m_);
        all.swap(served_);
    }
    for (auto& [id, s] : all) {
        release(s, "stopped");
    }
    // Every driver released, by unplug or here, has ended and let go of its device.
    retirer_.stop();
    bus_.reset();
}

void DriverHost::usbDeviceAdded(const usb::UsbDeviceInfo& info) {
    // The configuration first: when the composite driver selects another one, the phone comes
    // back with the chosen configuration's interfaces, and the MTP driver takes them then. A
    // host of the MTP driver alone sees that return the same way, from the other process.
    const bool current = drivers_ == Drivers::MtpOnly || composite_.deviceAdded(*bus_, info);
    if (current && drivers_ != Drivers::CompositeOnly) {
        serve(info);
    }
}

void DriverHost::usbDeviceRemoved(const usb::UsbDeviceInfo& info) {
    if (drivers_ != Drivers::MtpOnly) {
        composite_.deviceRemoved(info);
    }
    Served s;
    {
        std::lock_guard held(m_);
        auto it = served_.find(info.deviceId);
        if (it == served_.end()) {
            return;
        }
        s = std::move(it->second);
        served_.erase(it);
    }
    release(s, "unplugged");
}

void DriverHost::serve(const usb::UsbDeviceInfo& info) {
    const auto* intf =
        info.findInterface(MTP_USB_INTERFACE_CLASS, MTP_USB_INTERFACE_SUBCLASS, MTP_USB_INTERFACE_PROTOCOL);
    if (!intf || info.descriptor.idVendor != CONN_USB_VENDOR_ID) {
        return;
    }
    {
        std::lock_guard held(m_);
        if (served_.count(info.deviceId)) {
            return;
        }
    }
    int score = 100;
    if (!mtp::com_torvane_driver_PXMTP::probe(info, &score)) {
        return;
    }
    Served s;
    s.loop = std::make_unique<kit::WorkLoop>();
    s.locationId = info.locationId;
    int st = 0;
    s.handle = bus_->open(info.deviceId, s.loop->executor(), &st);
    if (!s.handle) {
        report_(format("error cannot open the phone at location %08x (%s)", info.locationId,
                       usb::statusText(st)));
        return;
    }
    s.interface = std::make_shared<kit::UsbInterfaceService>(s.handle, info, intf->number, *s.loop);
    s.end = std::make_shared<DriverEnd>();
    s.driver = std::shared_ptr<mtp::com_torvane_driver_PXMTP>(
        new mtp::com_torvane_driver_PXMTP(), [end = s.end](mtp::com_torvane_driver_PXMTP* d) {
            delete d;
            end->set();
        });
    for (const auto& [key, value] : driverProperties_) {
        s.driver->setProperty(key, value);
    }
    s.driver->attach(s.interface.get());
    if (!s.driver->start(s.interface.get())) {
        const int claim = s.interface->lastOpenStatus();
        if (claim != usb::kUsbOk) {
            report_(
                format("busy: the MTP interface %u of %04x:%04x at location %08x is held by another program",
                       unsigned(intf->number), info.descriptor.idVendor, info.descriptor.idProduct,
                       info.locationId));
        } else {
            report_(format("error the MTP driver did not start on %04x:%04x at location %08x",
                           info.descriptor.idVendor, info.descriptor.idProduct, info.locationId));
        }
        release(s, nullptr);
        return;
    }
    report_(format("serving MTP interface %u of %04x:%04x at location %08x", unsigned(intf->number),
                   info.descriptor.idVendor, info.descriptor.idProduct, info.locationId));
    if (!socketFolder_.empty()) {
        s.server = std::make_unique<UserClientServer>(s.driver, socketOptions_);
        const std::string path = userClientSocketPath(socketFolder_, info.locationId);
        if (s.server->start(path)) {
            report_("user clients at " + path);
        } else {
            report_("error no user clients' socket at " + path + ": " + std::strerror(errno));
            s.server.reset();
        }
    }
    std::lock_guard held(m_);
    served_[info.deviceId] = std::move(s);
}

void DriverHost::release(Served& s, const char* why) {
    if (s.interface) {
        s.interface->terminate();
    }
    // The user clients go before the driver: a call in flight holds it until it returns.
    if (s.server) {
        s.server->stop();
        s.server.reset();
    }
    s.driver.reset();
    s.interface.reset();
    // The driver ends when its last completion has returned; those completions run on its work
    // loop, which must outlive them, and the device stays open until then.
    auto rest = std::make_shared<Served>(std::move(s));
    if (!retirer_.post([this, rest, why] { retire(*rest, why); })) {
        retire(*rest, why);
    }
}

void DriverHost::retire(Served& s, const char* why) {
    if (s.end) {
        s.end->wait();
    }
    if (s.handle) {
        s.handle->close();
        s.handle.reset();
    }
    s.loop.reset();  // joins its threads after what they still hold has run
    if (why) {
        char line[128];
        std::snprintf(line, sizeof line, "released the phone at location %08x (%s)", s.locationId, why);
        report_(line);
    }
}

size_t DriverHost::driverCount() {
    std::lock_guard held(m_);
    return served_.size();
}

std::shared_ptr<mtp::com_torvane_driver_PXMTP> DriverHost::driverForDevice(uint32_t deviceId) {
    std::lock_guard held(m_);
    auto it = served_.find(deviceId);
    return it == served_.end() ? nullptr : it->second.driver;
}

std::string DriverHost::socketForDevice(uint32_t deviceId) {
    std::lock_guard held(m_);
    auto it = served_.find(deviceId);
    return it == served_.end() || !it->second.server ? std::string() : it->second.server->path();
}

}  // namespace drivers
