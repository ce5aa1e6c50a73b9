// The MTP driver's tests: a phone whose MTP interface the test scripts (it records what the
// driver sends, answers the class requests and sends what the test queues), and a fixture
// that starts the driver on it over phonesim's bus; and the fixture of the driver host's tests,
// phonesim's own MTP responder on the simulated bus.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "drivers/mtp/PXMTP.h"
#include "drivers/mtp/PXMTPLog.h"
#include "phonesim/mtp/SimMtpResponder.h"

namespace drivertest {

class ScriptedMtpPhone : public phonesim::SimUsbFunction {
public:
    void dataOut(phonesim::SimUsbDevice&, uint8_t endpoint, std::span<const uint8_t> data) override {
        std::lock_guard held(m_);
        out_[endpoint].emplace_back(data.begin(), data.end());
    }
    std::optional<phonesim::SimControlReply> controlRequest(phonesim::SimUsbDevice&,
                                                            const phonesim::SimUsbSetup& setup,
                                                            std::span<const uint8_t> data) override {
        std::lock_guard held(m_);
        if (setup.requestType == 0xA1 && setup.request == 0x67) {
            ++statusRequests_;
            if (stallStatus) {
                return phonesim::SimControlReply{-9, {}};
            }
            const uint16_t code = statusCode;
            return phonesim::SimControlReply{0, {4, 0, uint8_t(code), uint8_t(code >> 8)}};
        }
        if (setup.requestType == 0x21 && setup.request == 0x64) {
            if (stallCancel) {
                return phonesim::SimControlReply{-9, {}};
            }
            cancels_.emplace_back(data.begin(), data.end());
            return phonesim::SimControlReply{0, {}};
        }
        return std::nullopt;
    }

    // The OUT transfers seen on `endpoint`, each as it came (a zero-length packet is empty).
    std::vector<std::vector<uint8_t>> outTransfers(uint8_t endpoint) {
        std::lock_guard held(m_);
        return out_[endpoint];
    }
    std::vector<std::vector<uint8_t>> cancels() {
        std::lock_guard held(m_);
        return cancels_;
    }
    int statusRequests() {
        std::lock_guard held(m_);
        return statusRequests_;
    }

    std::atomic<uint16_t> statusCode{mtp::kResponseOK};
    std::atomic<bool> stallCancel{false};
    std::atomic<bool> stallStatus{false};

private:
    std::mutex m_;
    std::map<uint8_t, std::vector<std::vector<uint8_t>>> out_;
    std::vector<std::vector<uint8_t>> cancels_;
    int statusRequests_ = 0;
};

// Lines the driver logged during a test.
class LogCapture {
public:
    LogCapture() {
        mtp::setLogHook([this](int, const std::string& line) {
            std::lock_guard held(m_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { mtp::setLogHook(nullptr); }
    bool saw(const std::string& text) {
        std::lock_guard held(m_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

private:
    std::mutex m_;
    std::vector<std::string> lines_;
};

inline std::vector<uint8_t> container(uint32_t length, uint16_t type, uint16_t code, uint32_t tid,
                                      std::vector<uint32_t> params = {}) {
    std::vector<uint8_t> b;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(uint8_t(v >> (8 * i)));
        }
    };
    put32(length);
    b.push_back(uint8_t(type));
    b.push_back(uint8_t(type >> 8));
    b.push_back(uint8_t(code));
    b.push_back(uint8_t(code >> 8));
    put32(tid);
    for (uint32_t p : params) {
        put32(p);
    }
    return b;
}

class MtpDriverFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.start(phone_));
        intf_ = bus_.mtpInterface();
        ASSERT_TRUE(intf_);
        driver_ = std::make_shared<mtp::com_torvane_driver_PXMTP>();
        driver_->setProperty("PXLogLevel", int64_t(mtp::kLogInfo));
        ASSERT_TRUE(driver_->attach(intf_.get()));
        ASSERT_TRUE(driver_->start(intf_.get()));
        driver_->setInSyncReadTimeoutMs(50);
        driver_->setForeverBoundMs(50);
    }
    void TearDown() override {
        if (intf_) {
            intf_->terminate();
        }
        std::weak_ptr<mtp::com_torvane_driver_PXMTP> weak = driver_;
        driver_.reset();
        // Every transfer in flight gives its reference back.
        EXPECT_TRUE(waitFor([&] { return weak.expired(); }));
    }
    void phoneSends(std::vector<uint8_t> bytes) {
        ASSERT_TRUE(bus_.phone().send(phonesim::kMtpInEndpoint, std::move(bytes)));
    }

    LogCapture log_;
    std::shared_ptr<ScriptedMtpPhone> phone_ = std::make_shared<ScriptedMtpPhone>();
    SimPhoneBus bus_;
    std::shared_ptr<kit::UsbInterfaceService> intf_;
    std::shared_ptr<mtp::com_torvane_driver_PXMTP> driver_;
};

// phonesim's MTP responder serving a folder that holds "hello.txt", as phone 0 on a simulated bus
// in a temporary folder: what a driver host is started on.
class SimulatedMtpPhoneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.filePath("files").toStdString();
        std::filesystem::create_directory(folder_);
        std::ofstream(folder_ + "/hello.txt") << "hello";
        ASSERT_TRUE(server_.start(dir_.filePath("bus.sock").toStdString()));
        responder_ = std::make_shared<phonesim::SimMtpResponder>(folder_);
        phone_ = std::make_shared<phonesim::SimUsbDevice>(phonesim::phoneUsbIdentity(0));
        phone_->addFunction(responder_);
        ASSERT_NE(server_.addDevice(phone_), 0);
    }

    QTemporaryDir dir_;
    std::string folder_;
    phonesim::SimUsbBusServer server_;
    std::shared_ptr<phonesim::SimMtpResponder> responder_;
    std::shared_ptr<phonesim::SimUsbDevice> phone_;
};

}  // namespace drivertest
