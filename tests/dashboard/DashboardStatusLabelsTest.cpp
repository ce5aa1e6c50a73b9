// The hover hosts: the battery popover on the title with its "BatteryInfo", the signal label on
// the connection icon following the signal every 0.3 s, both gone elsewhere.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DashboardTestSupport.h"
#include "dashboard/DashboardStatusLabels.h"
#include "foundation/Localized.h"

namespace {
class WifiCore : public DashBoardCore {
public:
    QString connectionTypeText() const override { return kConnectionTypeWifi; }
    int getBatteryPercent() const override { return 64; }
    int wifiSignalQuality() const override { return 2; }
};

class FixedSignal : public WifiSignalSource {
public:
    int rssiValue() const override { return dbm; }
    int dbm = -60;
};
}  // namespace

TEST(DashboardStatusLabelsTest, PopoverAndSignalLabelFollowThePointer) {
    ensureApp();
    QTemporaryDir dir;
    Settings settings(dir.filePath("s.conf"));
    WifiCore core;
    ManualTimer timer;
    DashboardActions actions(core, settings, timer);
    DashBoardViewController dashboard(core, actions);
    FixedSignal signal;
    QWidget anchor;
    DashboardStatusLabels labels(dashboard, timer, signal, &anchor);

    QVariantMap info;
    NotificationObserverSet obs;
    obs.add(DashboardNotification::BatteryInfo, [&](const Notification& n) { info = n.userInfo; });
    labels.cursorUpdate(2, false, "Pixel");
    EXPECT_TRUE(labels.isPopOverShown());
    EXPECT_EQ(info.value("Percent").toString(), "64");
    EXPECT_EQ(info.value("WifiQuality").toString(), "2");
    EXPECT_EQ(info.value("DeviceName").toString(), "Pixel");
    // The popover shows what it was told.
    ASSERT_NE(labels.popover(), nullptr);
    EXPECT_EQ(labels.popover()->deviceName()->text(), "Pixel");
    EXPECT_EQ(labels.popover()->batteryImage(), "bubble_popup_ic_battery_06");

    labels.cursorUpdate(3, false, "Pixel");
    EXPECT_EQ(labels.signalLabel(), nullptr);
    timer.advance(0.3);
    ASSERT_NE(labels.signalLabel(), nullptr);
    EXPECT_EQ(labels.signalLabel()->text(), localized("TLK_WIFI_SIGNAL_STRENGTH_STRONG"));
    signal.dbm = -50;
    timer.advance(0.3);
    EXPECT_EQ(labels.signalLabel()->text(), localized("TLK_WIFI_SIGNAL_STRENGTH_VERY_STRONG"));

    labels.cursorUpdate(-1, false, "Pixel");
    EXPECT_EQ(labels.signalLabel(), nullptr);
    EXPECT_FALSE(labels.isPopOverShown());
    EXPECT_EQ(timer.pendingCount(), 0u);
}
