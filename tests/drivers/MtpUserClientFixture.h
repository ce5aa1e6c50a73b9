// The fixture of the user client tests: phonesim's MTP responder serving a folder of files on
// the simulated bus, the driver host serving the driver's socket, and two client connections.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "MtpTestSupport.h"
#include "drivers/client/MtpClient.h"
#include "drivers/host/DriverHost.h"
#include "drivers/mtp/PXMTPUC.h"
#include "phonesim/mtp/SimMtpResponder.h"

namespace mtpuc {

using namespace mtp;
using mtpclient::CallResult;
using mtpclient::MtpClient;
using mtpclient::UserClientConnection;

constexpr uint32_t kStorage = 0x00010001;
constexpr uint32_t kRoot = 0xFFFFFFFF;

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    // Four bytes of each draw: a 10 MiB object is drawn in a quarter of the time.
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t r = rng();
        for (size_t k = 0; k < 4 && i + k < n; ++k) {
            b[i + k] = uint8_t(r >> (8 * k));
        }
    }
    return b;
}

class MtpUserClient : public drivertest::SimulatedMtpPhoneFixture {
protected:
    void SetUp() override {
        SimulatedMtpPhoneFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        host_.serveUserClients(dir_.filePath("run").toStdString());
        ASSERT_TRUE(host_.start(usb::UsbBus::createSimulated(server_.socketPath())));
        ASSERT_TRUE(waitFor([&] { return !(socket_ = host_.socketForDevice(phone_->number())).empty(); }));
        driver_ = host_.driverForDevice(phone_->number());
        ASSERT_TRUE(driver_);
        driver_->setCancelSettleMs(10);
        ASSERT_TRUE(a_.connect(socket_));
        ASSERT_TRUE(b_.connect(socket_));
    }
    void TearDown() override {
        a_.disconnect();
        b_.disconnect();
        driver_.reset();
        host_.stop();
        server_.stop();
    }
    // Opens the driver and a session for client `c`.
    void ready(UserClientConnection& c) {
        MtpClient m(c);
        ASSERT_EQ(m.open(), kit::kIOReturnSuccess);
        ASSERT_EQ(m.openSession(), kit::kIOReturnSuccess);
    }
    // Sends `bytes` to the phone as `name`; its new handle.
    uint32_t put(MtpClient& m, const std::string& name, const std::vector<uint8_t>& bytes,
                 uint32_t piece = 81920) {
        size_t at = 0;
        uint32_t handle = 0;
        const IOReturn st = m.sendObject(
            kStorage, kRoot, name, bytes.size(),
            [&](uint8_t* p, size_t n) {
                n = std::min(n, bytes.size() - at);
                std::memcpy(p, bytes.data() + at, n);
                at += n;
                return n;
            },
            &handle, piece);
        EXPECT_EQ(st, kit::kIOReturnSuccess);
        return handle;
    }
    uint32_t handleOf(MtpClient& m, const std::string& name) {
        std::vector<mtpclient::ObjectEntry> entries;
        EXPECT_EQ(m.list(kStorage, kRoot, &entries), kit::kIOReturnSuccess);
        for (const auto& e : entries) {
            if (e.name == name) {
                return e.handle;
            }
        }
        return 0;
    }

    drivers::DriverHost host_{[](const std::string&) {}};
    std::string socket_;
    std::shared_ptr<com_torvane_driver_PXMTP> driver_;
    UserClientConnection a_;
    UserClientConnection b_;
};

}  // namespace mtpuc
