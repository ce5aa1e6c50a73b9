// Device switching between two simulated phones: the desktop is connected to phone A over Wi-Fi
// (phone A reports its serial number hashed, as phones do on Wi-Fi) when phone B, or phone A
// itself, appears on USB. The switch window asks the right question, and its OK ends the
// current connection in order (the phone hears the farewell) and leaves what the connectivity
// operator needs to connect the USB phone, which then pairs.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "MainChannelFakes.h"
#include "PopupTestSupport.h"

#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCCommunicator.h"
#include "widgets/ScanForOtherDevicesWindowController.h"

namespace {

// One main channel to one simulated phone.
struct Connection {
    Connection(const QString& name, const QString& serial, LoomWireConnectionType type) {
        phone = std::make_unique<PhonesimProcess>(QStringList{"--name", name, "--serial", serial});
        record = std::make_shared<FakeRecord>();
        record->type = type;
        record->phonePort = phone->port();
        MCServices services;
        services.delegate = &delegate;
        services.mainController = &mainController;
        services.mainWindow = &mainWindow;
        services.session = &session;
        services.systemInfo = &systemInfo;
        services.userDefaults = &defaults;
        channel = MTOperator::create<MCCommunicator>(record, services, MCCommunicatorConfig{}, &crypto);
        channel->setParentOperator(&parent);
        // Over Wi-Fi every pairing asks the user: the user says OK once the popup is up.
        mainWindow.onPopup = [this] {
            QTimer::singleShot(0, channel.get(), [c = channel.get()] { c->popUpDidClosedWithSenderTag(1); });
        };
        channel->start();
    }
    bool started() {
        return waitUntil([&] { return channel->state() == MTOperator::Started; }, 15000);
    }

    FakeDelegate delegate;
    FakeMainController mainController;
    FakeMainWindow mainWindow;
    FakeSession session;
    FakeSystemInfo systemInfo;
    FakeDefaults defaults;
    RecordingParent parent;
    CryptoppUtil crypto;
    std::shared_ptr<FakeRecord> record;
    std::unique_ptr<PhonesimProcess> phone;
    std::shared_ptr<MCCommunicator> channel;
};

class DeviceSwitchFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ensureTestApp();
        // The composition's answers: the current connection is the channel's record, and the
        // main controller's graceful stop reaches the channel.
        services.onGracefulStop = [this](double seconds) {
            current->channel->gracefullyStopWithTimeout(seconds);
        };
    }

    void connectOverWifiToA() {
        current = std::make_unique<Connection>("Phone A", "SERIAL-A", LoomWireConnectionTypeWifi);
        ASSERT_TRUE(current->started());
        services.connectionType = int(current->record->connectionType());
        services.serialNumber = current->record->value("serialNumber").toString();
    }

    FakePopupServices services;
    std::unique_ptr<Connection> current;
};

TEST_F(DeviceSwitchFlow, SwitchingFromPhoneAOnWifiToPhoneBOnUsb) {
    connectOverWifiToA();
    EXPECT_EQ(services.serialNumber, CryptoppUtil::generateHashFromMacAddress("SERIAL-A"));

    // Phone B appears on USB.
    ScanForOtherDevicesWindowController window;
    window.setUsbDeviceName("Phone B");
    window.setSerialNumber("SERIAL-B");
    window.setModelName("TV-S100");
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    EXPECT_EQ(window.inforTextField()->text(),
              "Phone B is attached by USB. End the current connection and connect to it?");
    window.okButton()->click();
    EXPECT_EQ(vec(services.changeConnectionTypes), std::vector<int>{2});
    EXPECT_EQ(services.defaults.value("SwitchToUSBDevice"), true);

    // Phone A hears the farewell, then loses the desktop.
    ASSERT_TRUE(waitUntil([&] { return !current->phone->receivedNamed("FinishApp").isEmpty(); }, 15000));
    EXPECT_FALSE(current->phone->waitForLine("DISCONNECTED").isEmpty());
    ASSERT_TRUE(waitUntil([&] { return current->channel->state() == MTOperator::Stopped; }, 15000));

    // What the connectivity operator reads to connect the USB phone: it is phone B.
    const QVariantMap next = services.defaults.value("CurrentDeviceInfo").toMap();
    EXPECT_EQ(next.value("DeviceName"), "Phone B");
    EXPECT_EQ(next.value("SerialNumber"), CryptoppUtil::generateHashFromMacAddress("SERIAL-B"));
    current.reset();
    current = std::make_unique<Connection>("Phone B", "SERIAL-B", LoomWireConnectionTypeUSB);
    ASSERT_TRUE(current->started());
    EXPECT_EQ(current->record->value("serialNumber"), "SERIAL-B");
    EXPECT_EQ(CryptoppUtil::generateHashFromMacAddress(current->record->value("serialNumber").toString()),
              next.value("SerialNumber"));
    EXPECT_EQ(current->phone->receivedNamed("TerminalInfo", "RECV encrypted ").size(), 1);
}

TEST_F(DeviceSwitchFlow, TheSamePhoneOnUsbIsOfferedTheSwitchFromWifi) {
    connectOverWifiToA();
    ScanForOtherDevicesWindowController window;
    window.setUsbDeviceName("Phone A");
    window.setSerialNumber("SERIAL-A");
    window.showWindow();
    EXPECT_EQ(window.inforTextField()->text(),
              "This phone is now attached by USB. Switch its connection from Wi-Fi to USB?");
    window.okButton()->click();
    EXPECT_EQ(vec(services.changeConnectionTypes), std::vector<int>{1});
    ASSERT_TRUE(waitUntil([&] { return current->channel->state() == MTOperator::Stopped; }, 15000));
    // The phone's report of what it received is read from its output, which may come after the
    // channel has stopped here.
    EXPECT_TRUE(waitUntil([&] { return !current->phone->receivedNamed("FinishApp").isEmpty(); }));
}

}  // namespace
