// The driver host against phonesim's MTP responder on the simulated bus: it serves the phone's
// MTP interface, runs real transactions through the driver, and lets go of everything when
// the phone is unplugged or the host stops, a transfer in flight included.
#include <gtest/gtest.h>

#include <dirent.h>

#include <QTemporaryDir>
#include <fstream>
#include <thread>

#include "MtpTestSupport.h"
#include "drivers/host/DriverHost.h"
#include "phonesim/mtp/SimMtpResponder.h"

using namespace mtp;
using kit::IOReturn;

namespace {

size_t entriesIn(const char* dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (readdir(d)) {
            ++n;
        }
        closedir(d);
    }
    return n;
}

class MtpHost : public drivertest::SimulatedMtpPhoneFixture {
protected:
    void TearDown() override {
        host_.stop();
        server_.stop();
    }
    bool startHost() { return host_.start(usb::UsbBus::createSimulated(server_.socketPath())); }
    bool sawLine(const std::string& text) {
        std::lock_guard held(m_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const auto& l) { return l.find(text) != std::string::npos; });
    }
    std::shared_ptr<com_torvane_driver_PXMTP> servedDriver() {
        std::shared_ptr<com_torvane_driver_PXMTP> d;
        waitFor([&] { return (d = host_.driverForDevice(phone_->number())) != nullptr; });
        return d;
    }
    // One operation with a data phase from the phone; the payload, or nothing on failure.
    std::optional<std::vector<uint8_t>> dataIn(com_torvane_driver_PXMTP& d, uint16_t code,
                                               std::vector<uint32_t> params) {
        d.MTP_Clear();
        d.MTP_SetOpCode(code, 1);
        for (uint32_t p : params) {
            d.MTP_AddParam(p);
        }
        uint16_t rc = 0;
        uint32_t payload = 0;
        if (d.MTP_ExecuteSendRequest() || d.ReadMTPHeader("test") ||
            d.MTP_ExecuteCheckResponseCode(&rc) != kit::kIOReturnNotFound ||
            d.MTP_ExecuteReadDataContainerContents(&payload)) {
            return std::nullopt;
        }
        std::vector<uint8_t> bytes(payload);
        RemoveFromQueue(d.rxQueue(), bytes.data(), payload);
        if (d.MTP_ExecuteReadResponseCode(&rc) || rc != kResponseOK) {
            return std::nullopt;
        }
        return bytes;
    }
    IOReturn openSession(com_torvane_driver_PXMTP& d) {
        d.MTP_Clear();
        d.MTP_SetOpCode(0x1002, 1);
        d.MTP_AddParam(1);
        uint16_t rc = 0;
        if (IOReturn st = d.MTP_ExecuteSendRequest(); st) {
            return st;
        }
        if (IOReturn st = d.MTP_ExecuteReadResponseCode(&rc); st) {
            return st;
        }
        d.setSessionID(1);
        return rc == kResponseOK ? kit::kIOReturnSuccess : kit::kIOReturnError;
    }

    std::mutex m_;
    std::vector<std::string> lines_;
    drivers::DriverHost host_{[this](const std::string& l) {
        std::lock_guard held(m_);
        lines_.push_back(l);
    }};
};

TEST_F(MtpHost, ServesThePhoneAndRunsTransactionsThroughTheDriver) {
    ASSERT_TRUE(startHost());
    auto d = servedDriver();
    ASSERT_TRUE(d);
    EXPECT_TRUE(sawLine("serving MTP interface 1 of 3a5c:7100"));
    d->setInSyncReadTimeoutMs(2000);
    ASSERT_EQ(openSession(*d), kit::kIOReturnSuccess);
    EXPECT_EQ(responder_->operations().front(), 0x1002);

    auto info = dataIn(*d, 0x1001, {});
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[0], 100);  // standard version
    auto handles = dataIn(*d, 0x1007, {0xFFFFFFFF, 0, 0});
    ASSERT_TRUE(handles);
    ASSERT_EQ(handles->size(), 8u);
    auto object = dataIn(*d, 0x1009, {(*handles)[4]});
    ASSERT_TRUE(object);
    EXPECT_EQ(std::string(object->begin(), object->end()), "hello");

    auto q = std::make_shared<kit::DataQueue>(kClientQueueBytes);
    d->registerUserClientNotifyQueue(q);
    ASSERT_TRUE(responder_->sendEvent(0x4002, {7}));
    ASSERT_TRUE(waitFor([&] { return !q->isEmpty(); }));
    EXPECT_EQ(q->dequeue(), drivertest::container(16, kContainerEvent, 0x4002, 0, {7, 0, 0}));
}

// The properties the host is given are every driver's at its start, as its matching entry's.
TEST_F(MtpHost, DriversStartWithTheHostsLogProperties) {
    const int level = g_logLevel.load();
    const int type = g_logType.load();
    host_.setDriverProperties({{"PXLogLevel", int64_t(kLogSilent)}, {"PXLogType", int64_t(2)}});
    ASSERT_TRUE(startHost());
    auto d = servedDriver();
    ASSERT_TRUE(d);
    EXPECT_EQ(g_logLevel.load(), kLogSilent);
    EXPECT_EQ(g_logType.load(), 2);
    EXPECT_EQ(std::get<int64_t>(*d->getProperty("PXLogLevel")), kLogSilent);
    g_logLevel = level;
    g_logType = type;
}

TEST_F(MtpHost, ThePhonesFaultsReachTheTransportAsTheirOwnErrors) {
    ASSERT_TRUE(startHost());
    auto d = servedDriver();
    ASSERT_TRUE(d);
    d->setInSyncReadTimeoutMs(2000);
    ASSERT_EQ(openSession(*d), kit::kIOReturnSuccess);
    responder_->setFault(phonesim::SimMtpResponder::Fault::ResponseInsteadOfData);
    d->MTP_Clear();
    d->MTP_SetOpCode(0x1001, 1);
    ASSERT_EQ(d->MTP_ExecuteSendRequest(), kit::kIOReturnSuccess);
    EXPECT_EQ(d->ReadMTPContents(100, "test"), kit::kIOReturnAborted);
    uint16_t rc = 0;
    EXPECT_EQ(d->MTP_ExecuteReadResponseCode(&rc), kit::kIOReturnSuccess);
    EXPECT_EQ(rc, 0x2009);

    responder_->setFault(phonesim::SimMtpResponder::Fault::Malformed);
    d->MTP_Clear();
    d->MTP_SetOpCode(0x1003, 1);
    ASSERT_EQ(d->MTP_ExecuteSendRequest(), kit::kIOReturnSuccess);
    EXPECT_EQ(d->MTP_ExecuteReadResponseCode(&rc), kit::kIOReturnOverrun);
}

// A driver that something still holds after its phone went must not keep the host from
// serving the next phone: the host waits for that driver's end apart from arrivals.
TEST_F(MtpHost, ADriverStillHeldAfterUnplugDoesNotHoldUpTheNextPhone) {
    ASSERT_TRUE(startHost());
    auto held = servedDriver();
    ASSERT_TRUE(held);
    std::weak_ptr<com_torvane_driver_PXMTP> weak = held;
    ASSERT_TRUE(server_.removeDevice(phone_));
    ASSERT_TRUE(waitFor([&] { return host_.driverCount() == 0; }));

    auto responder = std::make_shared<phonesim::SimMtpResponder>(folder_);
    auto next = std::make_shared<phonesim::SimUsbDevice>(phonesim::phoneUsbIdentity(1));
    next->addFunction(responder);
    ASSERT_NE(server_.addDevice(next), 0);
    EXPECT_TRUE(waitFor([&] { return host_.driverForDevice(next->number()) != nullptr; }));

    held.reset();
    EXPECT_TRUE(waitFor([&] { return sawLine("(unplugged)"); }));
    EXPECT_TRUE(weak.expired());
}

TEST_F(MtpHost, UnplugAndStopLeaveNoThreadTransferOrDescriptorBehind) {
    const size_t threadsBefore = entriesIn("/proc/self/task");
    const size_t fdsBefore = entriesIn("/proc/self/fd");
    ASSERT_TRUE(startHost());
    auto d = servedDriver();
    ASSERT_TRUE(d);
    std::weak_ptr<com_torvane_driver_PXMTP> weak = d;
    d->setInSyncReadTimeoutMs(600000);
    std::atomic<IOReturn> result{0};
    std::thread reader([&] { result = d->SyncRead(12); });
    ASSERT_TRUE(waitFor([&] { return d->inPipe()->syncInFlight() == 1; }));
    d.reset();
    ASSERT_TRUE(server_.removeDevice(phone_));
    reader.join();
    EXPECT_EQ(result.load(), kit::kIOReturnNoDevice);
    ASSERT_TRUE(waitFor([&] { return sawLine("(unplugged)"); }));
    EXPECT_EQ(host_.driverCount(), 0u);
    EXPECT_TRUE(weak.expired());

    // Back again, then the host stops with the driver serving it.
    ASSERT_NE(server_.addDevice(phone_), 0);
    ASSERT_TRUE(waitFor([&] { return host_.driverCount() == 1; }));
    weak = host_.driverForDevice(phone_->number());
    host_.stop();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(sawLine("(stopped)"));
    EXPECT_TRUE(waitFor([&] { return entriesIn("/proc/self/task") == threadsBefore; }));
    // The simulated bus runs in this process too: it closes its end of the host's connection
    // when its own thread next sees the hang-up, which may be after the host has stopped.
    EXPECT_TRUE(waitFor([&] { return entriesIn("/proc/self/fd") == fdsBefore; }))
        << entriesIn("/proc/self/fd") << " descriptors open, " << fdsBefore << " before";
}

}  // namespace
