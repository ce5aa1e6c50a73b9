// The driver host: watches UsbBus (hot-plug on libusb, the simulated bus's announcements under
// TV_USB_SIMBUS), gives each phone's whole device to the composite driver, matches the phone's MTP
// interface by vendor and product identifier, and runs one MTP driver per interface on a work
// loop of its own. Each change is reported as one line.
//
// The two drivers can run in separate processes: the composite driver needs root (the host
// identifier's folder), the MTP driver only the device access the seat user has, and it is the
// one that parses everything the phone sends. A host runs one of them or both (serveDrivers()).
//
// Threads: arrivals and removals run on the host's own worker thread; start() and stop() on the
// caller's. A driver that another program's hold of the interface keeps from starting is
// reported as busy and not kept. A released driver's end (its last transfer given back) is
// awaited on a thread of its own, so that the next phone's arrival never waits behind it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "drivers/composite/CompositeHost.h"
#include "drivers/host/UserClientServer.h"
#include "drivers/kit/UsbInterfaceService.h"
#include "drivers/kit/WorkLoop.h"
#include "drivers/mtp/PXMTP.h"
#include "platform/usb/UsbBus.h"
#include "platform/usb/UsbWorkerThread.h"

namespace drivers {

class DriverHost : private usb::UsbBusDelegate {
public:
    using Report = std::function<void(const std::string& line)>;

    // The composite driver keeps the host identifier in `hostIdentifierFolder` (empty: the
    // default, HostIdentifierStore::defaultFolder()).
    explicit DriverHost(Report report, std::string hostIdentifierFolder = {});
    DriverHost(const DriverHost&) = delete;
    DriverHost& operator=(const DriverHost&) = delete;
    ~DriverHost() override;

    enum class Drivers { Both, CompositeOnly, MtpOnly };
    // Before start(): which drivers this host runs (both unless told).
    void serveDrivers(Drivers drivers) { drivers_ = drivers; }

    // Before start(): serve each driver's user clients on a socket in `folder` (created when
    // missing), named after the phone's location (userClientSocketPath()).
    void serveUserClients(std::string folder, UserClientServer::Options options = {});

    // Before start(): the properties every MTP driver starts with (its PXLogLevel and PXLogType),
    // as a driver's matching entry would give them.
    void setDriverProperties(kit::PropertyTable properties) { driverProperties_ = std::move(properties); }

    // Starts on `bus` (UsbBus::createDefault() when null) and serves what is present.
    bool start(std::unique_ptr<usb::UsbBus> bus = nullptr);
    // Terminates every driver, waits until each has let go of its last transfer, and stops.
    void stop();

    // For tests: the drivers served now.
    size_t driverCount();
    std::shared_ptr<mtp::com_torvane_driver_PXMTP> driverForDevice(uint32_t deviceId);
    // The user clients' socket of the driver on that device (empty when none).
    std::string socketForDevice(uint32_t deviceId);

private:
    // Set when a driver object is gone: its last reference went with its last completion.
    struct DriverEnd {
        std::mutex m;
        std::condition_variable cv;
        bool ended = false;
        void set();
        void wait();
    };
    struct Served {
        std::shared_ptr<DriverEnd> end;
        std::unique_ptr<kit::WorkLoop> loop;
        std::shared_ptr<usb::UsbDeviceHandle> handle;
        std::shared_ptr<kit::UsbInterfaceService> interface;
        std::shared_ptr<mtp::com_torvane_driver_PXMTP> driver;
        std::unique_ptr<UserClientServer> server;
        uint32_t locationId = 0;
    };
    void usbDeviceAdded(const usb::UsbDeviceInfo& info) override;
    void usbDeviceRemoved(const usb::UsbDeviceInfo& info) override;
    void serve(const usb::UsbDeviceInfo& info);
    void release(Served& s, const char* why);
    // What is left of a released driver once it has ended: the device and the work loop.
    void retire(Served& s, const char* why);

    Report report_;
    Drivers drivers_ = Drivers::Both;
    composite::CompositeHost composite_;
    std::string socketFolder_;
    UserClientServer::Options socketOptions_;
    kit::PropertyTable driverProperties_;
    usb::UsbWorkerThread worker_;
    usb::UsbWorkerThread retirer_;  // waits for released drivers' ends, one after another
    std::unique_ptr<usb::UsbBus> bus_;
    std::mutex m_;
    std::map<uint32_t, Served> served_;  // by device id
};

}  // namespace drivers
