// The connection record without a daemon: Wi-Fi answers, the parameter blocks of the five kinds
// of forward, the device record read from the library's record, what a log line may show, and
// the answers when no forward can be had.
#include <gtest/gtest.h>

#include <cstring>

#include "ConnectivityTestSupport.h"
#include "connectivity/ConnectionInfo.h"
#include "connlib/tl_conn_lib2.h"

namespace {

_CONN_DEVICE_INFO deviceRecord(const char* suid, const char* path) {
    _CONN_DEVICE_INFO info{};
    info.Header = {1, 3, 476};
    std::strncpy(info.Suid, suid, sizeof info.Suid - 1);
    std::strncpy(info.ModelName, "SIM-PHONE-0", sizeof info.ModelName - 1);
    std::strncpy(info.iSerialNumber, "R58N123", sizeof info.iSerialNumber - 1);
    std::strncpy(info.DevicePath, path, sizeof info.DevicePath - 1);
    info.State = 1;
    info.Id = 7;
    return info;
}

TEST(ConnectionRecord, WifiAnswersThePhoneAddressAndTheAskedPortWhateverTheKind) {
    auto record = ConnectionInfo::wifiConnection("192.168.4.20", "aa:bb:cc:dd:ee:ff");
    struct Case {
        const char* name;
        std::function<ServiceInfo()> ask;
        int port;
    };
    const Case cases[] = {
        {"tcp", [&] { return record->connectionInfoForPort(15000); }, 15000},
        {"udp", [&] { return record->udpConnectionInfoForPort(7000); }, 7000},
        {"listen", [&] { return record->listeningInfoForPort(38001); }, 38001},
        {"bidi tcp", [&] { return record->bidirectionalListeningInfoForPortClientPort(19000, 18000); },
         19000},
        {"bidi udp", [&] { return record->bidirectionalUdpListeningInfoForPort(19001, 18001); }, 19001},
    };
    for (const Case& c : cases) {
        const ServiceInfo info = c.ask();
        EXPECT_EQ(info.ipAddress, "192.168.4.20") << c.name;
        EXPECT_EQ(info.port, c.port) << c.name;
    }
    EXPECT_EQ(record->connectionType(), LoomWireConnectionTypeWifi);
    EXPECT_EQ(record->usbLocationId(), 0u);
}

TEST(ConnectionRecord, EachKindOfForwardFillsItsParameterBlock) {
    struct Case {
        USBConnection connection;
        int type, operation, protocol, port, clientPort;
    };
    const Case cases[] = {
        {USBConnection::initWithSocketConnectionForPort(7236), 0, 2, 6, 7236, 0},
        {USBConnection::initWithUdpSocketConnectionForPort(7000), 1, 2, 17, 7000, 0},
        {USBConnection::initWithSocketListeningForPort(38001), 2, 1, 6, 38001, 0},
        {USBConnection::initWithBidirectionalSocketForPortClientPort(19000, 18000), 3, 3, 6, 19000, 18000},
        {USBConnection::initWithBidirectionalUdpSocketForPortClientPort(19001, 18001), 4, 3, 17, 19001,
         18001},
    };
    for (const Case& c : cases) {
        const _CONN_CONNECTION_PARAM p = c.connection.connectionParameter();
        unsigned char raw[28];
        std::memcpy(raw, &p, sizeof raw);
        // Header {1, 1, 28}, then little-endian fields; the three bytes after DynamicPort are zero.
        EXPECT_EQ(raw[0], 1);
        EXPECT_EQ(raw[1], 1);
        EXPECT_EQ(raw[2] | raw[3] << 8, 28);
        EXPECT_EQ(p.Operation, c.operation) << c.type;
        EXPECT_EQ(p.IpFamily, 4);
        EXPECT_EQ(p.Protocol, c.protocol) << c.type;
        EXPECT_EQ(p.Port, c.port);
        EXPECT_EQ(raw[20], 0);
        EXPECT_EQ(raw[21] | raw[22] | raw[23], 0);
        EXPECT_EQ(p.ClientPort, c.clientPort);
        EXPECT_EQ(c.connection.type(), c.type);
    }
}

TEST(ConnectionRecord, ForwardsAreEqualByKindAndPortsOnly) {
    USBConnection a = USBConnection::initWithSocketConnectionForPort(7236);
    USBConnection b = USBConnection::initWithSocketConnectionForPort(7236);
    b.setConnectionHandle(99);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == USBConnection::initWithSocketListeningForPort(7236));
    EXPECT_FALSE(USBConnection::initWithBidirectionalUdpSocketForPortClientPort(19000, 18000) ==
                 USBConnection::initWithBidirectionalUdpSocketForPortClientPort(19000, 18001));
    EXPECT_EQ(b.description(), "USBConnection Type:0, Port:7236, ClientPort:0, Handle:99");
}

TEST(ConnectionRecord, DeviceRecordReadsTheLibrarysFieldsAndTheLocationInItsPath) {
    struct Case {
        const char* path;
        quint32 location;
    };
    const Case cases[] = {
        {"\\\\?\\USB#VID_3a5c&PID_7100&LID_0x01100000&INB_0x00&", 0x01100000u},
        {"\\\\?\\USB#VID_3a5c&PID_7100&LID_0xfa234500&INB_0x00&", 0xfa234500u},
        {"01200000", 0x01200000u},
        {"0120000", 0u},
        {"/sim/bus/1", 0u},
        {"LID_0x", 0u},
    };
    for (const Case& c : cases) {
        USBDevice device(deviceRecord("suid-1", c.path));
        EXPECT_EQ(device.locationId(), c.location) << c.path;
        EXPECT_EQ(device.suid(), "suid-1");
        EXPECT_EQ(device.modelName(), "SIM-PHONE-0");
        EXPECT_EQ(device.serialNumber(), "R58N123");
        EXPECT_EQ(device.deviceId(), 7);
        EXPECT_EQ(device.deviceHandle(), 0);
        EXPECT_FALSE(device.isRunConnect());
        EXPECT_FALSE(device.isQuorixDevice());
    }
    // Texts that fill their whole field (no terminating zero) stop at the field's end.
    _CONN_DEVICE_INFO full = deviceRecord("x", "p");
    std::memset(full.Suid, 'S', sizeof full.Suid);
    EXPECT_EQ(USBDevice(full).suid(), QString(64, 'S'));
    EXPECT_TRUE(USBDevice(deviceRecord("a", "p")).isEqualTo(USBDevice(deviceRecord("a", "q"))));
}

TEST(ConnectionRecord, DescriptionCarriesNoAddressAndNoSerialNumber) {
    auto record = ConnectionInfo::wifiConnection("192.168.4.20", "aa:bb:cc:dd:ee:ff");
    record->setValue("ourIpAddress", "192.168.4.2");
    record->setValue("ourMacAddress", "11:22:33:44:55:66");
    record->setValue("serialNumber", "R58N123");
    record->setValue("modelName", "XK-R4005");
    record->setValue("srcWfdSupport", 1);
    const QString text = record->description();
    for (const char* secret : {"192.168.4.20", "192.168.4.2", "aa:bb", "11:22", "R58N123", "peerIpAddress",
                               "ourIpAddress", "SerialNumber", "MacAddress"}) {
        EXPECT_FALSE(text.contains(secret)) << secret << " in " << qPrintable(text);
    }
    EXPECT_TRUE(text.contains("XK-R4005"));
    EXPECT_TRUE(text.contains("SrcWfdSupport"));
    EXPECT_TRUE(record->isH());
    // The full dictionary form still has them.
    EXPECT_EQ(record->dictionaryWithDefaultPrototypes().value("SerialNumber").toString(), "R58N123");
    EXPECT_EQ(record->dictionaryWithDefaultPrototypes().value("connectionType").toString(),
              LoomWireConnectionTypeWifiText);
}

TEST(ConnectionRecord, OnlyTheWifiTextSelectsWifi) {
    ConnectionInfo record;
    record.setValue("connectionType", LoomWireConnectionTypeWifiText);
    EXPECT_EQ(record.connectionType(), LoomWireConnectionTypeWifi);
    record.setValue("connectionType", "something else");
    EXPECT_EQ(record.connectionType(), LoomWireConnectionTypeUSB);
}

TEST(ConnectionRecord, UsbRecordWithoutDeviceAnswersNoAddressAndPortZero) {
    ConnectionInfo record;
    record.setConnectionType(LoomWireConnectionTypeUSB);
    EXPECT_EQ(record.connectionInfoForPort(7236).ipAddress, "127.0.0.1");
    EXPECT_EQ(record.connectionInfoForPort(7236).port, 0);
    EXPECT_TRUE(record.listeningInfoForPort(38001).ipAddress.isNull());
    EXPECT_EQ(record.bidirectionalUdpListeningInfoForPort(19000, 18000).port, 0);
}

TEST(ConnectionRecord, ForwardThatCannotBeOpenedAnswersPortMinusOne) {
    // The library is not started: every open fails at once.
    auto record =
        ConnectionInfo::usbConnection(std::make_shared<USBDevice>(deviceRecord("suid-1", "LID_0x01100000")));
    const ServiceInfo tcp = record->connectionInfoForPort(7236);
    EXPECT_EQ(tcp.ipAddress, "127.0.0.1");
    EXPECT_EQ(tcp.port, -1);
    const ServiceInfo listen = record->listeningInfoForPort(38001);
    EXPECT_TRUE(listen.ipAddress.isEmpty());
    EXPECT_EQ(listen.port, -1);
    EXPECT_TRUE(record->usbDevice()->openedConnections().empty());
    EXPECT_EQ(record->usbLocationId(), 0x01100000u);
}

}  // namespace
