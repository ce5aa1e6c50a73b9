// Usage data, system information and the shared user-default helpers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "AppTestSupport.h"
#include "app/CRMLogController.h"
#include "app/MTSystemInfo.h"
#include "app/UserDefaultUtil.h"

namespace {

CRMLogController makeRecorder() {
    CRMLogController c;
    c.productVersion = "2_1_05";
    c.macAddress = "a1:b2:c3:d4:e5:f6";
    c.countryCode = "DE";
    c.osVersion = "12";
    return c;
}

TEST(UsageDataTest, CountsInFirstUseOrder) {
    CRMLogController c = makeRecorder();
    for (const char* type : {"DocumentShare", "MediaShare", "DocumentShare", "DocumentShare"}) {
        c.didUseFunctionWithType(type);
    }
    const QVariantList expected{QVariantMap{{"va", "DocumentShare"}, {"ct", 3}},
                                QVariantMap{{"va", "MediaShare"}, {"ct", 1}}};
    ASSERT_EQ(c.usages().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(c.usages()[i].toMap().value("va"), expected[i].toMap().value("va"));
        EXPECT_EQ(c.usages()[i].toMap().value("ct").toInt(), expected[i].toMap().value("ct").toInt());
    }
}

TEST(UsageDataTest, ConnectionsCountByType) {
    CRMLogController c = makeRecorder();
    c.didConnectWithInfo(LoomWireConnectionTypeUSB, "TV-1");
    c.didConnectWithInfo(LoomWireConnectionTypeWifi, "");
    c.didConnectWithInfo(LoomWireConnectionTypeNone, "");
    ASSERT_EQ(c.connections().size(), 2);
    EXPECT_EQ(c.connections()[0].toMap().value("va"), "USB");
    EXPECT_EQ(c.connections()[1].toMap().value("va"), "WIFI");
    EXPECT_EQ(c.deviceModelName(), "TV-1");  // an empty model name keeps the last one
}

TEST(UsageDataTest, RootHoldsTheIdentifiersAndTheRunCount) {
    CRMLogController c = makeRecorder();
    QJsonObject root = c.buildCRMLog();
    EXPECT_EQ(root.value("pn").toString(), "TorvaneVyn");
    EXPECT_EQ(root.value("pv").toString(), "2.1.05");
    EXPECT_EQ(root.value("uq").toString(),
              QString::fromLatin1(
                  QCryptographicHash::hash("a1:b2:c3:d4:e5:f6", QCryptographicHash::Sha1).toBase64()));
    EXPECT_EQ(root.value("uq").toString().size(), 28);
    EXPECT_EQ(root.value("co").toString(), "DE");
    EXPECT_EQ(root.value("uk").toObject().value("device").toString(), "Mac");
    EXPECT_EQ(root.value("uk").toObject().value("os").toString(), "12");
    EXPECT_EQ(root.value("dt").toString().size(), 19);
    EXPECT_TRUE(root.value("rs").toObject().isEmpty());
    c.didStartApp();
    root = c.buildCRMLog();
    const QJsonObject run = root.value("rs")
                                .toObject()
                                .value("TorvaneVyn-MAC")
                                .toObject()
                                .value("Run")
                                .toObject()
                                .value("TorvaneVynRunCount")
                                .toObject();
    EXPECT_EQ(run.value("ct").toInt(), 1);
    EXPECT_EQ(run.value("va").toString(), "2.1.05");
}

TEST(UsageDataTest, AMissingValueEndsTheRootThere) {
    CRMLogController c = makeRecorder();
    c.macAddress.clear();
    EXPECT_EQ(c.buildCRMLog().keys(), (QStringList{"pn", "pv", "rs"}));
    c = makeRecorder();
    c.countryCode.clear();
    EXPECT_EQ(c.buildCRMLog().keys(), (QStringList{"pn", "pv", "rs", "uq"}));
}

TEST(UsageDataTest, SaveWritesTheFileInTheSupportFolder) {
    QTemporaryDir dir;
    CRMLogController c = makeRecorder();
    c.supportFolder = dir.filePath("TorvaneVyn");
    c.saveCRMLogFile();
    QFile f(c.supportFolder + "/usageData.plist");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(f.readAll()).object().value("pn").toString(), "TorvaneVyn");
}

TEST(SystemInfoTest, VersionsAndAddresses) {
    QTemporaryDir dir;
    QFile osRelease(dir.filePath("os-release"));
    ASSERT_TRUE(osRelease.open(QIODevice::WriteOnly));
    osRelease.write(
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n");
    osRelease.close();
    EXPECT_EQ(MTSystemInfo::systemVersion(osRelease.fileName()), "12");
    EXPECT_EQ(MTSystemInfo::readsystemVersion("10.15"), (std::array<int, 3>{10, 15, 0}));
    EXPECT_EQ(MTSystemInfo::readsystemVersion("12"), (std::array<int, 3>{12, 0, 0}));
    EXPECT_FALSE(MTSystemInfo::hostName().isEmpty());
    sockaddr_in in4{};
    in4.sin_family = AF_INET;
    in4.sin_addr.s_addr = htonl(0x7f000001);
    EXPECT_EQ(MTSystemInfo::ipAddressForSockAddr(reinterpret_cast<sockaddr*>(&in4)), "127.0.0.1");
    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_TRUE(MTSystemInfo::ipAddressForSockAddr(&other).isEmpty());
    EXPECT_EQ(MTSystemInfo::interfaceNameWithIpAddresss("127.0.0.1"), "lo");
    EXPECT_TRUE(MTSystemInfo::macAddressWithInterfaceNameWithDelimiter("no-such-if", ":").isEmpty());
    const QString primary = MTSystemInfo::primaryInterfaceName();
    if (!primary.isEmpty()) {
        const QString mac = MTSystemInfo::macAddressWithInterfaceNameWithDelimiter(primary, "-");
        EXPECT_EQ(mac.split('-').size(), 6);
        EXPECT_EQ(mac, mac.toUpper());
    }
}

TEST(UserDefaultUtilTest, SharingOptionsKeepAtMost200NewestFirst) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("TorvaneVyn.conf"));
    UserDefaultUtil util(settings);
    auto option = [](const QString& name, const QString& mode) {
        return QVariantMap{{"TLDeviceUserFrendlyDisplayName", name}, {"TLDeviceStartMode", mode}};
    };
    for (int i = 0; i < UserDefaultUtil::kMaxSharingOptions; ++i) {
        util.saveSharingOption(option(QString("phone %1").arg(i), "PTL"));
    }
    // A phone already in a full list moves to the front; the count stays.
    util.saveSharingOption(option("phone 10", "KMS"));
    QVariantList list = settings.value("TLSettingStartModeList").toList();
    ASSERT_EQ(list.size(), 200);
    EXPECT_EQ(list.first().toMap().value("TLDeviceStartMode"), "KMS");
    EXPECT_EQ(list.last().toMap().value("TLDeviceUserFrendlyDisplayName"), "phone 0");
    // A new phone drops the oldest.
    util.saveSharingOption(option("new phone", "PTL"));
    list = settings.value("TLSettingStartModeList").toList();
    ASSERT_EQ(list.size(), 200);
    EXPECT_EQ(list.last().toMap().value("TLDeviceUserFrendlyDisplayName"), "phone 1");
    EXPECT_EQ(util.savedSharingOptionWithUserFrendlyDisplayName("phone 10")->value("TLDeviceStartMode"),
              "KMS");
    EXPECT_FALSE(util.savedSharingOptionWithUserFrendlyDisplayName("phone 0").has_value());
}

TEST(UserDefaultUtilTest, FavouriteAndBlockedListsDecodeOrAnswerEmpty) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("TorvaneVyn.conf"));
    UserDefaultUtil util(settings);
    EXPECT_FALSE(util.getListFavoritesAppByDeviceCode("").has_value());
    EXPECT_FALSE(util.getListFavoritesAppByDeviceCode("SN1").has_value());
    EXPECT_TRUE(util.getListBlockedNotificationFromAppByDeviceCode("BLOCKED_SN1").isEmpty());
    settings.setValue("SN1", QByteArray(R"([{"PACKAGENAME":"a.b"}])"));
    settings.setValue("BLOCKED_SN1", QByteArray("not json"));
    ASSERT_TRUE(util.getListFavoritesAppByDeviceCode("SN1").has_value());
    EXPECT_EQ(util.getListFavoritesAppByDeviceCode("SN1")->first().toMap().value("PACKAGENAME"), "a.b");
    EXPECT_TRUE(util.getListBlockedNotificationFromAppByDeviceCode("BLOCKED_SN1").isEmpty());
    util.saveWindowRotateDegree(90);
    EXPECT_EQ(util.findWindowRotateDegree(), 90);
}

}  // namespace
