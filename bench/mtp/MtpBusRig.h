// A phone on the simulated bus with its MTP interface found on the host, for the benchmarks that
// measure raw bulk transfers beside the driver's own.
#pragma once

#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "drivers/kit/UsbInterfaceService.h"
#include "drivers/kit/WorkLoop.h"
#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimUsbBusServer.h"
#include "platform/usb/UsbBus.h"

struct MtpBusRig {
    QTemporaryDir dir;
    phonesim::SimUsbBusServer server;
    std::shared_ptr<phonesim::SimUsbDevice> phone;
    std::unique_ptr<kit::WorkLoop> loop = std::make_unique<kit::WorkLoop>();
    usb::UsbBusDelegate quiet;
    std::unique_ptr<usb::UsbBus> bus;
    std::shared_ptr<usb::UsbDeviceHandle> handle;
    std::shared_ptr<kit::UsbInterfaceService> intf;
    bool opened = false;

    // The bus, the phone and its MTP interface (not yet opened).
    bool start() {
        if (!server.start(dir.filePath("bus.sock").toStdString())) {
            return false;
        }
        phone = std::make_shared<phonesim::SimUsbDevice>(phonesim::phoneUsbIdentity(0));
        phone->addFunction(std::make_shared<phonesim::SimUsbFunction>());
        server.addDevice(phone);
        bus = usb::UsbBus::createSimulated(server.socketPath());
        if (bus->start(&quiet, [](std::function<void()>) {}) != usb::kUsbOk) {
            return false;
        }
        handle = bus->open(phone->number(), loop->executor());
        for (const auto& d : bus->devices()) {
            if (handle && d.deviceId == phone->number()) {
                intf = std::make_shared<kit::UsbInterfaceService>(handle, d, phonesim::kMtpInterfaceNumber,
                                                                  *loop);
            }
        }
        return intf != nullptr;
    }
    // Opens the interface for raw transfers; it is closed again with the rig.
    bool openInterface() {
        opened = intf && intf->open(intf.get());
        return opened;
    }
    ~MtpBusRig() {
        if (opened) {
            intf->close(intf.get());
        }
        intf.reset();
        if (handle) {
            handle->close();
        }
        if (bus) {
            bus->stop();
        }
        loop.reset();
        server.stop();
    }
};
