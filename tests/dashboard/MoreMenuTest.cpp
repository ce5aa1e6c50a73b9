// The more menu's items by connection, the tool-tip rule, the signal label and "BatteryInfo".
#include <gtest/gtest.h>

#include "dashboard/MoreMenuBuilder.h"

using namespace MoreMenu;

namespace {
QString same(const QString& key) {
    return key;
}

std::vector<Command> commands(const Menu& m) {
    std::vector<Command> out;
    for (const Item& it : m.items) {
        out.push_back(it.command);
    }
    return out;
}

const Item* find(const Menu& m, Command c) {
    for (const Item& it : m.items) {
        if (it.command == c) {
            return &it;
        }
    }
    return nullptr;
}
}  // namespace

TEST(MoreMenuTest, ItemsAndEnablingByConnection) {
    struct Case {
        bool usb;
        int sim;
        bool startAE, hotspotWorking;
        bool hasHotspot, hasBrowse, hotspotEnabled, autoEnable;
    };
    const std::vector<Case> cases = {
        {true, 1, false, false, true, true, true, true},
        {true, 1, false, true, true, true, false, false},
        {true, 0, false, false, false, true, false, true},
        {true, 2, false, true, true, true, true, true},
        {false, 1, false, false, true, false, true, true},
        {false, 1, true, false, true, false, false, false},
        {false, 0, false, false, false, false, false, true},
        {false, 0, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        Inputs in;
        in.isUSB = c.usb;
        in.simState = c.sim;
        in.isStartAE = c.startAE;
        in.isHotspotWorking = c.hotspotWorking;
        const Menu m = build(in, same);
        const Item* hotspot = find(m, Command::EnableHotspot);
        SCOPED_TRACE(testing::Message() << c.usb << c.sim << c.startAE << c.hotspotWorking);
        EXPECT_EQ(hotspot != nullptr, c.hasHotspot);
        EXPECT_EQ(find(m, Command::BrowseMyDevice) != nullptr, c.hasBrowse);
        if (hotspot != nullptr) {
            EXPECT_EQ(hotspot->enabled, c.hotspotEnabled);
        }
        EXPECT_EQ(m.autoEnable, c.autoEnable);
        EXPECT_EQ(m.items.back().command, Command::ScanForDevices);
    }
    Inputs full;
    EXPECT_EQ(commands(build(full, same)),
              (std::vector<Command>{Command::EnableKMS, Command::EnableHotspot, Command::BrowseMyDevice,
                                    Command::Separator1, Command::Settings, Command::IncomingFile,
                                    Command::Information, Command::Help, Command::FaqsAndTips,
                                    Command::Separator2, Command::ScanForDevices}));
}

TEST(MoreMenuTest, TitlesByModeAndHotspot) {
    struct Case {
        qint64 type;
        int hotspot, device;
        QString kms, hot;
    };
    const std::vector<Case> cases = {
        {3, 0, 0, "TLK_KMS_DISABLE", "TLK_INSTANT_HOTSPOT_ENABLE"},
        {2, 3, 0, "TLK_KMS_ENABLE", "TLK_INSTANT_HOTSPOT_DISABLE"},
        {0, 0, 1, "TLK_KMS_ENABLE", "TLK_INSTANT_HOTSPOT_DISABLE"},
        {1, 1, 2, "TLK_KMS_ENABLE", "TLK_INSTANT_HOTSPOT_ENABLE"},
    };
    for (const Case& c : cases) {
        Inputs in;
        in.connectionType = c.type;
        in.hotspotState = c.hotspot;
        in.deviceHotspotStatus = c.device;
        const Menu m = build(in, same);
        EXPECT_EQ(m.items[0].titleKey, c.kms);
        EXPECT_EQ(m.items[1].titleKey, c.hot);
    }
}

TEST(MoreMenuTest, ToolTipFromThirtyFourCharacters) {
    EXPECT_EQ(toolTipForTitle(QString(33, 'x')), QString());
    EXPECT_EQ(toolTipForTitle(QString(34, 'x')), QString(34, 'x'));
    static const QString longTitle(34, 'k');
    const Menu m = build(Inputs{}, [](const QString& key) {
        return key == QLatin1String("TLK_KMS_ENABLE") ? longTitle : QString(33, 'h');
    });
    EXPECT_EQ(m.items[0].toolTipKey, longTitle);
    EXPECT_EQ(m.items[1].toolTipKey, QString());
}

TEST(MoreMenuTest, SignalLabel) {
    struct Case {
        int dbm;
        QString key;
    };
    const std::vector<Case> cases = {
        {-111, "TLK_WIFI_SIGNAL_STRENGTH_WEAK"},  {-110, "TLK_WIFI_SIGNAL_STRENGTH_FAIR"},
        {-101, "TLK_WIFI_SIGNAL_STRENGTH_FAIR"},  {-100, "TLK_WIFI_SIGNAL_STRENGTH_GOOD"},
        {-71, "TLK_WIFI_SIGNAL_STRENGTH_GOOD"},   {-70, "TLK_WIFI_SIGNAL_STRENGTH_STRONG"},
        {-56, "TLK_WIFI_SIGNAL_STRENGTH_STRONG"}, {-55, "TLK_WIFI_SIGNAL_STRENGTH_VERY_STRONG"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(signalKey(true, c.dbm), c.key) << c.dbm;
    }
    EXPECT_EQ(signalKey(false, -40), "TLK_TOOLTIP_CONNECTION_USB");
    EXPECT_EQ(WifiSignalSource::percentToDbm(0), -100);
    EXPECT_EQ(WifiSignalSource::percentToDbm(100), -50);
    EXPECT_EQ(WifiSignalSource::percentToDbm(130), -50);
}

TEST(MoreMenuTest, BatteryInfoValues) {
    const QVariantMap usb = batteryInfo("Pixel", 57, "LoomWireConnectionTypeUSB", false, 2);
    EXPECT_EQ(usb.value("DeviceName").toString(), "Pixel");
    EXPECT_EQ(usb.value("Percent").toString(), "57");
    EXPECT_EQ(usb.value("ConnectionType").toString(), "LoomWireConnectionTypeUSB");
    EXPECT_EQ(usb.value("WifiQuality").toString(), "1");
    for (auto [q, text] : {std::pair{2, "2"}, {0, "0"}, {1, "1"}, {7, "1"}}) {
        EXPECT_EQ(batteryInfo("P", 1, "LoomWireConnectionTypeWifi", true, q).value("WifiQuality").toString(),
                  QString::fromLatin1(text));
    }
}
