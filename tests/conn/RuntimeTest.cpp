// DbgOut lines, the hex dump and the host SUID.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "conn/connsvc_device_info.h"
#include "conn/pxtrace.h"

namespace {

class LogCapture : public ::testing::Test {
protected:
    void SetUp() override {
        DbgOutSetSink(&LogCapture::Collect, &lines);
        DlSetDebugParameter("CSSVC", nullptr, nullptr, 0, 0, 0);
    }
    void TearDown() override {
        DbgOutSetSink(nullptr, nullptr);
        DlSetDebugParameter("CSSVC", nullptr, nullptr, 0, 0, 0);
    }
    static void Collect(const char* line, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(line);
    }
    std::vector<std::string> lines;
};

TEST_F(LogCapture, LineCarriesAreaTagFunctionAndLine) {
    DbgOut(8, 1, "Connsvc_Service_Start", 120, false, "listening on %s:%d", "127.0.0.1", 50912);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Service : [CSSVC][Connsvc_Service_Start:120\t] listening on 127.0.0.1:50912");
}

TEST_F(LogCapture, DefaultThresholdDropsDetailLevels) {
    DbgOut(1, 3, "f", 1, false, "detail");
    DbgOut(1, 2, "f", 2, false, "notable");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("notable"), std::string::npos);
}

TEST_F(LogCapture, AreaMaskFiltersAndDefaultsToAllBits) {
    DlSetDebugParameter("CSSVC", nullptr, nullptr, 8, 5, 0);
    DbgOut(1, 1, "f", 1, false, "general");
    DbgOut(8, 5, "f", 1, false, "service");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("service"), std::string::npos);
}

struct AreaCase {
    const char* tag;
    unsigned long area;
    const char* prefix;
};

TEST_F(LogCapture, AreaNamesDifferBetweenDaemonAndLibrary) {
    const AreaCase cases[] = {
        {"CSSVC", 1, "General : "},    {"CSSVC", 8, "Service : "},   {"CSSVC", 16, "Setting : "},
        {"CSSVC", 32, "Socket : "},    {"CSSVC", 64, "USB : "},      {"CSSVC", 2, "Data : "},
        {"CSSVC", 128, "USB I/O : "},  {"CSSVC", 4, "All : "},       {"CSLIB", 1, "General : "},
        {"CSLIB", 64, "Service : "},   {"CSLIB", 128, "Setting : "}, {"CSLIB", 256, "Socket : "},
        {"CSLIB", 8, "DeviceScan : "}, {"CSLIB", 512, "Dump : "},    {"CSLIB", 2, "Export : "},
        {"CSLIB", 4, "All : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " area " + std::to_string(c.area));
        lines.clear();
        DlSetDebugParameter(c.tag, nullptr, nullptr, 0, 0, 0);
        DbgOut(c.area, 1, "f", 1, false, "x");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string(c.prefix) + "[" + c.tag + "][f:1\t] x");
    }
}

// A line names the function it was written in; from a lambda, the function that holds it.
void WritesFromALambda() {
    auto write = [] { CONN_LOG(DBG_AREA_GENERAL, DBG_LEVEL_ERROR, "in a lambda"); };
    write();
}

TEST_F(LogCapture, LineNamesTheFunctionAlsoFromALambda) {
    DlSetDebugParameter("T", nullptr, nullptr, 0, 0, 0);
    WritesFromALambda();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[WritesFromALambda:"), std::string::npos) << lines[0];

    struct NameCase {
        const char* passed;
        const char* shown;
    };
    const NameCase cases[] = {
        {"Connsvc_Service_Start", "Connsvc_Service_Start"},
        {"long int Connsvc_Data_Tcp_Accept(const ConnsvcTcpConfigPtr&)", "Connsvc_Data_Tcp_Accept"},
        {"connsvc_data::{anonymous}::tcpSend(const Ptr&)::<lambda(void*)>", "tcpSend"},
        {"void connsvc_data::afterQueued(const ConnPtr&, Buffer) [with ConnPtr = std::shared_ptr<X>]",
         "afterQueued"},
        {"std::function<void(long int)> f::make(int)", "make"},
        {"auto (anonymous namespace)::g(int)::(anonymous class)::operator()() const", "g"},
    };
    for (const auto& c : cases) {
        lines.clear();
        DbgOut(DBG_AREA_GENERAL, DBG_LEVEL_ERROR, c.passed, 7, false, "x");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("General : [T][") + c.shown + ":7\t] x") << c.passed;
    }
}

TEST_F(LogCapture, DefaultTagAndEmptyTag) {
    DlSetDebugParameter(nullptr, nullptr, nullptr, 0, 0, 0);
    DbgOut(1, 1, "f", 2, false, "x");
    DlSetDebugParameter("", nullptr, nullptr, 0, 0, 0);
    DbgOut(1, 1, "f", 3, false, "y");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "General : [MTLCS2][f:2\t] x");
    EXPECT_EQ(lines[1], "General : [f:3\t] y");
}

TEST_F(LogCapture, LongTextIsCutNotOverflowed) {
    std::string big(5000, 'a');
    DbgOut(1, 1, "f", 1, false, "%s", big.c_str());
    ASSERT_EQ(lines.size(), 1u);
    const std::string text = lines[0].substr(lines[0].find("] ") + 2);
    EXPECT_EQ(text, std::string(2047, 'a'));
}

TEST_F(LogCapture, HexDumpOfFortyBytesGivesTwoRows) {
    DlSetDebugParameter("CSSVC", nullptr, nullptr, 0, 5, 0);
    unsigned char data[40];
    for (int i = 0; i < 40; ++i)
        data[i] = static_cast<unsigned char>(i < 32 ? 'A' + (i % 26) : (i == 32 ? '%' : 0x01));
    HexDump("title", 77, data, 40);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("title():00077line [40]"), std::string::npos);
    // Second row: offset, 8 bytes, 24 blank columns, then 8 characters.
    std::string expectedHex = "00000020 | 25 01 01 01 01 01 01 01 ";
    for (int col = 8; col < 32; ++col)
        expectedHex += (col + 1) % 16 == 0 ? "    " : "   ";
    expectedHex += " | ........";
    EXPECT_NE(lines[2].find(expectedHex), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("[HexDumpLine:77"), std::string::npos);
    // The first row shows its letters as they are.
    EXPECT_NE(lines[1].find("| ABCDEFGHIJKLMNOP QRSTUVWXYZABCDEF"), std::string::npos) << lines[1];
}

TEST_F(LogCapture, HexDumpOfNothingLogsTheTitleOnly) {
    DlSetDebugParameter("CSSVC", nullptr, nullptr, 0, 5, 0);
    HexDump("t", 1, nullptr, 0);
    EXPECT_EQ(lines.size(), 1u);
}

TEST(Suid, IsAVersionFourUuidTextInAZeroFilledField) {
    unsigned char suid[64];
    std::memset(suid, 0xFF, sizeof suid);
    ASSERT_EQ(ConnSvc_Suid_Generate(suid, sizeof suid), 0);
    std::string text(reinterpret_cast<char*>(suid));
    EXPECT_TRUE(std::regex_match(
        text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << text;
    for (size_t i = 36; i < sizeof suid; ++i)
        ASSERT_EQ(suid[i], 0);

    unsigned char other[64];
    ConnSvc_Suid_Generate(other, sizeof other);
    EXPECT_NE(std::memcmp(suid, other, sizeof suid), 0);
}

TEST(Suid, FieldTooSmallIsRefused) {
    unsigned char suid[36];
    EXPECT_EQ(ConnSvc_Suid_Generate(suid, sizeof suid), -4);
    unsigned char exact[37];
    EXPECT_EQ(ConnSvc_Suid_Generate(exact, sizeof exact), 0);
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(exact)), 36u);
}

TEST_F(LogCapture, DeviceInfoLocalChecksArgumentsInOrder) {
    unsigned char suid[64];
    unsigned char name[64];
    struct Case {
        unsigned char* suid;
        unsigned long suidSize;
        unsigned char* name;
        unsigned long nameSize;
        const char* message;
    } cases[] = {
        {nullptr, 0, nullptr, 0, "pSuid is NULL"},
        {suid, 0, nullptr, 0, "SuidSize is 0"},
        {suid, 64, nullptr, 64, "pLocalName is NULL"},
        {suid, 64, name, 0, "LocalNameSize is 0"},
    };
    for (const auto& c : cases) {
        lines.clear();
        EXPECT_EQ(ConnSvc_DeviceInfo_Local(c.suid, c.suidSize, c.name, c.nameSize), -4);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    }
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(ConnSvc_DeviceInfo_Local(suid, sizeof suid, name, sizeof name), 0);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(suid)), 36u);
}

}  // namespace
