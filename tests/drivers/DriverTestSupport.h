// Shared helpers of the driver tests: a phonesim bus in a temporary folder with one phone whose
// MTP interface is played by a function the test gives, and the host side opened on it.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "drivers/kit/UsbInterfaceService.h"
#include "drivers/kit/WorkLoop.h"
#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimUsbBusServer.h"
#include "platform/usb/UsbBus.h"
#include "support/TestSupport.h"

namespace drivertest {

// Brings up the bus, one phone carrying `function` and the host side with the phone opened.
class SimPhoneBus {
public:
    bool start(std::shared_ptr<phonesim::SimUsbFunction> function,
               phonesim::SimUsbIdentity identity = phonesim::phoneUsbIdentity(0)) {
        if (!dir_.isValid()) {
            return false;
        }
        path_ = dir_.filePath("bus.sock").toStdString();
        if (!server_.start(path_)) {
            return false;
        }
        phone_ = std::make_shared<phonesim::SimUsbDevice>(std::move(identity));
        phone_->addFunction(std::move(function));
        if (server_.addDevice(phone_) == 0) {
            return false;
        }
        bus_ = usb::UsbBus::createSimulated(path_);
        if (bus_->start(&quiet_, [](std::function<void()>) {}) != usb::kUsbOk) {
            return false;
        }
        int st = 0;
        handle_ = bus_->open(phone_->number(), loop_->executor(), &st);
        return handle_ != nullptr;
    }
    // The MTP interface as a provider, not yet opened.
    std::shared_ptr<kit::UsbInterfaceService> mtpInterface() {
        for (const auto& d : bus_->devices()) {
            if (d.deviceId == phone_->number()) {
                return std::make_shared<kit::UsbInterfaceService>(handle_, d, phonesim::kMtpInterfaceNumber,
                                                                  *loop_);
            }
        }
        return nullptr;
    }
    ~SimPhoneBus() { stop(); }
    void stop() {
        if (handle_) {
            handle_->close();
            handle_.reset();
        }
        if (bus_) {
            bus_->stop();
            bus_.reset();
        }
        loop_.reset();
        server_.stop();
    }

    kit::WorkLoop& loop() { return *loop_; }
    phonesim::SimUsbDevice& phone() { return *phone_; }
    phonesim::SimUsbBusServer& server() { return server_; }
    const std::string& path() const { return path_; }
    const std::shared_ptr<phonesim::SimUsbDevice>& phonePtr() const { return phone_; }

private:
    QTemporaryDir dir_;
    std::string path_;
    usb::UsbBusDelegate quiet_;
    phonesim::SimUsbBusServer server_;
    std::shared_ptr<phonesim::SimUsbDevice> phone_;
    std::unique_ptr<kit::WorkLoop> loop_ = std::make_unique<kit::WorkLoop>();
    std::unique_ptr<usb::UsbBus> bus_;
    std::shared_ptr<usb::UsbDeviceHandle> handle_;
};

}  // namespace drivertest
