// The driver host split in two, as the installation runs it: a host of the composite driver alone
// and a host of the MTP driver alone on one simulated bus. The first tells the phone what it must
// know and claims nothing; the second serves the MTP interface and its clients' socket, and sends
// the phone nothing of the composite driver's.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "MtpTestSupport.h"
#include "drivers/host/DriverHost.h"
#include "phonesim/mtp/SimMtpResponder.h"

namespace {

// A host's report lines.
class Lines {
public:
    drivers::DriverHost::Report report() {
        return [this](const std::string& line) {
            std::lock_guard held(m_);
            lines_.push_back(line);
        };
    }
    size_t with(const std::string& text) {
        std::lock_guard held(m_);
        return size_t(std::count_if(lines_.begin(), lines_.end(),
                                    [&](const auto& l) { return l.find(text) != std::string::npos; }));
    }

private:
    std::mutex m_;
    std::vector<std::string> lines_;
};

class DriverHostSplit : public drivertest::SimulatedMtpPhoneFixture {
protected:
    void SetUp() override {
        drivertest::SimulatedMtpPhoneFixture::SetUp();
        composite_.serveDrivers(drivers::DriverHost::Drivers::CompositeOnly);
        composite_.serveUserClients(dir_.filePath("composite-sockets").toStdString());
        mtp_.serveDrivers(drivers::DriverHost::Drivers::MtpOnly);
        mtp_.serveUserClients(dir_.filePath("mtp-sockets").toStdString());
    }
    void TearDown() override {
        mtp_.stop();
        composite_.stop();
        server_.stop();
    }

    Lines compositeLines_;
    Lines mtpLines_;
    drivers::DriverHost composite_{compositeLines_.report(), dir_.filePath("state").toStdString()};
    drivers::DriverHost mtp_{mtpLines_.report(), dir_.filePath("unused-state").toStdString()};
};

TEST_F(DriverHostSplit, CompositeHostClaimsNothingAndTheMtpHostServesThePhone) {
    ASSERT_TRUE(composite_.start(usb::UsbBus::createSimulated(server_.socketPath())));
    ASSERT_TRUE(waitFor([&] { return compositeLines_.with("composite: configuration 1 selected") == 1; }));
    ASSERT_TRUE(mtp_.start(usb::UsbBus::createSimulated(server_.socketPath())));
    // Not busy: the composite driver's host holds no interface of the phone.
    ASSERT_TRUE(waitFor([&] { return !mtp_.socketForDevice(phone_->number()).empty(); }));
    EXPECT_EQ(mtp_.socketForDevice(phone_->number()).rfind(dir_.filePath("mtp-sockets").toStdString(), 0),
              0u);
    EXPECT_EQ(mtpLines_.with("busy:"), 0u);
    EXPECT_EQ(composite_.driverCount(), 0u);

    // Stopping each host joins its worker: whatever it was going to do about the phone is done.
    mtp_.stop();
    composite_.stop();
    EXPECT_EQ(compositeLines_.with("serving MTP"), 0u);
    EXPECT_EQ(compositeLines_.with("user clients at"), 0u);
    EXPECT_EQ(mtpLines_.with("composite:"), 0u);
    EXPECT_EQ(mtpLines_.with("serving MTP interface 1"), 1u);
}

}  // namespace
