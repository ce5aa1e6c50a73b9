// The driver's life cycle: which interfaces it serves, a start that fails half-way, termination
// with a transfer in flight, opening by clients, and the log properties.
#include <gtest/gtest.h>

#include <thread>

#include "MtpTestSupport.h"
#include "platform/usb/UsbIds.h"

using namespace mtp;
using kit::IOReturn;

namespace {

struct ProbeCase {
    const char* name;
    uint16_t vid;
    uint16_t pid;
    bool served;
    const char* line;
};
void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

class MtpProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(MtpProbe, ServesThePhonesInterfaceOnly) {
    const auto& c = GetParam();
    drivertest::LogCapture log;
    usb::UsbDeviceInfo info;
    info.descriptor.idVendor = c.vid;
    info.descriptor.idProduct = c.pid;
    int score = 50;
    EXPECT_EQ(com_torvane_driver_PXMTP::probe(info, &score), c.served);
    EXPECT_EQ(score, c.served ? 50 : 0);
    if (*c.line) {
        EXPECT_TRUE(log.saw(c.line));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ids, MtpProbe,
    ::testing::Values(ProbeCase{"Phone", CONN_USB_VENDOR_ID, 0x7101, true, ""},
                      ProbeCase{"OtherVendor", 0x1234, 0x7101, false,
                                "Current vid (0x1234) and expected vid (0x3a5c) is not matched"},
                      ProbeCase{"OtherProduct", CONN_USB_VENDOR_ID, 0x7fff, false,
                                "Current pid (0x7fff) is not expected"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MtpStart, AnInterfaceWithoutAnInterruptPipeFailsAndIsLeftFree) {
    drivertest::LogCapture log;
    auto identity = phonesim::phoneUsbIdentity(0);
    auto& eps = identity.configurations[0].interfaces[phonesim::kMtpInterfaceNumber].endpoints;
    eps.erase(std::remove_if(eps.begin(), eps.end(),
                             [](const auto& e) { return e.address == phonesim::kMtpEventEndpoint; }),
              eps.end());
    drivertest::SimPhoneBus bus;
    ASSERT_TRUE(bus.start(std::make_shared<drivertest::ScriptedMtpPhone>(), identity));
    auto intf = bus.mtpInterface();
    auto driver = std::make_shared<com_torvane_driver_PXMTP>();
    ASSERT_TRUE(driver->attach(intf.get()));
    EXPECT_FALSE(driver->start(intf.get()));
    EXPECT_TRUE(log.saw("NO INTR PIPE"));
    EXPECT_FALSE(intf->isOpen(driver.get()));
    // The claim was given back: another client may open the interface.
    auto other = std::make_shared<kit::Service>("other");
    EXPECT_TRUE(intf->open(other.get()));
    intf->close(other.get());
    EXPECT_FALSE(driver->open(other.get()));
    intf->terminate();
    std::weak_ptr<com_torvane_driver_PXMTP> weak = driver;
    driver.reset();
    EXPECT_TRUE(weak.expired());
}

class MtpLife : public drivertest::MtpDriverFixture {};

TEST_F(MtpLife, TerminationWithAReadInFlightEndsItAndLeavesNoTransferBehind) {
    EXPECT_TRUE(log_.saw("MTP Driver Started"));
    EXPECT_EQ(driver_->locationID(), bus_.phone().identity().locationId);
    driver_->setForeverBoundMs(600000);
    driver_->setInSyncReadTimeoutMs(600000);
    std::atomic<IOReturn> result{0};
    std::thread reader([&] { result = driver_->SyncRead(12); });
    ASSERT_TRUE(waitFor([&] { return driver_->inPipe()->syncInFlight() == 1; }));
    EXPECT_EQ(driver_->intrPipe()->inFlight(), 1u);  // the event chain
    ASSERT_TRUE(intf_->terminate());
    reader.join();
    EXPECT_EQ(result.load(), kit::kIOReturnNoDevice);
    EXPECT_TRUE(
        waitFor([&] { return driver_->intrPipe()->inFlight() == 0 && driver_->inPipe()->inFlight() == 0; }));
    EXPECT_TRUE(driver_->isInactive());
    // After termination every transfer refuses at once.
    const uint8_t b[1] = {0};
    EXPECT_EQ(driver_->Write(b, 1), kit::kIOReturnNoDevice);
    intf_.reset();
}

TEST_F(MtpLife, ClientsOpenUntilTerminatedAndTheLastCloseEmptiesTheRing) {
    auto a = std::make_shared<kit::Service>("a");
    auto b = std::make_shared<kit::Service>("b");
    ASSERT_TRUE(driver_->open(a.get()));
    ASSERT_TRUE(driver_->open(b.get()));
    EXPECT_TRUE(driver_->isOpen(a.get()));
    const uint8_t bytes[10] = {};
    AddToQueue(driver_->rxQueue(), bytes, sizeof bytes);
    driver_->close(a.get());
    EXPECT_EQ(driver_->rxUsed(), 10u);
    driver_->close(b.get());
    EXPECT_EQ(driver_->rxUsed(), 0u);
    driver_->message(kit::kIOMessageServiceIsTerminated, intf_.get(), nullptr);
    EXPECT_FALSE(driver_->open(a.get()));
    EXPECT_TRUE(log_.saw("OffLine"));
}

TEST(MtpLog, OnlyRootRaisesTheLevelAndOneKeyAppliesPerCall) {
    drivertest::LogCapture log;
    auto driver = std::make_shared<com_torvane_driver_PXMTP>();
    g_logLevel = kLogErro;
    EXPECT_EQ(driver->setPropertiesAs({{"PXLogLevel", int64_t(7)}}, 1000), kit::kIOReturnNotPrivileged);
    EXPECT_EQ(g_logLevel.load(), kLogErro);
    EXPECT_EQ(driver->setPropertiesAs({{"PXLogLevel", int64_t(kLogBugs)}}, 1000), kit::kIOReturnSuccess);
    EXPECT_EQ(g_logLevel.load(), kLogBugs);
    EXPECT_EQ(driver->setPropertiesAs({{"PXLogLevel", int64_t(6)}, {"PXLogType", int64_t(2)}}, 0),
              kit::kIOReturnSuccess);
    EXPECT_EQ(g_logLevel.load(), 6);
    EXPECT_EQ(g_logType.load(), 1);
    EXPECT_EQ(driver->setPropertiesAs({{"PXLogLevel", std::string("7")}}, 0), kit::kIOReturnUnsupported);
    EXPECT_EQ(driver->setPropertiesAs({{"PXLogLevel", int64_t(kLogSilent)}}, 1000), kit::kIOReturnSuccess);
    EXPECT_FALSE(logEnabled(kLogBugs));
    // A level of 99 silences the levelled lines, not the ones written whatever the level.
    driver->CheckStopping("x");
    usb::UsbDeviceInfo info;
    com_torvane_driver_PXMTP::probe(info, nullptr);
    EXPECT_TRUE(log.saw("Current vid"));
    g_logLevel = kLogErro;
}

TEST(MtpLog, HexDumpRowShowsBytesBlanksAndCharacters) {
    const uint8_t bytes[20] = {'M', 'T', 'P', 0,   1,   2,   3,   4,   'a',  'b',
                               'c', 'd', 'e', 'f', 'g', 'h', 'W', 'X', 0x7F, 'Z'};
    EXPECT_EQ(HexDumpLine(bytes, 20, 0),
              "00000000 | 4d 54 50 00 01 02 03 04  61 62 63 64 65 66 67 68  | MTP..... abcdefgh");
    // Four byte columns, then twelve blank ones (two spaces and the separator, two after the eighth).
    EXPECT_EQ(HexDumpLine(bytes + 16, 4, 16),
              "00000010 | 57 58 7f 5a " + std::string(3 * 3 + 4 + 8 * 3, ' ') + " | WX.Z");
}

}  // namespace
