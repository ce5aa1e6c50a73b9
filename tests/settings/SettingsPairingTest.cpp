// The tabbed settings window against a paired simulated phone: the pass-key line shows the key the
// phone shows, and the auto-connect registration names the phone the channel paired with.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>

#include "MainChannelFakes.h"
#include "settings/SettingsWindowController.h"

namespace {

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

// What the composition hands the window, read from the running channel and its pairing.
struct ChannelServices : SettingsServices {
    std::optional<QVariantMap> connectionRecord() override { return record->values; }
    bool isWifiConnection() override { return true; }
    QString connectedDeviceName() override { return mainWindow->deviceName; }
    bool isCryptoPPShouldGenerated() override { return channel->isAuthenticationComplete(); }
    QString passKey() override { return crypto->GeneratePassKey(); }
    QString pairedKey() override { return crypto->pubKeyFromDevice(); }
    std::shared_ptr<FakeRecord> record;
    FakeMainWindow* mainWindow = nullptr;
    MCCommunicator* channel = nullptr;
    CryptoppUtil* crypto = nullptr;
};

class SettingsPairing : public MainChannelFixture {};

TEST_F(SettingsPairing, PassKeyLineAndRegistrationFollowThePairedPhone) {
    startChannel({"--show"});
    ASSERT_TRUE(waitStarted());
    const QString phoneKey = phone->waitForLine("PASSKEY ").mid(8);
    ASSERT_FALSE(phoneKey.isEmpty());
    record->values.insert("modelName", "SM-SIM");
    record->values.insert("peerMacAddress", "AA:BB:CC:DD:EE:FF");

    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.conf"));
    ChannelServices services;
    services.record = record;
    services.mainWindow = &mainWindow;
    services.channel = channel.get();
    services.crypto = &crypto;
    SettingsWindowController window(settings, services);
    window.ShowSettingsWindow();

    ASSERT_TRUE(window.passkeyText()->isVisible());
    EXPECT_EQ(window.passkeyText()->toPlainText(), mainWindow.deviceName + ": " + phoneKey);

    window.AutoconnectWifi();
    EXPECT_TRUE(settings.boolForKey("RegisterAutoConnectDevice"));
    EXPECT_EQ(settings.stringForKey("DeviceName"), "SM-SIM");
    EXPECT_EQ(settings.stringForKey("DeviceMacAddress"), "aa:bb:cc:dd:ee:ff");
    ASSERT_FALSE(crypto.pubKeyFromDevice().isEmpty());
    EXPECT_EQ(
        settings.stringForKey("DevicePairingKey"),
        QCryptographicHash::hash(crypto.pubKeyFromDevice().toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace
