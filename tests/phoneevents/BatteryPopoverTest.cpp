// The battery popover as "BatteryInfo" fills it: the gauge image, the fully-charged label and
// the charging image by level (a table), levels outside 0..100 leaving them as they were, the
// connection text, and the width a long phone name asks for.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "PhoneEventsTestSupport.h"
#include "phoneevents/BatteryPopOverViewController.h"

namespace {

QVariantMap info(const QVariant& percent, const QString& type = "LoomWireConnectionTypeUSB",
                 const QString& quality = "1", const QString& name = "Phone") {
    QVariantMap m{{"DeviceName", name}, {"ConnectionType", type}, {"WifiQuality", quality}};
    if (percent.isValid()) {
        m.insert("Percent", percent);
    }
    return m;
}

struct LevelCase {
    const char* percent;
    const char* image;
    bool fully;
};

class BatteryLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(BatteryLevelTest, GaugeAndLabelsByLevel) {
    const LevelCase c = GetParam();
    ensureTestApp();
    BatteryPopOverViewController popover;
    NotificationCenter::defaultCenter().post("BatteryInfo", {},
                                             info(c.percent ? QVariant(c.percent) : QVariant()));
    EXPECT_EQ(popover.batteryImage(), QString(c.image));
    EXPECT_EQ(popover.fullyTextLabel()->isVisibleTo(&popover), c.fully);
    EXPECT_EQ(popover.batteryCharging()->isVisibleTo(&popover), !c.fully);
    EXPECT_FALSE(popover.batteryIc()->pixmap().isNull());
}

INSTANTIATE_TEST_SUITE_P(Levels, BatteryLevelTest,
                         ::testing::Values(LevelCase{"0", "bubble_popup_ic_battery01", false},
                                           LevelCase{nullptr, "bubble_popup_ic_battery01", false},
                                           LevelCase{"abc", "bubble_popup_ic_battery01", false},
                                           LevelCase{"1", "bubble_popup_ic_battery_02", false},
                                           LevelCase{"10", "bubble_popup_ic_battery_02", false},
                                           LevelCase{"11", "bubble_popup_ic_battery_03", false},
                                           LevelCase{"40", "bubble_popup_ic_battery_04", false},
                                           LevelCase{"41", "bubble_popup_ic_battery_05", false},
                                           LevelCase{"80", "bubble_popup_ic_battery_06", false},
                                           LevelCase{"99", "bubble_popup_ic_battery_07", false},
                                           LevelCase{"100", "bubble_popup_ic_battery_08", true}));

TEST(BatteryPopoverTest, OutOfRangeLevelsKeepTheGaugeButShowTheNumber) {
    ensureTestApp();
    BatteryPopOverViewController popover;
    popover.ShowInfo(info("100"));
    for (const char* odd : {"101", "-5"}) {
        popover.ShowInfo(info(odd));
        EXPECT_EQ(popover.batteryImage(), "bubble_popup_ic_battery_08");
        EXPECT_TRUE(popover.fullyTextLabel()->isVisibleTo(&popover));
        EXPECT_TRUE(popover.pinPercent()->text().contains(QString(odd))) << odd;
    }
}

TEST(BatteryPopoverTest, ConnectionTexts) {
    ensureTestApp();
    BatteryPopOverViewController popover;
    popover.ShowInfo(info("50"));
    EXPECT_EQ(popover.connectionType()->text(), "Connected by USB");
    EXPECT_EQ(popover.chargingImage(), "bubble_popup_ic_battery_charging");
    popover.ShowInfo(info("50", "LoomWireConnectionTypeWifi", "2"));
    EXPECT_EQ(popover.connectionType()->text(), "Wi-Fi connection: weak");
    EXPECT_TRUE(popover.chargingImage().isEmpty());
    popover.ShowInfo(info("50", "LoomWireConnectionTypeWifi", "0"));
    EXPECT_EQ(popover.connectionType()->text(), "Wi-Fi connection: good");
    // An unknown quality keeps the previous text.
    popover.ShowInfo(info("50", "LoomWireConnectionTypeWifi", "3"));
    EXPECT_EQ(popover.connectionType()->text(), "Wi-Fi connection: good");
    EXPECT_EQ(popover.pinPercent()->text(), "Battery 50%");
    EXPECT_EQ(popover.deviceName()->textFormat(), Qt::PlainText);
}

TEST(BatteryPopoverTest, ALongNameWidensThePopover) {
    ensureTestApp();
    BatteryPopOverViewController popover;
    const int before = popover.width();
    popover.ShowInfo(info("50", "LoomWireConnectionTypeUSB", "1", "A"));
    EXPECT_EQ(popover.width(), before);
    const QString longName(40, QLatin1Char('W'));
    popover.ShowInfo(info("50", "LoomWireConnectionTypeUSB", "1", longName));
    const int natural = QFontMetrics(popover.deviceName()->font()).horizontalAdvance(longName);
    ASSERT_GT(natural, 154);
    EXPECT_EQ(popover.width(), natural + 60);
    EXPECT_EQ(popover.imageViewPercent()->pos(), QPoint(102, 13));
}

}  // namespace
