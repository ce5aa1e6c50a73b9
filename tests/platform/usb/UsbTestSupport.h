// Shared helpers of the USB tests: a phonesim bus in a temporary folder, a delegate that
// records arrivals and removals, and a waiter for one transfer's completion. Every wait is
// bounded; nothing sleeps.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimUsbBusServer.h"
#include "platform/usb/UsbBus.h"
#include "platform/usb/UsbWorkerThread.h"

namespace usbtest {

inline constexpr auto kWait = std::chrono::seconds(10);

class Recorder : public usb::UsbBusDelegate {
public:
    struct Event {
        bool added;
        usb::UsbDeviceInfo info;
    };
    void usbDeviceAdded(const usb::UsbDeviceInfo& info) override { push({true, info}); }
    void usbDeviceRemoved(const usb::UsbDeviceInfo& info) override { push({false, info}); }

    // Waits until at least `n` events were seen; returns them.
    std::vector<Event> waitFor(size_t n) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, kWait, [&] { return events_.size() >= n; });
        return events_;
    }
    size_t count() {
        std::lock_guard lock(m_);
        return events_.size();
    }

private:
    void push(Event e) {
        std::lock_guard lock(m_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

// Collects the completions of one or more transfers.
// Bytes that differ from one position to the next (and from one packet to the next).
inline std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = uint8_t(seed + i * 7 + (i >> 9));
    }
    return v;
}

class Completions {
public:
    usb::UsbTransferCallback callback() {
        return [this](usb::UsbTransferResult&& r) {
            std::lock_guard lock(m_);
            results_.push_back(std::move(r));
            cv_.notify_all();
        };
    }
    // The `n`th completion (0-based), or nullopt after the bound.
    std::optional<usb::UsbTransferResult> wait(size_t n = 0) {
        std::unique_lock lock(m_);
        if (!cv_.wait_for(lock, kWait, [&] { return results_.size() > n; })) {
            return std::nullopt;
        }
        return results_[n];
    }
    size_t count() {
        std::lock_guard lock(m_);
        return results_.size();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<usb::UsbTransferResult> results_;
};

// A phonesim bus with `phones` simulated phones whose CONN interface echoes.
class SimBusFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("bus.sock").toStdString();
        ASSERT_TRUE(server_.start(path_));
        for (unsigned i = 0; i < 2; ++i) {
            auto phone = std::make_shared<phonesim::SimUsbDevice>(phonesim::phoneUsbIdentity(i));
            phone->addFunction(std::make_shared<phonesim::SimUsbEchoFunction>(phonesim::kConnOutEndpoint,
                                                                              phonesim::kConnInEndpoint));
            ASSERT_NE(server_.addDevice(phone), 0);
            phones_.push_back(phone);
        }
        worker_.start();
    }
    void TearDown() override {
        if (bus_) {
            bus_->stop();
        }
        worker_.stop();
        server_.stop();
    }
    // Starts the host side with the recorder as delegate.
    void startHost() {
        bus_ = usb::UsbBus::createSimulated(path_);
        ASSERT_EQ(bus_->start(&recorder_, worker_.executor()), usb::kUsbOk);
    }
    // Opens phone `i` and claims its CONN interface; its completions run on `completions` (the
    // worker when not given).
    std::shared_ptr<usb::UsbDeviceHandle> openPhone(size_t i, usb::UsbExecutor completions = {}) {
        const uint16_t number = phones_[i]->number();
        int st = 0;
        auto h = bus_->open(number, completions ? std::move(completions) : worker_.executor(), &st);
        EXPECT_EQ(st, usb::kUsbOk);
        if (h) {
            EXPECT_EQ(h->claimInterface(phonesim::kConnInterfaceNumber), usb::kUsbOk);
        }
        return h;
    }

    QTemporaryDir dir_;
    std::string path_;
    phonesim::SimUsbBusServer server_;
    std::vector<std::shared_ptr<phonesim::SimUsbDevice>> phones_;
    usb::UsbWorkerThread worker_;
    Recorder recorder_;
    std::unique_ptr<usb::UsbBus> bus_;
};

}  // namespace usbtest
