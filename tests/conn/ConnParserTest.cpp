// The shared parser: accepted forms, every refusal, limits at the boundary,
// and the stream reader fed in fragments.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ConnTestBytes.h"
#include "conn/conn_parser.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Build(size_t size, const std::function<long(uint8_t*)>& build) {
    Bytes b(size);
    build(b.data());
    return b;
}

void PutU32(Bytes& b, size_t offset, uint32_t v) {
    std::memcpy(b.data() + offset, &v, 4);
}

struct ValidCase {
    const char* name;
    Bytes bytes;
    uint32_t messageId;
    uint32_t messageType;
};

std::vector<ValidCase> ValidCases() {
    _CONN_CONNECTION_PARAM param{};
    param.Header = {1, 1, 28};
    CONN_CONFIGURATION config{};
    return {
        {"SETMODE req", Build(24, [](uint8_t* b) { return ConnProtBuildSetModeReq(b, 1); }), 1, 1},
        {"SETMODE rsp",
         Build(24, [](uint8_t* b) { return ConnProtBuildSetModeRsp(b, 1, CONN_STACK_STATUS_SUCCESS); }), 1,
         2},
        {"VERSION req", Build(20, [](uint8_t* b) { return ConnProtBuildVersionReq(b); }), 2, 1},
        {"VERSION rsp",
         Build(96,
               [](uint8_t* b) {
                   return ConnProtBuildVersionRsp(b, 1, CONN_STACK_STATUS_SUCCESS, 2, 0, "2.6.9.0", 7);
               }),
         2, 2},
        {"VERSION common-form rsp",
         Build(24,
               [](uint8_t* b) { return ConnProtBuildCommonRsp(b, 2, 1, CONN_STACK_STATUS_NOT_SUPPORTED); }),
         2, 2},
        {"CONNECT req", Build(44, [](uint8_t* b) { return ConnProtBuildConnectReq(b, 1, "1.2.3.4", 7, 1); }),
         3, 1},
        {"CONNECT rsp",
         Build(52,
               [](uint8_t* b) {
                   return ConnProtBuildConnectRsp(b, 1, CONN_STACK_STATUS_SUCCESS, 0, 1, "a", 1, 1);
               }),
         3, 2},
        {"DISCONNECT req", Build(44, [](uint8_t* b) { return ConnProtBuildDisconnectReq(b, 1, "a", 1, 1); }),
         4, 1},
        {"DISCONNECT rsp",
         Build(24, [](uint8_t* b) { return ConnProtBuildDisconnectRsp(b, 1, CONN_STACK_STATUS_SUCCESS); }), 4,
         2},
        {"DATA req empty payload",
         Build(56, [](uint8_t* b) { return ConnProtBuildDataReq(b, 6, 1, 2, 3, 4, 5, 6, nullptr, 0); }), 5,
         1},
        {"DATA req",
         Build(60, [](uint8_t* b) { return ConnProtBuildDataReq(b, 6, 1, 2, 3, 4, 5, 6, "abcd", 4); }), 5, 1},
        {"DATA rsp",
         Build(32, [](uint8_t* b) { return ConnProtBuildDataResp(b, 1, CONN_STACK_STATUS_SUCCESS, 0, 60); }),
         5, 2},
        {"DEVICESCAN req", Build(20, [](uint8_t* b) { return ConnProtBuildDeviceScanReq(b); }), 6, 1},
        {"DEVICEADD full",
         Build(488,
               [](uint8_t* b) {
                   return ConnProtBuildDeviceAddInd(b, "s", 1, "m", 1, "n", 1, "p", 1, 1000, 1, 1, 2, 3, 4,
                                                    5);
               }),
         7, 3},
        {"DEVICEADD empty", Build(488, [](uint8_t* b) { return ConnProtBuildDeviceAddInd(b); }), 7, 0},
        {"DEVICEREMOVE",
         Build(476, [](uint8_t* b) { return ConnProtBuildDeviceRemoveInd(b, "s", 1, "m", 1, "n", 1); }), 8,
         3},
        {"DEVICEREMOVE empty", Build(476, [](uint8_t* b) { return ConnProtBuildDeviceRemoveInd(b); }), 8, 0},
        {"GETDEVICEINFO rsp",
         Build(216,
               [](uint8_t* b) {
                   return ConnProtBuildDeviceInfoRsp(b, 1, CONN_STACK_STATUS_SUCCESS, "s", 1, "", 0, "v", 1);
               }),
         9, 2},
        {"KEEPALIVE req", Build(20, [](uint8_t* b) { return ConnProtBuildKeepAliveReq(b); }), 10, 1},
        {"HOST_ATTACHED rsp",
         Build(24, [](uint8_t* b) { return ConnProtBuildHostAttachedRsp(b, 1, CONN_STACK_STATUS_SUCCESS); }),
         11, 2},
        {"APP_ATTACHED 272", Build(272, [](uint8_t* b) { return ConnProtBuildAppAttachedInd(b, "tag", 3); }),
         12, 3},
        {"APP_ATTACHED 336",
         Build(336, [](uint8_t* b) { return ConnProtBuildAppAttachedInd(b, "tag", 3, "s", 1); }), 12, 3},
        {"DEVICE_ATTACHED 16", Build(16, [](uint8_t* b) { return ConnProtBuildDeviceAttachInd(b); }), 13, 3},
        {"DEVICE_ATTACHED 488",
         Build(488,
               [](uint8_t* b) {
                   return ConnProtBuildDeviceAttachInd(b, "s", 1, "m", 1, "n", 1, "p", 1, 1, 1, 1, 1);
               }),
         13, 3},
        {"CONNECTIONOPEN req",
         Build(116, [&param](uint8_t* b) { return ConnProtBuildConnectionOpenReq(b, 0, "s", 1, &param); }),
         20, 1},
        {"CONNECTIONOPEN rsp",
         Build(36,
               [](uint8_t* b) {
                   return ConnProtBuildConnectionOpenRsp(b, 1, CONN_STACK_STATUS_SUCCESS, 1, 2, 3);
               }),
         20, 2},
        {"CONNECTIONCLOSE req",
         Build(88, [](uint8_t* b) { return ConnProtBuildConnectionCloseReq(b, "s", 1, 1); }), 21, 1},
        {"EXCHANGECONFIG req",
         Build(74, [&config](uint8_t* b) { return ConnProtBuildExchangeConfigReq(b, &config); }), 22, 1},
        {"EXCHANGECONFIG rsp",
         Build(78,
               [&config](uint8_t* b) {
                   return ConnProtBuildExchangeConfigRsp(b, 1, CONN_STACK_STATUS_SUCCESS, &config);
               }),
         22, 2},
        {"ACTIVATECONFIG req", Build(20, [](uint8_t* b) { return ConnProtBuildActivateConfigReq(b); }), 23,
         1},
        {"INFORMATIONDUMP", Build(20, [](uint8_t* b) { return ConnProtBuildInformationDumpReq(b, 3); }), 100,
         1},
    };
}

TEST(ConnParser, AcceptsEveryBuiltForm) {
    for (const auto& c : ValidCases()) {
        SCOPED_TRACE(c.name);
        ConnHeaderView h;
        ASSERT_EQ(ConnProtParseHeader(c.bytes.data(), 12, 4095, &h), ConnParseError::kNone);
        EXPECT_EQ(h.MessageLength, c.bytes.size());
        ConnMessageView v;
        ASSERT_EQ(ConnProtParseMessage(c.bytes.data(), c.bytes.size(), &v), ConnParseError::kNone);
        EXPECT_EQ(v.MessageId(), c.messageId);
        EXPECT_EQ(v.MessageType(), c.messageType);
        EXPECT_EQ(v.MessageLength(), c.bytes.size());
    }
}

TEST(ConnParser, ReadsRequestIdStatusAndPayload) {
    Bytes rsp = Build(36, [](uint8_t* b) {
        return ConnProtBuildConnectionOpenRsp(b, 77, CONN_STACK_STATUS_PORT_IN_USE, 5, 40001, 40002);
    });
    ConnMessageView v;
    ASSERT_EQ(ConnProtParseMessage(rsp.data(), rsp.size(), &v), ConnParseError::kNone);
    EXPECT_EQ(v.RequestId(), 77u);
    EXPECT_EQ(v.Status(), CONN_STACK_STATUS_PORT_IN_USE);
    auto r = v.Read<_CONN_STACK_CONNECTIONOPEN_RESP>();
    EXPECT_EQ(r.ResponsePort, 40001u);
    EXPECT_EQ(r.ResponseClientPort, 40002u);

    Bytes data =
        Build(61, [](uint8_t* b) { return ConnProtBuildDataReq(b, 6, 1, 2, 3, 4, 5, 6, "hello", 5); });
    ASSERT_EQ(ConnProtParseMessage(data.data(), data.size(), &v), ConnParseError::kNone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.Payload()), v.PayloadLength()), "hello");
}

TEST(ConnParser, ShortDeviceAddReadsUsbNumbersAsZero) {
    Bytes full = Build(488, [](uint8_t* b) {
        return ConnProtBuildDeviceAddInd(b, "suid", 4, "m", 1, "n", 1, "/p", 2, 1000, 1, 1, 2, 480, 512, 512);
    });
    Bytes shortForm(full.begin(), full.begin() + 476);
    PutU32(shortForm, 8, 476);
    // Trailing bytes past MessageLength must not leak into the record.
    shortForm.insert(shortForm.end(), 12, 0xFF);
    ConnMessageView v;
    ASSERT_EQ(ConnProtParseMessage(shortForm.data(), shortForm.size(), &v), ConnParseError::kNone);
    auto ind = v.Read<_CONN_STACK_DEVICEADD_IND>();
    EXPECT_EQ(ind.Id, 1000);
    EXPECT_STREQ(ind.Suid, "suid");
    EXPECT_EQ(ind.UsbDeviceSpeed, 0);
    EXPECT_EQ(ind.UsbBulkInMaxPacketSize, 0);
    EXPECT_EQ(ind.UsbBulkOutMaxPacketSize, 0);
}

TEST(ConnParser, CommonFormVersionResponseReadsAsVersionZero) {
    Bytes rsp =
        Build(24, [](uint8_t* b) { return ConnProtBuildCommonRsp(b, 2, 3, CONN_STACK_STATUS_SUCCESS); });
    ConnMessageView v;
    ASSERT_EQ(ConnProtParseMessage(rsp.data(), rsp.size(), &v), ConnParseError::kNone);
    EXPECT_TRUE(v.IsCommonResponseForm());
    EXPECT_EQ(v.Read<_CONN_STACK_VERSION_RESP>().Major, 0u);
}

struct BadCase {
    const char* name;
    Bytes bytes;
    ConnParseError expected;
};

Bytes Mutated(Bytes b, size_t offset, uint32_t value) {
    PutU32(b, offset, value);
    return b;
}

TEST(ConnParser, RefusesMalformedMessages) {
    Bytes version = Build(20, [](uint8_t* b) { return ConnProtBuildVersionReq(b); });
    Bytes data =
        Build(60, [](uint8_t* b) { return ConnProtBuildDataReq(b, 6, 1, 2, 3, 4, 5, 6, "abcd", 4); });
    Bytes keepAlive24 = version;
    keepAlive24.resize(24);
    PutU32(keepAlive24, 8, 24);
    Bytes addInd =
        Build(488, [](uint8_t* b) { return ConnProtBuildDeviceAddInd(b, "s", 1, "m", 1, "n", 1); });
    Bytes add480(addInd.begin(), addInd.begin() + 480);
    PutU32(add480, 8, 480);

    const BadCase cases[] = {
        {"empty", {}, ConnParseError::kTruncated},
        {"11 bytes", Bytes(version.begin(), version.begin() + 11), ConnParseError::kTruncated},
        {"fewer bytes than MessageLength", Bytes(version.begin(), version.begin() + 19),
         ConnParseError::kTruncated},
        {"bad signature", Mutated(version, 0, 0x4E4E4F44), ConnParseError::kBadSignature},
        {"MessageLength 15", Mutated(version, 8, 15), ConnParseError::kLengthTooShort},
        {"MessageLength 0", Mutated(version, 8, 0), ConnParseError::kLengthTooShort},
        {"unknown id 99", Mutated(version, 4, 99), ConnParseError::kUnknownMessageId},
        {"VERSION as indication", Mutated(version, 12, 3), ConnParseError::kUnexpectedMessageType},
        {"VERSION with type 7", Mutated(version, 12, 7), ConnParseError::kUnexpectedMessageType},
        {"VERSION request of 24 bytes", Mutated(keepAlive24, 4, 2), ConnParseError::kBadLength},
        {"DEVICEADD of 480 bytes", add480, ConnParseError::kBadLength},
        {"DEVICEADD as request", Mutated(addInd, 12, 1), ConnParseError::kUnexpectedMessageType},
        {"VERSION with type 0", Mutated(version, 12, 0), ConnParseError::kUnexpectedMessageType},
        {"DATA DataLength one more", Mutated(data, 52, 5), ConnParseError::kBadDataLength},
        {"DATA DataLength huge", Mutated(data, 52, 0xFFFFFFFF), ConnParseError::kBadDataLength},
        {"DATA DataOffset 60", Mutated(data, 48, 60), ConnParseError::kBadDataLength},
        {"DATA head cut", Mutated(Bytes(data.begin(), data.begin() + 40), 8, 40), ConnParseError::kBadLength},
        {"INFORMATIONDUMP response", Mutated(Mutated(version, 4, 100), 12, 2),
         ConnParseError::kUnexpectedMessageType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnMessageView v;
        EXPECT_EQ(ConnProtParseMessage(c.bytes.data(), c.bytes.size(), &v), c.expected);
    }
}

TEST(ConnParser, UnknownIdStillCarriesWhatTheDaemonAnswersWith) {
    Bytes req = Build(20, [](uint8_t* b) { return ConnProtBuildKeepAliveReq(b); });
    uint32_t requestId = ConnProtLoadU32(req.data() + 16);
    PutU32(req, 4, 99);
    ConnMessageView v;
    ASSERT_EQ(ConnProtParseMessage(req.data(), req.size(), &v), ConnParseError::kUnknownMessageId);
    EXPECT_EQ(v.MessageId(), 99u);
    EXPECT_EQ(v.RequestId(), requestId);
    EXPECT_TRUE(v.IsRequest());
}

TEST(ConnParser, HeaderLengthLimitIsTheReceiversBuffer) {
    Bytes h = Golden(12, {Text(0, "CONN"), U32(4, 5), U32(8, 4095)});
    ConnHeaderView v;
    EXPECT_EQ(ConnProtParseHeader(h.data(), h.size(), 4095, &v), ConnParseError::kNone);
    PutU32(h, 8, 4096);
    EXPECT_EQ(ConnProtParseHeader(h.data(), h.size(), 4095, &v), ConnParseError::kLengthTooLarge);
    EXPECT_EQ(v.MessageLength, 4096u);  // still reported, for the log line
    PutU32(h, 8, 16);
    EXPECT_EQ(ConnProtParseHeader(h.data(), h.size(), 4095, &v), ConnParseError::kNone);
    PutU32(h, 8, 15);
    EXPECT_EQ(ConnProtParseHeader(h.data(), h.size(), 4095, &v), ConnParseError::kLengthTooShort);
    EXPECT_EQ(ConnProtParseHeader(h.data(), 11, 4095, &v), ConnParseError::kTruncated);
}

// --- Stream reader ---------------------------------------------------------

Bytes Stream() {
    // A VERSION response, a DATA request, a filler byte 0x5A as a USB batch
    // may end with, garbage, then a DEVICEADD.
    Bytes s = Build(96, [](uint8_t* b) {
        return ConnProtBuildVersionRsp(b, 9, CONN_STACK_STATUS_SUCCESS, 2, 0, "v", 1);
    });
    Bytes d = Build(61, [](uint8_t* b) { return ConnProtBuildDataReq(b, 6, 1, 2, 3, 4, 5, 6, "hello", 5); });
    s.insert(s.end(), d.begin(), d.end());
    s.push_back(0x5A);
    s.insert(s.end(), {'C', 'O', 'N', 'X', 'C', 'O'});
    Bytes a = Build(488, [](uint8_t* b) { return ConnProtBuildDeviceAddInd(b); });
    s.insert(s.end(), a.begin(), a.end());
    return s;
}

std::vector<uint32_t> Drain(ConnStreamReader& reader, std::vector<ConnParseError>* errors) {
    std::vector<uint32_t> ids;
    for (;;) {
        ConnMessageView v;
        ConnParseError e = reader.Next(&v);
        if (e == ConnParseError::kTruncated)
            return ids;
        if (e == ConnParseError::kNone)
            ids.push_back(v.MessageId());
        else if (errors)
            errors->push_back(e);
    }
}

TEST(ConnStreamReader, CutsMessagesWhateverTheSplitPoints) {
    const Bytes stream = Stream();
    // Split points: every byte alone, inside the first header, at a message
    // boundary, inside the signature after the filler byte, one piece.
    const std::vector<std::vector<size_t>> splits = {
        {},         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {11, 12, 13}, {96}, {95, 97, 157, 158, 160, 163},
        {100, 200},
    };
    for (const auto& cut : splits) {
        SCOPED_TRACE(::testing::PrintToString(cut));
        ConnStreamReader reader(4095);
        std::vector<uint32_t> ids;
        size_t at = 0;
        for (size_t point : cut) {
            reader.Append(stream.data() + at, point - at);
            auto got = Drain(reader, nullptr);
            ids.insert(ids.end(), got.begin(), got.end());
            at = point;
        }
        reader.Append(stream.data() + at, stream.size() - at);
        auto got = Drain(reader, nullptr);
        ids.insert(ids.end(), got.begin(), got.end());
        EXPECT_EQ(ids, (std::vector<uint32_t>{2, 5, 7}));
        EXPECT_EQ(reader.DroppedBytes(), 7u);  // filler byte and six bytes of garbage
        EXPECT_EQ(reader.Buffered(), 0u);
    }
}

TEST(ConnStreamReader, ByteByByteDelivery) {
    const Bytes stream = Stream();
    ConnStreamReader reader(4095);
    std::vector<uint32_t> ids;
    for (uint8_t byte : stream) {
        reader.Append(&byte, 1);
        auto got = Drain(reader, nullptr);
        ids.insert(ids.end(), got.begin(), got.end());
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 5, 7}));
}

TEST(ConnStreamReader, TooLargeAndTooShortHeadersResynchronise) {
    Bytes tooLarge = Golden(12, {Text(0, "CONN"), U32(4, 5), U32(8, 4096)});
    Bytes tooShort = Golden(12, {Text(0, "CONN"), U32(4, 5), U32(8, 15)});
    Bytes ok = Build(20, [](uint8_t* b) { return ConnProtBuildKeepAliveReq(b); });
    Bytes s = tooLarge;
    s.insert(s.end(), tooShort.begin(), tooShort.end());
    s.insert(s.end(), ok.begin(), ok.end());
    ConnStreamReader reader(4095);
    reader.Append(s.data(), s.size());
    std::vector<ConnParseError> errors;
    EXPECT_EQ(Drain(reader, &errors), std::vector<uint32_t>{10});
    EXPECT_EQ(errors, std::vector<ConnParseError>{ConnParseError::kLengthTooLarge});
    EXPECT_EQ(reader.DroppedBytes(), 24u);
}

TEST(ConnStreamReader, RefusedFrameIsConsumedAndReported) {
    Bytes bad = Build(20, [](uint8_t* b) { return ConnProtBuildKeepAliveReq(b); });
    PutU32(bad, 4, 99);
    Bytes ok = Build(20, [](uint8_t* b) { return ConnProtBuildKeepAliveReq(b); });
    bad.insert(bad.end(), ok.begin(), ok.end());
    ConnStreamReader reader(4095);
    reader.Append(bad.data(), bad.size());
    ConnMessageView v;
    EXPECT_EQ(reader.Next(&v), ConnParseError::kUnknownMessageId);
    EXPECT_EQ(v.MessageId(), 99u);
    EXPECT_EQ(reader.Next(&v), ConnParseError::kNone);
    EXPECT_EQ(v.MessageId(), 10u);
    EXPECT_EQ(reader.DroppedBytes(), 0u);
}

}  // namespace
