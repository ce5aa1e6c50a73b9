// Golden bytes of every builder, and the status mappings in both directions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ConnTestBytes.h"
#include "conn/protocol_builder.h"

namespace {

constexpr uint32_t kReq = 1, kRsp = 2, kInd = 3;

struct BuilderCase {
    const char* name;
    uint32_t size;
    // Builds into the buffer; returns the request id for requests (else 0).
    std::function<long(uint8_t*)> build;
    // Expected fields given the request id the builder returned.
    std::function<std::vector<GoldenField>(uint32_t requestId)> expected;
    bool isRequest;
};

CONN_CONFIGURATION SampleConfig() {
    CONN_CONFIGURATION c{};
    c.UsbDeviceOsType = 2;
    int32_t* v = &c.KeepAliveTimeoutMS;
    for (int i = 0; i < 13; ++i)
        v[i] = 1000 + i;
    return c;
}

std::vector<GoldenField> ConfigFields(uint32_t first) {
    std::vector<GoldenField> f;
    for (uint32_t i = 0; i < 13; ++i)
        f.push_back(U32(first + 4 * i, 1000 + i));
    return f;
}

_CONN_CONNECTION_PARAM SampleParam() {
    _CONN_CONNECTION_PARAM p{};
    p.Header = {1, 1, 28};
    p.Operation = 3;
    p.IpFamily = 2;
    p.Protocol = 17;
    p.Port = 19000;
    p.DynamicPort = 1;
    p.ClientPort = 18000;
    return p;
}

const std::string k63(63, 's');

std::vector<BuilderCase> Cases() {
    return {
        {"Header", 12, [](uint8_t* b) { return ConnProtBuildHeader(b, 7, 488); },
         [](uint32_t) {
             return std::vector<GoldenField>{Text(0, "CONN"), U32(4, 7), U32(8, 488)};
         },
         false},
        {"CommonRsp unknown id", 24,
         [](uint8_t* b) { return ConnProtBuildCommonRsp(b, 99, 41, CONN_STACK_STATUS_NOT_SUPPORTED); },
         [](uint32_t) {
             return Head(99, 24, kRsp) + std::vector{U32(16, 41), U32(20, 8)};
         },
         false},
        {"VersionReq", 20, [](uint8_t* b) { return ConnProtBuildVersionReq(b); },
         [](uint32_t id) { return Head(2, 20, kReq) + std::vector{U32(16, id)}; }, true},
        {"VersionRsp", 96,
         [](uint8_t* b) {
             return ConnProtBuildVersionRsp(b, 5, CONN_STACK_STATUS_SUCCESS, 2, 0, "2.6.9.0", 7);
         },
         [](uint32_t) {
             return Head(2, 96, kRsp) +
                    std::vector{U32(16, 5), U32(20, 0), U32(24, 2), U32(28, 0), Text(32, "2.6.9.0")};
         },
         false},
        {"VersionRsp text cut at 63", 96,
         [](uint8_t* b) {
             std::string longText(100, 'v');
             return ConnProtBuildVersionRsp(b, 5, CONN_STACK_STATUS_SUCCESS, 2, 0, longText.c_str(),
                                            longText.size());
         },
         [](uint32_t) {
             return Head(2, 96, kRsp) + std::vector{U32(16, 5), U32(24, 2), Text(32, std::string(63, 'v'))};
         },
         false},
        {"SetModeReq", 24,
         [](uint8_t* b) { return ConnProtBuildSetModeReq(b, CONN_STACK_SET_MODE_CONNECTION); },
         [](uint32_t id) {
             return Head(1, 24, kReq) + std::vector{U32(16, id), U32(20, 2)};
         },
         true},
        {"SetModeRsp", 24,
         [](uint8_t* b) { return ConnProtBuildSetModeRsp(b, 9, CONN_STACK_STATUS_FAILURE); },
         [](uint32_t) {
             return Head(1, 24, kRsp) + std::vector{U32(16, 9), U32(20, 1)};
         },
         false},
        {"DeviceScanReq", 20, [](uint8_t* b) { return ConnProtBuildDeviceScanReq(b); },
         [](uint32_t id) { return Head(6, 20, kReq) + std::vector{U32(16, id)}; }, true},
        {"DeviceScanRsp", 24,
         [](uint8_t* b) { return ConnProtBuildDeviceScanRsp(b, 3, CONN_STACK_STATUS_SUCCESS); },
         [](uint32_t) { return Head(6, 24, kRsp) + std::vector{U32(16, 3)}; }, false},
        {"KeepAliveReq", 20, [](uint8_t* b) { return ConnProtBuildKeepAliveReq(b); },
         [](uint32_t id) { return Head(10, 20, kReq) + std::vector{U32(16, id)}; }, true},
        {"KeepAliveRsp", 24,
         [](uint8_t* b) { return ConnProtBuildKeepAliveRsp(b, 4, CONN_STACK_STATUS_TIMEOUT); },
         [](uint32_t) {
             return Head(10, 24, kRsp) + std::vector{U32(16, 4), U32(20, 7)};
         },
         false},
        {"HostAttachedReq", 20, [](uint8_t* b) { return ConnProtBuildHostAttachedReq(b); },
         [](uint32_t id) { return Head(11, 20, kReq) + std::vector{U32(16, id)}; }, true},
        {"HostAttachedRsp", 24,
         [](uint8_t* b) { return ConnProtBuildHostAttachedRsp(b, 8, CONN_STACK_STATUS_SUCCESS); },
         [](uint32_t) { return Head(11, 24, kRsp) + std::vector{U32(16, 8)}; }, false},
        {"DeviceInfoReq", 20, [](uint8_t* b) { return ConnProtBuildDeviceInfoReq(b); },
         [](uint32_t id) { return Head(9, 20, kReq) + std::vector{U32(16, id)}; }, true},
        {"DeviceInfoRsp", 216,
         [](uint8_t* b) {
             std::string suid(80, 's');  // longer than the field: cut to 63
             return ConnProtBuildDeviceInfoRsp(b, 6, CONN_STACK_STATUS_SUCCESS, suid.c_str(), suid.size(), "",
                                               0, "2.6.9.0", 7);
         },
         [](uint32_t) {
             return Head(9, 216, kRsp) + std::vector{U32(16, 6), Text(24, k63), Text(152, "2.6.9.0")};
         },
         false},
        {"ConnectReq", 44, [](uint8_t* b) { return ConnProtBuildConnectReq(b, 12, "127.0.0.1", 9, 15000); },
         [](uint32_t id) {
             return Head(3, 44, kReq) +
                    std::vector{U32(16, id), U32(20, 12), Text(24, "127.0.0.1"), U32(40, 15000)};
         },
         true},
        {"ConnectReq address cut at 15", 44,
         [](uint8_t* b) { return ConnProtBuildConnectReq(b, 1, "255.255.255.255.255", 19, 1); },
         [](uint32_t id) {
             return Head(3, 44, kReq) +
                    std::vector{U32(16, id), U32(20, 1), Text(24, "255.255.255.255"), U32(40, 1)};
         },
         true},
        {"ConnectRsp", 52,
         [](uint8_t* b) {
             return ConnProtBuildConnectRsp(b, 7, CONN_STACK_STATUS_CONNECT_FAILED, 111, 12, "127.0.0.1", 9,
                                            15000);
         },
         [](uint32_t) {
             return Head(3, 52, kRsp) +
                    std::vector{U32(16, 7),    U32(20, 4), U32(24, 111), U32(28, 12), Text(32, "127.0.0.1"),
                                U32(48, 15000)};
         },
         false},
        {"DisconnectReq", 44, [](uint8_t* b) { return ConnProtBuildDisconnectReq(b, 12, "10.0.0.2", 8, 80); },
         [](uint32_t id) {
             return Head(4, 44, kReq) +
                    std::vector{U32(16, id), U32(20, 12), Text(24, "10.0.0.2"), U32(40, 80)};
         },
         true},
        {"DisconnectRsp", 24,
         [](uint8_t* b) { return ConnProtBuildDisconnectRsp(b, 2, CONN_STACK_STATUS_SUCCESS); },
         [](uint32_t) { return Head(4, 24, kRsp) + std::vector{U32(16, 2)}; }, false},
        {"DataReq", 61,
         [](uint8_t* b) { return ConnProtBuildDataReq(b, 6, 3, 2, 40000, 7236, 50001, 7236, "hello", 5); },
         [](uint32_t id) {
             return Head(5, 61, kReq) + std::vector{U32(16, id),    U32(20, 6),       U32(24, 3),
                                                    U32(28, 2),     U32(32, 40000),   U32(36, 7236),
                                                    U32(40, 50001), U32(44, 7236),    U32(48, 56),
                                                    U32(52, 5),     Text(56, "hello")};
         },
         true},
        {"DataReq payload already in place", 59,
         [](uint8_t* b) {
             std::memcpy(b + 56, "abc", 3);
             return ConnProtBuildDataReq(b, 17, 1, 2, 3, 4, 5, 6, nullptr, 3);
         },
         [](uint32_t id) {
             return Head(5, 59, kReq) + std::vector{U32(16, id), U32(20, 17), U32(24, 1),     U32(28, 2),
                                                    U32(32, 3),  U32(36, 4),  U32(40, 5),     U32(44, 6),
                                                    U32(48, 56), U32(52, 3),  Text(56, "abc")};
         },
         true},
        {"DataResp", 32,
         [](uint8_t* b) { return ConnProtBuildDataResp(b, 11, CONN_STACK_STATUS_SUCCESS, -3, 61); },
         [](uint32_t) {
             return Head(5, 32, kRsp) + std::vector{U32(16, 11), U32(24, 61), U32(28, uint32_t(-3))};
         },
         false},
        {"DeviceAddInd empty (end of scan)", 488, [](uint8_t* b) { return ConnProtBuildDeviceAddInd(b); },
         [](uint32_t) { return Head(7, 488, 0); }, false},
        {"DeviceAddInd texts", 488,
         [](uint8_t* b) { return ConnProtBuildDeviceAddInd(b, "suid-1", 6, "Model X", 7, "SER1", 4); },
         [](uint32_t) {
             return Head(7, 488, kInd) +
                    std::vector{Text(16, "suid-1"), Text(80, "Model X"), Text(144, "SER1")};
         },
         false},
        {"DeviceAddInd full", 488,
         [](uint8_t* b) {
             std::string path(300, 'p');  // cut at 255
             return ConnProtBuildDeviceAddInd(b, "suid-1", 6, "Model X", 7, "SER1", 4, path.c_str(),
                                              path.size(), 1000, 1, 0x1234, 0x5678, 3, 512, 1024);
         },
         [](uint32_t) {
             return Head(7, 488, kInd) +
                    std::vector{Text(16, "suid-1"), Text(80, "Model X"), Text(144, "SER1"),
                                U16(208, 0x1234),   U16(210, 0x5678),    Text(212, std::string(255, 'p')),
                                U32(468, 1),        U32(472, 1000),      U32(476, 3),
                                U32(480, 512),      U32(484, 1024)};
         },
         false},
        {"DeviceRemoveInd empty", 476, [](uint8_t* b) { return ConnProtBuildDeviceRemoveInd(b); },
         [](uint32_t) { return Head(8, 476, 0); }, false},
        {"DeviceRemoveInd texts", 476,
         [](uint8_t* b) { return ConnProtBuildDeviceRemoveInd(b, "suid-2", 6, "M", 1, "S", 1); },
         [](uint32_t) {
             return Head(8, 476, kInd) + std::vector{Text(16, "suid-2"), Text(80, "M"), Text(144, "S")};
         },
         false},
        {"DeviceRemoveInd full", 476,
         [](uint8_t* b) {
             return ConnProtBuildDeviceRemoveInd(b, "suid-2", 6, "M", 1, "S", 1, "/dev/x", 6, 1001, 0, 0x1111,
                                                 0x2222);
         },
         [](uint32_t) {
             return Head(8, 476, kInd) +
                    std::vector{Text(16, "suid-2"), Text(80, "M"),       Text(144, "S"), U16(208, 0x1111),
                                U16(210, 0x2222),   Text(212, "/dev/x"), U32(468, 0),    U32(472, 1001)};
         },
         false},
        {"DeviceAttachInd USB link", 16, [](uint8_t* b) { return ConnProtBuildDeviceAttachInd(b); },
         [](uint32_t) { return Head(13, 16, kInd); }, false},
        {"DeviceAttachInd to library", 488,
         [](uint8_t* b) {
             return ConnProtBuildDeviceAttachInd(b, "suid-3", 6, "M3", 2, "S3", 2, "/p", 2, 1002, 1, 0xAAAA,
                                                 0xBBBB);
         },
         [](uint32_t) {
             return Head(13, 488, kInd) + std::vector{Text(16, "suid-3"), Text(80, "M3"),   Text(144, "S3"),
                                                      U16(208, 0xAAAA),   U16(210, 0xBBBB), Text(212, "/p"),
                                                      U32(468, 1),        U32(472, 1002)};
         },
         false},
        {"AppAttachedInd application form", 272,
         [](uint8_t* b) { return ConnProtBuildAppAttachedInd(b, "com.example.app", 15); },
         [](uint32_t) { return Head(12, 272, kInd) + std::vector{Text(16, "com.example.app")}; }, false},
        {"AppAttachedInd with SUID, tag cut at 255", 336,
         [](uint8_t* b) {
             std::string tag(300, 't');
             return ConnProtBuildAppAttachedInd(b, tag.c_str(), tag.size(), "host-suid", 9);
         },
         [](uint32_t) {
             return Head(12, 336, kInd) +
                    std::vector{Text(16, std::string(255, 't')), Text(272, "host-suid")};
         },
         false},
        {"ConnectionOpenReq", 116,
         [](uint8_t* b) {
             auto p = SampleParam();
             return ConnProtBuildConnectionOpenReq(b, 0, "phone-suid", 10, &p);
         },
         [](uint32_t id) {
             return Head(20, 116, kReq) + std::vector{U32(16, id),
                                                      U32(20, 0),
                                                      Text(24, "phone-suid"),
                                                      GoldenField{88, {1, 1, 28, 0}},
                                                      U32(92, 3),
                                                      U32(96, 2),
                                                      U32(100, 17),
                                                      U32(104, 19000),
                                                      GoldenField{108, {1}},
                                                      U32(112, 18000)};
         },
         true},
        {"ConnectionOpenRsp", 36,
         [](uint8_t* b) {
             return ConnProtBuildConnectionOpenRsp(b, 14, CONN_STACK_STATUS_PORT_IN_USE, 5, 40001, 40002);
         },
         [](uint32_t) {
             return Head(20, 36, kRsp) +
                    std::vector{U32(16, 14), U32(20, 14), U32(24, 5), U32(28, 40001), U32(32, 40002)};
         },
         false},
        {"ConnectionCloseReq", 88,
         [](uint8_t* b) { return ConnProtBuildConnectionCloseReq(b, k63.c_str(), 200, 77); },
         [](uint32_t id) {
             return Head(21, 88, kReq) + std::vector{U32(16, id), Text(20, k63), U32(84, 77)};
         },
         true},
        {"ConnectionCloseRsp", 24,
         [](uint8_t* b) { return ConnProtBuildConnectionCloseRsp(b, 15, CONN_STACK_STATUS_SUCCESS); },
         [](uint32_t) { return Head(21, 24, kRsp) + std::vector{U32(16, 15)}; }, false},
        {"ExchangeConfigReq (KeepAliveTimeoutMS at 22)", 74,
         [](uint8_t* b) {
             auto c = SampleConfig();
             return ConnProtBuildExchangeConfigReq(b, &c);
         },
         [](uint32_t id) {
             return Head(22, 74, kReq) + std::vector{U32(16, id), U16(20, 2)} + ConfigFields(22);
         },
         true},
        {"ExchangeConfigRsp", 78,
         [](uint8_t* b) {
             auto c = SampleConfig();
             return ConnProtBuildExchangeConfigRsp(b, 16, CONN_STACK_STATUS_SUCCESS, &c);
         },
         [](uint32_t) {
             return Head(22, 78, kRsp) + std::vector{U32(16, 16), U16(24, 2)} + ConfigFields(26);
         },
         false},
        {"ActivateConfigReq", 20, [](uint8_t* b) { return ConnProtBuildActivateConfigReq(b); },
         [](uint32_t id) { return Head(23, 20, kReq) + std::vector{U32(16, id)}; }, true},
        {"ActivateConfigRsp", 24,
         [](uint8_t* b) { return ConnProtBuildActivateConfigRsp(b, 17, CONN_STACK_STATUS_SUCCESS); },
         [](uint32_t) { return Head(23, 24, kRsp) + std::vector{U32(16, 17)}; }, false},
        {"InformationDumpReq", 20, [](uint8_t* b) { return ConnProtBuildInformationDumpReq(b, 2); },
         [](uint32_t) { return Head(100, 20, kReq) + std::vector{U32(16, 2)}; }, false},
    };
}

TEST(ProtocolBuilder, EveryMessageFormMatchesItsGoldenBytes) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Dirty buffer: the builder must zero what it does not set, and touch
        // nothing past the message.
        std::vector<uint8_t> buffer(c.size + 16, 0xEE);
        long r = c.build(buffer.data());
        ASSERT_GE(r, 0);
        uint32_t requestId = c.isRequest ? static_cast<uint32_t>(r) : 0;
        if (!c.isRequest) {
            EXPECT_EQ(r, 0);
        }
        std::vector<uint8_t> expected = Golden(c.size, c.expected(requestId));
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.size), expected);
        for (size_t i = c.size; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " past the message was written";
    }
}

TEST(ProtocolBuilder, RequestBuildersTakeConsecutiveIds) {
    uint8_t buffer[128];
    long a = ConnProtBuildVersionReq(buffer);
    long b = ConnProtBuildSetModeReq(buffer, 1);
    long c = ConnProtBuildConnectionCloseReq(buffer, "s", 1, 1);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
}

TEST(ProtocolBuilder, NullBufferIsRefused) {
    EXPECT_EQ(ConnProtBuildVersionReq(nullptr), CONN_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ConnProtBuildDeviceAddInd(nullptr), CONN_ERROR_INVALID_PARAMETER);
    uint8_t buffer[128];
    EXPECT_EQ(ConnProtBuildConnectionOpenReq(buffer, 0, "s", 1, nullptr), CONN_ERROR_INVALID_PARAMETER);
}

TEST(ProtocolBuilder, ExchangeConfigReadsBackIntoMemoryForm) {
    uint8_t buffer[128];
    auto config = SampleConfig();
    ConnProtBuildExchangeConfigRsp(buffer, 1, CONN_STACK_STATUS_SUCCESS, &config);
    _CONN_STACK_EXCHANGECONFIG_RESP m;
    std::memcpy(&m, buffer, sizeof m);
    CONN_CONFIGURATION back;
    ConnProtReadExchangeConfig(m, &back);
    EXPECT_EQ(std::memcmp(&back, &config, sizeof config), 0);
}

struct StatusCase {
    long code;
    uint32_t wire;
};

TEST(StatusMapping, CodeToWire) {
    const StatusCase cases[] = {{0, 0},   {-15, 2},  {-2, 3},   {-10, 4},  {-16, 5},  {-8, 6},   {-7, 7},
                                {-17, 8}, {-21, 10}, {-22, 11}, {-23, 12}, {-24, 13}, {-25, 14}, {-26, 15},
                                {-1, 1},  {-20, 1},  {-4, 1},   {-14, 1},  {1, 1},    {4, 1},    {-1000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ConnProtoMessageStatus(c.code), c.wire) << "code " << c.code;
}

TEST(StatusMapping, WireToCode) {
    const StatusCase cases[] = {{0, 0},    {-1, 1},   {-15, 2},  {-2, 3},   {-10, 4},  {-16, 5},
                                {-8, 6},   {-7, 7},   {-17, 8},  {-20, 9},  {-21, 10}, {-22, 11},
                                {-23, 12}, {-24, 13}, {-25, 14}, {-26, 15}, {-1, 16},  {-1, 0xFFFFFFFF}};
    for (const auto& c : cases)
        EXPECT_EQ(ConnProtoMessageStatusToConnError(static_cast<_CONN_STACK_MESSAGE_STATUS>(c.wire)), c.code)
            << "wire " << c.wire;
}

TEST(StatusMapping, RoundTripsEveryMappedCode) {
    for (long code : {0L, -15L, -2L, -10L, -16L, -8L, -7L, -17L, -21L, -22L, -23L, -24L, -25L, -26L})
        EXPECT_EQ(ConnProtoMessageStatusToConnError(ConnProtoMessageStatus(code)), code);
}

TEST(ProtocolText, CopyTextBoundsUnterminatedFields) {
    char field[8];
    std::memset(field, 'x', sizeof field);  // no NUL inside the field
    char out[32];
    ConnProtCopyText(out, sizeof out, field, sizeof field);
    EXPECT_STREQ(out, "xxxxxxxx");
    char small[4];
    ConnProtCopyText(small, sizeof small, field, sizeof field);
    EXPECT_STREQ(small, "xxx");
}

}  // namespace
