// The PIN road: decoding the two fields into an address, the decision that follows, the
// buttons that follow the fields, and the refusal.
#include <gtest/gtest.h>

#include "WifiTestSupport.h"
#include "connectivity/PinCodeChecker.h"

namespace {

struct DecodeCase {
    const char* first;
    const char* second;
    const char* address;  // nullptr: no address
};

TEST(PinDecode, FieldsGiveTheAddressOrNone) {
    const DecodeCase cases[] = {
        {"C0A8", "0105", "192.168.1.5"},
        {"c0a8", "0105", "192.168.1.5"},
        {"c0A8", "0105", "192.168.1.5"},
        {"7F00", "0001", "127.0.0.1"},
        {"FFFF", "FFFF", "255.255.255.255"},
        {"0000", "0000", "0.0.0.0"},
        {"C0AG", "0105", "192.10.1.5"},  // a pair counts its leading digits: "AG" is 0xA
        {"C0G8", "0105", nullptr},       // the second pair starts with no hexadecimal digit
        {"C0A8", "01  ", nullptr},       // a pair of spaces
        {"C0A8", "010", "192.168.1.0"},  // a one-character pair is read as it stands
        {"C0A8", "01", nullptr},         // a pair missing
        {"", "", nullptr},
        {"+1A8", "0105", nullptr},          // a sign is no digit
        {"C0A80", "0105X", "192.168.1.5"},  // characters past the fourth are not read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        const auto got =
            PinCodeChecker::addressFromPin(QString::fromUtf8(c.first), QString::fromUtf8(c.second));
        if (!c.address) {
            EXPECT_FALSE(got.has_value()) << got->toStdString();
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, QString::fromUtf8(c.address));
        }
    }
}

struct DecideCase {
    const char* name;
    const char* address;
    PinCodeChecker::Decision expected;
};

TEST(PinDecide, KnownNodesUnicastAndRefusals) {
    const QVariantMap recent{{"NodeIpAddress", "192.168.1.5"}, {"name", "Phone"}};
    const QVariantList devices{QVariantMap{{"NodeIpAddress", "10.0.0.7"}},
                               QVariantMap{{"NodeFriendlyName", "x"}}};
    const QList<LocalInterfaceAddress> local{
        TableInterfaces::v4("wlan0", "192.168.1.20", 24, "02:00:00:00:00:01")};
    using D = PinCodeChecker::Decision;
    const DecideCase cases[] = {
        {"recent phone", "192.168.1.5", D::ConnectKnownNode},
        {"discovered phone", "10.0.0.7", D::ConnectKnownNode},
        {"unknown unicast on the subnet", "192.168.1.9", D::ConnectUnicast},
        {"unknown unicast elsewhere", "172.16.4.2", D::ConnectUnicast},
        {"a phone on this host", "127.0.0.1", D::ConnectUnicast},
        {"other loopback", "127.1.2.3", D::ConnectUnicast},
        {"unspecified", "0.0.0.0", D::Refuse},
        {"this network", "0.1.2.3", D::Refuse},
        {"multicast", "224.0.0.1", D::Refuse},
        {"multicast top", "239.255.255.250", D::Refuse},
        {"limited broadcast", "255.255.255.255", D::Refuse},
        {"the subnet's broadcast", "192.168.1.255", D::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PinCodeChecker::decide(c.address, recent, devices, local), c.expected);
    }
}

class PinCheckerTest : public ::testing::Test {
protected:
    void SetUp() override { ensureTestApp(); }
    FakeFirstLaunch view;
    TableInterfaces interfaces;
};

TEST_F(PinCheckerTest, LoopbackPinConnectsThroughThePinRoad) {
    view.pin1 = "7F00";
    view.pin2 = "0001";
    PinCodeChecker checker(view, interfaces);
    checker.decodePin();
    ASSERT_EQ(view.pinConnects.size(), 1u);
    EXPECT_EQ(view.pinConnects[0], "127.0.0.1");
    EXPECT_TRUE(view.description.isEmpty());
    EXPECT_EQ(view.pin1, "7F00");  // fields are left as typed while connecting
}

TEST_F(PinCheckerTest, RefusedPinEmptiesFieldsAndShowsTheFailureText) {
    struct Case {
        const char* first;
        const char* second;
    };
    const Case cases[] = {{"0000", "0000"}, {"E000", "0001"}, {"ZZ00", "0001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        view = FakeFirstLaunch();
        view.pin1 = c.first;
        view.pin2 = c.second;
        PinCodeChecker checker(view, interfaces);
        checker.decodePin();
        EXPECT_TRUE(view.pinConnects.empty());
        EXPECT_EQ(view.description, "TLK_SCAN_CONNECTING_OTHER_WAY_PIN_FAIL");
        EXPECT_EQ(view.descriptionColour, QColor(Qt::black));
        EXPECT_TRUE(view.pin1.isEmpty());
        EXPECT_TRUE(view.pin2.isEmpty());
        EXPECT_EQ(view.firstResponderCleared, 1);
    }
}

TEST_F(PinCheckerTest, ButtonsFollowEachChangeOfTheFieldsOnceStarted) {
    PinCodeChecker checker(view, interfaces);
    view.pin1 = "C0A8";
    view.pin2 = "0105";
    checker.pinFieldsDidChange();  // not started yet
    EXPECT_FALSE(view.button1);
    EXPECT_EQ(view.buttonChanges, 0);

    view.pin2 = "010";
    checker.checkPinCodePerTimer();
    EXPECT_TRUE(checker.isFollowingFields());
    EXPECT_FALSE(view.button1);
    EXPECT_FALSE(view.button2);

    view.pin2 = "0105";
    checker.pinFieldsDidChange();
    EXPECT_TRUE(view.button1);
    EXPECT_TRUE(view.button2);
    EXPECT_EQ(view.buttonChanges, 2);  // each button touched once
    checker.pinFieldsDidChange();
    EXPECT_EQ(view.buttonChanges, 2);  // no change, no touch

    view.pin1 = "C0A";
    checker.pinFieldsDidChange();
    EXPECT_FALSE(view.button1);
    EXPECT_FALSE(view.button2);

    // The dashboard appearing ends the following at the next change.
    view.dashboard = true;
    view.pin1 = "C0A8";
    checker.pinFieldsDidChange();
    EXPECT_FALSE(checker.isFollowingFields());
    EXPECT_FALSE(view.button1);
    EXPECT_FALSE(view.button2);
}

TEST_F(PinCheckerTest, NothingFollowsWhenTheDashboardIsShown) {
    view.dashboard = true;
    view.pin1 = "C0A8";
    view.pin2 = "0105";
    PinCodeChecker checker(view, interfaces);
    checker.checkPinCodePerTimer();
    EXPECT_FALSE(checker.isFollowingFields());
    checker.pinFieldsDidChange();
    EXPECT_EQ(view.buttonChanges, 0);
}

}  // namespace
