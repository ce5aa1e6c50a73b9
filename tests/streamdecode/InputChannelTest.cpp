// The two input channels against the phone's recording ends (phonesim): packets byte-exact
// against golden arrays for every input kind, the 40 ms zoom pacing, the wheel gate, sequence
// numbers, and messages posted before the connection going out once it is up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <functional>

#include "phonesim/input/InputRecorder.h"
#include "stream/input/EventShareCommunicator.h"
#include "stream/input/UIBCCommunicator.h"
#include "stream/input/UIBCMessage.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// An EventShare frame around the golden JSON text: big-endian length and sequence number.
QByteArray esFrame(uint32_t seq, const QByteArray& json) {
    QByteArray out;
    for (uint32_t v : {uint32_t(json.size()), seq}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.append(char((v >> shift) & 0xff));
        }
    }
    return out + json;
}

TEST(UIBCMessage, GoldenPackets) {
    struct Case {
        const char* name;
        std::shared_ptr<UIBCMessage> message;
        const char* bytes;
    };
    auto key = [](int type, void (UIBCKeyMessage::*set)()) {
        auto m = std::make_shared<UIBCKeyMessage>(type, 0, 0);
        ((*m).*set)();
        return m;
    };
    const std::vector<Case> cases{
        {"home down", key(3, &UIBCKeyMessage::setAsHomeKey), "0000000C03000500FF1A0000"},
        {"home up", key(4, &UIBCKeyMessage::setAsHomeKey), "0000000C04000500FF1A0000"},
        {"menu down", key(3, &UIBCKeyMessage::setAsMenuKey), "0000000C03000500FF190000"},
        {"back up", key(4, &UIBCKeyMessage::setAsBackKey), "0000000C04000500FF1B0000"},
        {"recent down", key(3, &UIBCKeyMessage::setAsRecentAppKey), "0000000C03000500FF1E0000"},
        {"app switch up", key(4, &UIBCKeyMessage::setAsAppSwitchKey), "0000000C04000500FF1F0000"},
        {"pointer down", std::make_shared<UIBCMouseMessage>(0, 100, 200), "0000000D0000060100006400C8"},
        {"pointer up", std::make_shared<UIBCMouseMessage>(1, 100, 200), "0000000D0100060100006400C8"},
        {"pointer move", std::make_shared<UIBCMouseMessage>(2, 1, 2), "0000000D020006010000010002"},
        {"x past 16 bits", std::make_shared<UIBCMouseMessage>(0, 70000, 0), "0000000D0000060100117000 00"},
        {"two pointers down", std::make_shared<UIBCDoubleMouseMessage>(0, 10, 20, 10, 20),
         "0000001200000B0200000A001401000A0014"},
        {"two pointers up", std::make_shared<UIBCDoubleMouseMessage>(1, 10, 20, 10, 20),
         "0000001201000B0200000A001401000A0014"},
        {"two pointers move", std::make_shared<UIBCDoubleMouseMessage>(2, 1, 2, 3, 4),
         "0000001202000B02000001000201 00030004"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.message->data().toHex(), QByteArray(c.bytes).replace(' ', "").toLower()) << c.name;
    }
}

class InputChannelTest : public testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(recorder.start());
    }
    void TearDown() override { recorder.stop(); }
    phonesim::InputRecorder recorder;
};

TEST_F(InputChannelTest, UibcSendsEarlyMessagesOnConnectThenEveryKind) {
    auto channel = MTOperator::create<UIBCCommunicator>(QStringLiteral("127.0.0.1"), recorder.port());
    channel->start();
    // Posted while the channel is still connecting: nothing may be lost.
    channel->sendHomeButtonDown();
    channel->sendHomeButtonUp();
    ASSERT_TRUE(waitUntil([&] { return channel->state() == MTOperator::Started; }));
    ASSERT_TRUE(waitUntil([&] { return recorder.bytes().size() >= 24; }));
    channel->sendMouseDownInXY(100, 200);
    channel->sendMouseRightDownInXY(10, 20);
    channel->sendMouseRightUpInXY(10, 20);
    ASSERT_TRUE(waitUntil([&] { return recorder.bytes().size() >= 24 + 13 + 18 + 18; }));
    const auto packets = phonesim::InputRecorder::uibcPackets(recorder.bytes());
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0], hex("0000000C03000500FF1A0000"));
    EXPECT_EQ(packets[1], hex("0000000C04000500FF1A0000"));
    EXPECT_EQ(packets[2], hex("0000000D0000060100006400C8"));
    EXPECT_EQ(packets[3], hex("0000001200000B0200000A001401000A0014"));
    EXPECT_EQ(packets[4], hex("0000001201000B0200000A001401000A0014"));
    channel->stop();
}

TEST_F(InputChannelTest, UibcZoomGestureIsPacedAndEndsZooming) {
    auto channel = MTOperator::create<UIBCCommunicator>(QStringLiteral("127.0.0.1"), recorder.port());
    int zoomFinished = 0;
    qsizetype bytesWhenFinished = -1;
    channel->setZoomFinishedHandler([&] {
        ++zoomFinished;
        bytesWhenFinished = 0;
    });
    channel->start();
    ASSERT_TRUE(waitUntil([&] { return channel->state() == MTOperator::Started; }));
    const auto firstSent = std::chrono::steady_clock::now();
    channel->sendMouseDownPendingZoomInXY(100, 100);
    channel->sendDoubleMouseDownPendingZoomInX0Y0X1Y1(100, 100, 200, 200);
    for (int i = 0; i < 8; ++i) {
        channel->sendDoubleMouseMovePendingZoomInX0Y0X1Y1(100 - i, 100 - i, 200 + i, 200 + i);
    }
    channel->sendDoubleMouseUpPendingZoomInX0Y0X1Y1(92, 92, 208, 208);
    channel->sendMouseUpPendingZoomInXY(92, 92);
    const qsizetype total = 13 + 18 * 10 + 13;
    ASSERT_TRUE(waitUntil([&] { return recorder.bytes().size() >= total; }));
    ASSERT_TRUE(waitUntil([&] { return zoomFinished == 1; }));
    EXPECT_EQ(bytesWhenFinished, 0);
    const auto packets = phonesim::InputRecorder::uibcPackets(recorder.bytes());
    ASSERT_EQ(packets.size(), 12u);
    EXPECT_EQ(uint8_t(packets.front()[4]), 0);
    EXPECT_EQ(uint8_t(packets.back()[4]), 1);
    // One packet per 40 ms tick: 11 gaps between the first and the last. On a loaded machine a
    // late tick is followed by one on time, so the figure is not exact; and the phone may read
    // the first packet late, so the span is taken from the first send, not the first arrival:
    // the last packet cannot arrive before it was sent. Sent at once they would arrive within
    // one tick.
    const auto span = recorder.arrivalOf(total - 1) - firstSent;
    EXPECT_GE(span, 11 * 40ms / 2);
    // After a stop, queued zoom steps are not sent.
    channel->sendMouseDownPendingZoomInXY(1, 1);
    channel->stop();
    // The phone reads the connection's end after every byte sent before it: the barrier.
    ASSERT_TRUE(waitUntil([&] { return !recorder.connected(); }));
    EXPECT_EQ(recorder.bytes().size(), total);
}

TEST_F(InputChannelTest, UibcStopsWithTheSocketsErrorWhenThePhoneCloses) {
    auto channel = MTOperator::create<UIBCCommunicator>(QStringLiteral("127.0.0.1"), recorder.port());
    channel->start();
    ASSERT_TRUE(waitUntil([&] { return channel->state() == MTOperator::Started; }));
    ASSERT_TRUE(waitUntil([&] { return recorder.connected(); }));
    recorder.dropConnection();
    EXPECT_TRUE(waitUntil([&] { return channel->state() == MTOperator::Stopped; }));
}

TEST(EventShareMessage, GoldenFrames) {
    EXPECT_EQ(EventShareMessage::key(3, 0)->frame(1),
              esFrame(1, R"({"MSG":"KEY_EVENT","PARAM":{"key":3,"motion":0},"TYPE":"NOTI"})"));
    EXPECT_EQ(EventShareMessage::touch(0, 120, 340)->frame(7),
              esFrame(7, R"({"MSG":"TOUCH_EVENT","PARAM":{"eventType":0,"id0":0,"pointerCount":1,"x0":120,)"
                         R"("y0":340},"TYPE":"NOTI"})"));
    EXPECT_EQ(EventShareMessage::scroll(7, 5, 6)->frame(2),
              esFrame(2, R"({"MSG":"MOUSE_EVENT","PARAM":{"eventType":7,"x":5,"y":6},"TYPE":"NOTI"})"));
    const QByteArray two = EventShareMessage::doubleTouch(5, 1, 2, 3, 4)->frame(3);
    const QJsonObject o = QJsonDocument::fromJson(two.mid(8)).object();
    EXPECT_EQ(o.value("PARAM").toObject(), (QJsonObject{{"eventType", 5},
                                                        {"pointerCount", 2},
                                                        {"id0", 0},
                                                        {"x0", 1},
                                                        {"y0", 2},
                                                        {"id1", 1},
                                                        {"x1", 3},
                                                        {"y1", 4}}));
    EXPECT_EQ(uint32_t(uint8_t(two[3])), uint32_t(two.size() - 8));
}

TEST_F(InputChannelTest, EventShareSequenceNumbersEarlyMessagesAndTheWheelGate) {
    auto channel = MTOperator::create<EventShareCommunicator>(QStringLiteral("127.0.0.1"), recorder.port());
    channel->start();
    channel->sendHomeButtonDown();  // before the connection: kept and sent on connect
    ASSERT_TRUE(waitUntil([&] { return channel->isConnected(); }));
    ASSERT_TRUE(
        waitUntil([&] { return phonesim::InputRecorder::eventShareFrames(recorder.bytes()).size() == 1; }));
    channel->sendHomeButtonUp();
    // The gate: a scroll right after another message in the same tick is dropped; after the
    // next tick one scroll passes and closes the gate again.
    channel->sendMouseWheelEventTypeXY(7, 10, 10);
    ASSERT_TRUE(waitUntil([&] { return channel->isAllowSendEventWheelMessage(); }));
    channel->sendMouseWheelEventTypeXY(8, 11, 11);
    channel->sendMouseWheelEventTypeXY(8, 12, 12);
    ASSERT_TRUE(
        waitUntil([&] { return phonesim::InputRecorder::eventShareFrames(recorder.bytes()).size() == 3; }));
    const auto frames = phonesim::InputRecorder::eventShareFrames(recorder.bytes());
    ASSERT_EQ(frames.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].sequence, i + 1);
    }
    EXPECT_EQ(frames[0].object.value("PARAM").toObject(), (QJsonObject{{"key", 3}, {"motion", 0}}));
    EXPECT_EQ(frames[1].object.value("PARAM").toObject(), (QJsonObject{{"key", 3}, {"motion", 1}}));
    EXPECT_EQ(frames[2].object.value("MSG").toString(), "MOUSE_EVENT");
    EXPECT_EQ(frames[2].object.value("PARAM").toObject().value("x").toInt(), 11);
    channel->stop();
}

TEST_F(InputChannelTest, EventShareZoomGestureOrderAndPacing) {
    auto channel = MTOperator::create<EventShareCommunicator>(QStringLiteral("127.0.0.1"), recorder.port());
    int finished = 0;
    channel->setZoomFinishedHandler([&] { ++finished; });
    channel->start();
    ASSERT_TRUE(waitUntil([&] { return channel->isConnected(); }));
    const auto firstSent = std::chrono::steady_clock::now();
    channel->sendSingleMouseDownZoomInXY(50, 50);
    channel->sendDoubleMouseDownZoomInX0Y0X1Y1(50, 50, 150, 150);
    channel->sendDoubleMouseMoveZoomInX0Y0X1Y1(45, 45, 155, 155);
    channel->sendDoubleMouseUpZoomInX0Y0X1Y1(45, 45, 155, 155);
    channel->sendSingleMouseUpZoomInXY(45, 45);
    channel->sendMouseWheelZoomEventTypeXY(7, 45, 45);
    ASSERT_TRUE(
        waitUntil([&] { return phonesim::InputRecorder::eventShareFrames(recorder.bytes()).size() == 6; }));
    const auto frames = phonesim::InputRecorder::eventShareFrames(recorder.bytes());
    const int types[6] = {0, 5, 2, 6, 1, 7};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(frames[size_t(i)].object.value("PARAM").toObject().value("eventType").toInt(), types[i]);
    }
    EXPECT_EQ(finished, 1);
    const QByteArray all = recorder.bytes();
    // Paced over 5 ticks (from the first send, as above).
    EXPECT_GE(recorder.arrivalOf(all.size() - 1) - firstSent, 5 * 40ms / 2);
    channel->stop();
}

// Every send operation of both channels against the bytes the phone receives (golden texts).
TEST_F(InputChannelTest, UibcEverySendOperationOnTheWire) {
    auto channel = MTOperator::create<UIBCCommunicator>(QStringLiteral("127.0.0.1"), recorder.port());
    channel->start();
    ASSERT_TRUE(waitUntil([&] { return channel->state() == MTOperator::Started; }));
    const std::vector<std::pair<std::function<void()>, const char*>> cases{
        {[&] { channel->sendMouseDownInXY(1, 2); }, "0000000D000006010000010002"},
        {[&] { channel->sendMouseUpInXY(1, 2); }, "0000000D010006010000010002"},
        {[&] { channel->sendMouseMoveToXY(65535, 65536); }, "0000000D02000601 00FFFF0000"},
        {[&] { channel->sendMouseRightDownInXY(3, 4); }, "0000001200000B02000003000401 00030004"},
        {[&] { channel->sendMouseRightUpInXY(3, 4); }, "0000001201000B02000003000401 00030004"},
        {[&] { channel->sendMenuButtonDown(); }, "0000000C03000500FF190000"},
        {[&] { channel->sendMenuButtonUp(); }, "0000000C04000500FF190000"},
        {[&] { channel->sendHomeButtonDown(); }, "0000000C03000500FF1A0000"},
        {[&] { channel->sendHomeButtonUp(); }, "0000000C04000500FF1A0000"},
        {[&] { channel->sendBackButtonDown(); }, "0000000C03000500FF1B0000"},
        {[&] { channel->sendBackButtonUp(); }, "0000000C04000500FF1B0000"},
        {[&] { channel->sendRecentAppButtonDown(); }, "0000000C03000500FF1E0000"},
        {[&] { channel->sendRecentAppButtonUp(); }, "0000000C04000500FF1E0000"},
        {[&] { channel->sendAppSwitchButtonDown(); }, "0000000C03000500FF1F0000"},
        {[&] { channel->sendAppSwitchButtonUp(); }, "0000000C04000500FF1F0000"},
    };
    QByteArray expected;
    for (const auto& [send, bytes] : cases) {
        send();
        expected += hex(QByteArray(bytes).replace(' ', "").constData());
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.bytes().size() >= expected.size(); }));
    EXPECT_EQ(recorder.bytes().toHex(), expected.toHex());
    channel->stop();
}

TEST_F(InputChannelTest, EventShareEverySendOperationOnTheWire) {
    auto channel = MTOperator::create<EventShareCommunicator>(QStringLiteral("127.0.0.1"), recorder.port());
    channel->start();
    ASSERT_TRUE(waitUntil([&] { return channel->isConnected(); }));
    const std::vector<std::pair<std::function<void()>, const char*>> cases{
        {[&] { channel->sendMouseDownInXY(120, 340); },
         R"({"MSG":"TOUCH_EVENT","PARAM":{"eventType":0,"id0":0,"pointerCount":1,"x0":120,"y0":340},"TYPE":"NOTI"})"},
        {[&] { channel->sendMouseUpInXY(1, 2); },
         R"({"MSG":"TOUCH_EVENT","PARAM":{"eventType":1,"id0":0,"pointerCount":1,"x0":1,"y0":2},"TYPE":"NOTI"})"},
        {[&] { channel->sendMouseMoveInXY(-3, 4); },
         R"({"MSG":"TOUCH_EVENT","PARAM":{"eventType":2,"id0":0,"pointerCount":1,"x0":-3,"y0":4},"TYPE":"NOTI"})"},
        {[&] { channel->sendHomeButtonDown(); },
         R"({"MSG":"KEY_EVENT","PARAM":{"key":3,"motion":0},"TYPE":"NOTI"})"},
        {[&] { channel->sendHomeButtonUp(); },
         R"({"MSG":"KEY_EVENT","PARAM":{"key":3,"motion":1},"TYPE":"NOTI"})"},
        {[&] { channel->sendBackButtonDown(); },
         R"({"MSG":"KEY_EVENT","PARAM":{"key":4,"motion":0},"TYPE":"NOTI"})"},
        {[&] { channel->sendBackButtonUp(); },
         R"({"MSG":"KEY_EVENT","PARAM":{"key":4,"motion":1},"TYPE":"NOTI"})"},
        {[&] { channel->sendMenuButtonDown(); },
         R"({"MSG":"KEY_EVENT","PARAM":{"key":187,"motion":0},"TYPE":"NOTI"})"},
        {[&] { channel->sendMenuButtonUp(); },
         R"({"MSG":"KEY_EVENT","PARAM":{"key":187,"motion":1},"TYPE":"NOTI"})"},
        {[&] {
             channel->allowSendWheelMessage();
             channel->sendMouseWheelEventTypeXY(8, 5, 6);
         },
         R"({"MSG":"MOUSE_EVENT","PARAM":{"eventType":8,"x":5,"y":6},"TYPE":"NOTI"})"},
    };
    QByteArray expected;
    uint32_t seq = 1;
    for (const auto& [send, json] : cases) {
        send();
        expected += esFrame(seq++, json);
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.bytes().size() >= expected.size(); }));
    EXPECT_EQ(recorder.bytes(), expected);
    channel->stop();
}

}  // namespace
