// The composite driver against phonesim's phone on the simulated bus: what the phone receives and
// in which order (host identifier, driver version, the second configuration), the configuration
// selected again after a port reset, the host identifier as the phone sees it for each state of
// the file, the interface drivers' queries, and the modem properties that only root may set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "drivers/composite/TorvaneComposite.h"
#include "drivers/host/DriverHost.h"
#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimCompositeRole.h"
#include "phonesim/usb/SimUsbBusServer.h"
#include "support/TestSupport.h"

using namespace composite;

namespace {

const std::string kVersionEvent = "A1 01 00 04 00 31 00 f3 03";
const std::string kValid = "{0f8fad5b-d9cb-469f-a165-70867728950e}";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bus, one phone with the composite role, and the folder of the host identifier.
class CompositeBus : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(dir_.isValid());
        idFolder_ = dir_.filePath("state").toStdString();
        ASSERT_TRUE(server_.start(dir_.filePath("bus.sock").toStdString()));
        role_ = std::make_shared<phonesim::SimCompositeRole>();
    }
    void TearDown() override {
        host_.reset();
        server_.stop();
    }
    void plug(phonesim::SimUsbIdentity identity = phonesim::compositePhoneUsbIdentity(0)) {
        phone_ = std::make_shared<phonesim::SimUsbDevice>(std::move(identity));
        phone_->addFunction(role_);
        ASSERT_NE(server_.addDevice(phone_), 0);
    }
    void startHost() {
        host_ = std::make_unique<drivers::DriverHost>(
            [this](const std::string& line) {
                std::lock_guard held(m_);
                lines_.push_back(line);
            },
            idFolder_);
        ASSERT_TRUE(host_->start(usb::UsbBus::createSimulated(server_.socketPath())));
    }
    size_t linesWith(const std::string& text) {
        std::lock_guard held(m_);
        return size_t(std::count_if(lines_.begin(), lines_.end(),
                                    [&](const auto& l) { return l.find(text) != std::string::npos; }));
    }
    bool eventsReach(size_t n) {
        return waitUntil([&] { return role_->events().size() >= n; });
    }
    std::string idFile() const { return idFolder_ + "/host-uuid"; }

    QTemporaryDir dir_;
    std::string idFolder_;
    phonesim::SimUsbBusServer server_;
    std::shared_ptr<phonesim::SimCompositeRole> role_;
    std::shared_ptr<phonesim::SimUsbDevice> phone_;
    std::unique_ptr<drivers::DriverHost> host_;
    std::mutex m_;
    std::vector<std::string> lines_;
};

}  // namespace

TEST_F(CompositeBus, PhoneIsToldIdentifierAndVersionThenTheSecondConfigurationIsSelected) {
    plug();
    startHost();
    ASSERT_TRUE(eventsReach(3));
    const auto events = role_->events();
    ASSERT_EQ(events.size(), 3u);
    ASSERT_EQ(events[0].substr(0, 3), "A3 ");
    const std::string sent = events[0].substr(3);
    EXPECT_TRUE(HostIdentifierStore::isWellFormed(sent)) << sent;
    EXPECT_EQ(events[1], kVersionEvent);
    EXPECT_EQ(events[2], "config 2");
    // What the phone took is what is kept.
    EXPECT_EQ(readAll(idFile()), sent);
    EXPECT_TRUE(waitUntil([&] { return linesWith("composite: configuration 2 selected") >= 1; }));
}

TEST_F(CompositeBus, ConfigurationIsSelectedAgainAfterAPortResetWithoutTellingThePhoneAgain) {
    plug();
    startHost();
    ASSERT_TRUE(eventsReach(3));
    // The host settles on the phone's announcement of its new configuration.
    ASSERT_TRUE(waitUntil([&] { return linesWith("selected again") >= 1; }));

    // Another program resets the port: the phone comes back in its first configuration.
    auto other = usb::UsbBus::createSimulated(server_.socketPath());
    usb::UsbBusDelegate quiet;
    ASSERT_EQ(other->start(&quiet, [](std::function<void()>) {}), usb::kUsbOk);
    auto handle = other->open(phone_->number(), [](std::function<void()>) {});
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(handle->resetPort(5000), usb::kUsbOk);

    ASSERT_TRUE(eventsReach(5));
    const auto events = role_->events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3], "reset");
    EXPECT_EQ(events[4], "config 2");
    EXPECT_TRUE(waitUntil([&] { return linesWith("selected again") >= 2; }));
    EXPECT_EQ(role_->events().size(), 5u);  // the reselection came after the report; nothing else was sent
    handle->close();
    other->stop();
}

TEST_F(CompositeBus, HostIdentifierSentForEachStateOfTheFile) {
    struct Case {
        const char* name;
        std::function<void(const std::string& file, const std::string& outside)> plant;
        bool storedIsSent;
    } cases[] = {
        {"Absent", [](const std::string&, const std::string&) {}, false},
        {"Valid", [](const std::string& f, const std::string&) { std::ofstream(f) << kValid; }, true},
        {"Malformed", [](const std::string& f, const std::string&) { std::ofstream(f) << "{not-a-uuid}"; },
         false},
        {"EmptyFile", [](const std::string& f, const std::string&) { std::ofstream{f}; }, false},
        {"PlantedLink",
         [](const std::string& f, const std::string& outside) {
             std::ofstream(outside) << kValid;
             ASSERT_EQ(symlink(outside.c_str(), f.c_str()), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(idFolder_);
        std::filesystem::create_directory(idFolder_);
        const std::string outside = dir_.filePath("outside").toStdString();
        std::filesystem::remove(outside);
        c.plant(idFile(), outside);

        role_ = std::make_shared<phonesim::SimCompositeRole>();
        plug();
        startHost();
        ASSERT_TRUE(eventsReach(1));
        const std::string sent = role_->events()[0].substr(3);
        EXPECT_TRUE(HostIdentifierStore::isWellFormed(sent)) << sent;
        EXPECT_EQ(sent == kValid, c.storedIsSent);
        EXPECT_TRUE(waitUntil([&] { return readAll(idFile()) == sent; }));
        EXPECT_FALSE(std::filesystem::is_symlink(idFile()));
        if (std::filesystem::exists(outside)) {
            EXPECT_EQ(readAll(outside), kValid);  // a link's target is never written
        }
        host_.reset();
        ASSERT_TRUE(server_.removeDevice(phone_));
    }
}

TEST_F(CompositeBus, RefusedIdentifierIsNotStoredAndTheConfigurationIsSelectedAllTheSame) {
    role_->setHostIdentifierStatus(-9);
    plug();
    startHost();
    ASSERT_TRUE(eventsReach(3));
    const auto events = role_->events();
    EXPECT_NE(events[0].find(" refused"), std::string::npos);
    EXPECT_EQ(events[1], kVersionEvent);
    EXPECT_EQ(events[2], "config 2");
    EXPECT_FALSE(std::filesystem::exists(idFile()));
}

TEST_F(CompositeBus, PhoneWithOneConfigurationIsLeftInIt) {
    plug(phonesim::phoneUsbIdentity(0));
    startHost();
    ASSERT_TRUE(waitUntil([&] { return linesWith("composite: configuration 1 selected on") == 1; }));
    EXPECT_TRUE(role_->events().empty());  // nothing asked for, nothing changed
    EXPECT_FALSE(std::filesystem::exists(idFile()));
}

TEST_F(CompositeBus, HostIdentifierGoesOnlyToThePhones) {
    auto identity = phonesim::compositePhoneUsbIdentity(0);
    identity.productId = 0x7fff;  // our vendor, not a phone's product
    plug(identity);
    startHost();
    ASSERT_TRUE(eventsReach(2));
    const auto events = role_->events();
    EXPECT_EQ(events[0], kVersionEvent);
    EXPECT_EQ(events[1], "config 2");
    EXPECT_FALSE(std::filesystem::exists(idFile()));
}

namespace {

// A client of the driver that counts the property-change messages it is sent.
class PropertyWatcher : public kit::Service {
public:
    PropertyWatcher() : kit::Service("PropertyWatcher") {}
    IOReturn message(uint32_t type, kit::Service*, void*) override {
        changes += type == kit::kIOMessageServicePropertyChange;
        return kit::kIOReturnSuccess;
    }
    int changes = 0;
};

// The driver started by hand on the phone, for its queries and properties.
class CompositeDriver : public CompositeBus {
protected:
    void SetUp() override {
        CompositeBus::SetUp();
        plug();
        bus_ = usb::UsbBus::createSimulated(server_.socketPath());
        ASSERT_EQ(bus_->start(&quiet_, [](std::function<void()>) {}), usb::kUsbOk);
        const auto devices = bus_->devices();
        ASSERT_EQ(devices.size(), 1u);
        handle_ = bus_->open(devices[0].deviceId, loop_->executor());
        ASSERT_NE(handle_, nullptr);
        device_ = std::make_shared<CompositeDevice>(handle_, devices[0]);
        driver_ = std::make_shared<TorvaneComposite>(*loop_, HostIdentifierStore(idFolder_));
        ASSERT_TRUE(driver_->attach(device_.get()));
        ASSERT_TRUE(driver_->start(device_.get()));
        watcher_ = std::make_shared<PropertyWatcher>();
        ASSERT_TRUE(watcher_->attach(driver_.get()));
    }
    void TearDown() override {
        device_->terminate();
        driver_.reset();
        watcher_.reset();
        device_.reset();
        handle_->close();
        bus_->stop();
        loop_.reset();
        CompositeBus::TearDown();
    }

    usb::UsbBusDelegate quiet_;
    std::unique_ptr<kit::WorkLoop> loop_ = std::make_unique<kit::WorkLoop>();
    std::unique_ptr<usb::UsbBus> bus_;
    std::shared_ptr<usb::UsbDeviceHandle> handle_;
    std::shared_ptr<CompositeDevice> device_;
    std::shared_ptr<TorvaneComposite> driver_;
    std::shared_ptr<PropertyWatcher> watcher_;
};

}  // namespace

TEST_F(CompositeDriver, AnswersTheInterfaceDriversQueriesFromTheChosenConfiguration) {
    EXPECT_EQ(driver_->configIndex(), 1u);
    EXPECT_EQ(driver_->configValue(), phonesim::kCompositeSecondConfigurationValue);
    EXPECT_EQ(driver_->dataInterface(), phonesim::kCompositeAcmDataInterface);
    EXPECT_TRUE(driver_->confirmDriver(2, phonesim::kCompositeAcmDataInterface));
    EXPECT_TRUE(driver_->confirmDriver(2, 2, phonesim::kCompositeAcmDataInterface));
    EXPECT_FALSE(driver_->confirmDriver(2, 1));
    EXPECT_FALSE(driver_->confirmDriver(6, phonesim::kCompositeAcmDataInterface));  // no ECM function
    EXPECT_TRUE(driver_->confirmControl(2, phonesim::kCompositeAcmControlInterface));
    EXPECT_FALSE(driver_->confirmControl(2, phonesim::kCompositeAcmDataInterface));
    EXPECT_TRUE(driver_->checkIADClass(phonesim::kCompositeAcmControlInterface));
    EXPECT_FALSE(driver_->checkWMC(2, 3));
    EXPECT_FALSE(driver_->checkDMM(2, 3));
    EXPECT_EQ(driver_->getCDCDevice(), device_.get());
    EXPECT_NE(driver_->getCommandGate(), nullptr);
}

TEST_F(CompositeDriver, ModemPropertiesAreSetByRootOnlyWithTheRealStatus) {
    struct Case {
        const char* name;
        PropertyObject properties;
        uid_t caller;
        IOReturn status;
        const char* stored;  // the device property expected afterwards, or null
        int changes;         // property-change messages to the driver's clients
    } cases[] = {
        {"NotRoot", ModemProperties{{"ModemSW", std::string("1.0")}}, 1000, kit::kIOReturnNotPrivileged,
         nullptr, 0},
        {"Hardware", ModemProperties{{"ModemSW", std::string("1.0")}}, 0, kit::kIOReturnSuccess,
         "WWANHardwareProperties", 1},
        {"Dynamic", ModemProperties{{"WWAN_TYPE", int64_t(3)}, {"ModemSW", std::string("x")}}, 0,
         kit::kIOReturnSuccess, "WWANDynamicProperties", 1},
        {"PPP", ModemProperties{{"LCPMTU", int64_t(1500)}}, 0, kit::kIOReturnSuccess, "DevicePPPOverrides",
         1},
        {"UnknownKeys", ModemProperties{{"Other", int64_t(1)}}, 0, kit::kIOReturnUnsupported, nullptr, 1},
        {"NotADictionary", kit::PropertyValue(int64_t(5)), 0, kit::kIOReturnBadArgument, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watcher_->changes = 0;
        EXPECT_EQ(driver_->setProperties(c.properties, c.caller), c.status);
        EXPECT_EQ(watcher_->changes, c.changes);
        if (c.stored) {
            auto stored = device_->dictionaryProperty(c.stored);
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(*stored, std::get<ModemProperties>(c.properties));
        }
    }
    EXPECT_FALSE(device_->dictionaryProperty("DeviceModemOverrides").has_value());

    EXPECT_EQ(driver_->setProperties(ModemProperties{{"Initializing", int64_t(1)}}, 0),
              kit::kIOReturnSuccess);
    EXPECT_EQ(device_->getProperty("Initializing"), std::optional<kit::PropertyValue>(int64_t(1)));
}
