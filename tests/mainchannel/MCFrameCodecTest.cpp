// The frame reader and the payload decision: frames delivered in fragments,
// empty and oversized frames, plain and encrypted payloads before and after pairing.
#include "mainchannel/MCFrameCodec.h"

#include <gtest/gtest.h>

#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCConnectionMessages.h"

namespace {

QByteArray frameOf(quint32 sid, const QByteArray& payload) {
    return MCFrameCodec::frame(sid, payload);
}

TEST(MCFrameReader, GoldenHeader) {
    EXPECT_EQ(frameOf(0x01020304, "{}").toHex(), QByteArray("00000002010203047b7d"));
}

TEST(MCFrameReader, FramesSplitAtEveryPointComeOutWhole) {
    const QByteArray a = frameOf(1, R"({"TYPE":"NOTI","MSG":"A"})");
    const QByteArray empty = frameOf(2, QByteArray());
    const QByteArray b = frameOf(3, R"({"TYPE":"NOTI","MSG":"Bee"})");
    const QByteArray stream = a + empty + b;
    // Split points: inside the length, inside the sid, inside the payload, between frames.
    const std::vector<std::vector<int>> splits = {{},
                                                  {1},
                                                  {4},
                                                  {6},
                                                  {8},
                                                  {9},
                                                  {int(a.size())},
                                                  {int(a.size()) + 3},
                                                  {2, 5, 11, 30},
                                                  {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const auto& points : splits) {
        SCOPED_TRACE(testing::PrintToString(points));
        MCFrameReader reader;
        std::vector<MCFrame> frames;
        int from = 0;
        std::vector<int> cuts = points;
        cuts.push_back(int(stream.size()));
        for (int cut : cuts) {
            reader.append(stream.mid(from, cut - from));
            from = cut;
            while (auto f = reader.next()) {
                frames.push_back(*f);
            }
        }
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].sid, 1u);
        EXPECT_TRUE(frames[1].payload.isEmpty());
        EXPECT_EQ(frames[2].payload, QByteArray(R"({"TYPE":"NOTI","MSG":"Bee"})"));
        EXPECT_EQ(reader.bufferedBytes(), 0);
    }
}

TEST(MCFrameReader, LengthBoundIsExact) {
    const quint32 bound = 64;
    MCFrameReader atBound(bound);
    atBound.append(frameOf(1, QByteArray(int(bound), 'x')));
    EXPECT_TRUE(atBound.next().has_value());
    MCFrameReader over(bound);
    QByteArray header(8, '\0');
    header[3] = char(bound + 1);
    over.append(header);
    EXPECT_FALSE(over.next().has_value());
    EXPECT_TRUE(over.failed());
    EXPECT_EQ(over.failedLength(), bound + 1);
    over.append(frameOf(2, "{}"));
    EXPECT_FALSE(over.next().has_value());  // nothing after a refused length
}

class MCPayloadDecision : public ::testing::Test {
protected:
    void SetUp() override {
        crypto.setSessionKeyForTesting(QByteArray(32, '\x11'));
        battery = R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":5}})";
        heartbeat = R"({"TYPE":"RESP","MSG":"CheckConnect","RESULT":true})";
    }
    std::shared_ptr<MCMessage> decode(const QByteArray& payload, bool paired) {
        reason.clear();
        return MCFrameCodec::messageWithPayload(payload, paired, crypto, &encrypted, &reason);
    }
    CryptoppUtil crypto;
    QByteArray battery, heartbeat;
    bool encrypted = false;
    QString reason;
};

TEST_F(MCPayloadDecision, PlainAndEncryptedBeforeAndAfterPairing) {
    const QByteArray cipherBattery = *crypto.AESEncrypitWithData(battery);
    struct Case {
        const char* name;
        QByteArray payload;
        bool paired;
        const char* className;  // null: dropped
    };
    const std::vector<Case> cases = {
        {"plain before pairing", battery, false, "MCShowBatteryRespone"},
        {"ciphertext before pairing is dropped", cipherBattery, false, nullptr},
        {"ciphertext after pairing", cipherBattery, true, "MCShowBatteryRespone"},
        {"plain heartbeat answer after pairing", heartbeat, true, "MCCheckConnectResponseMessage"},
        {"plain heartbeat request after pairing", R"({"TYPE":"REQ","MSG":"CheckConnect"})", true,
         "MCCheckConnectRequestMessage"},
        {"other plain message after pairing is refused", battery, true, nullptr},
        {"empty payload", QByteArray(), false, nullptr},
        {"empty payload after pairing", QByteArray(), true, nullptr},
        {"ciphertext with bad padding",
         cipherBattery.left(cipherBattery.size() - 16) + QByteArray(16, '\x7f'), true, nullptr},
        {"JSON that is not an object", "[1,2]", false, nullptr},
        {"object that does not fit its class", R"({"TYPE":"RESP","MSG":"CheckConnect"})", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = decode(c.payload, c.paired);
        if (c.className) {
            ASSERT_TRUE(message) << qPrintable(reason);
            EXPECT_EQ(message->className(), c.className);
        } else {
            EXPECT_FALSE(message);
            EXPECT_FALSE(reason.isEmpty());
        }
    }
}

}  // namespace

TEST(MCFrameCodecGate, OnlyPairingAnswersBeforePairing) {
    struct Case {
        const char* type;
        const char* name;
        bool paired;
        bool handled;
    };
    const Case cases[] = {
        {"AUTH", "SEQ1", false, true},          {"AUTH", "SEQ2", false, true},
        {"AUTH", "SEQ3", false, true},          {"AUTH", "SEQ4", false, false},
        {"NOTI", "SEQ1", false, false},         {"NOTI", "Clipboard", false, false},
        {"NOTI", "FinishApp", false, false},    {"RESP", "CheckConnect", false, false},
        {"RESP", "TerminalInfo", false, false}, {"NOTI", "Clipboard", true, true},
        {"NOTI", "FinishApp", true, true},      {"AUTH", "SEQ1", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCFrameCodec::isHandledInPairingState(c.type, c.name, c.paired), c.handled)
            << c.type << " " << c.name << (c.paired ? " paired" : " unpaired");
    }
}
