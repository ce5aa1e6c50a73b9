// The phone's keyboard/mouse wire format: what it writes against bytes laid out by hand from the
// channel's layout, what it reads from such bytes, and its framing and reassembly at their edges.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

#include "phonesim/kms/PhoneKmsWire.h"

using namespace phonesim::kms;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

TEST(PhoneKmsWire, MessagesTheyWriteMatchTheLayoutByteForByte) {
    struct Case {
        const char* name;
        QByteArray built;
        QByteArray expected;
    };
    const Case cases[] = {
        {"heartbeat", heartBeat(), hex("0301000501")},
        {"confirm connected", confirmConnected(), hex("0304000501")},
        {"empty payload", packet(kDisplayResolutionRequest), hex("03350004")},
        {"display resolution portrait", displayResolution(false, 1080, 2340),
         hex("0333000d00000004380000"
             "0924")},
        {"display resolution landscape", displayResolution(true, 2340, 1080),
         hex("0333000d0100000924"
             "00000438")},
        {"data-common request start", segmentStart(kRequestStart, 1, 300),
         hex("0364001000000001000000000000012c")},
        {"data-common response start", segmentStart(kResponseStart, 7, 5),
         hex("0367001000000007"
             "0000000000000005")},
        {"clipboard start", clipboardStart(1200), hex("03200008000004b0")},
        {"key exchange carries its packet unchanged", keyExchange(hex("01aabb")), hex("035a000701aabb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built.toHex(), c.expected.toHex());
    }
}

TEST(PhoneKmsWire, PayloadOfTheLargestPacketIsWrittenAndOneMoreByteIsRefused) {
    const QByteArray largest = packet(kClipboardBuffer, QByteArray(kMaxPayloadSize, 'x'));
    ASSERT_EQ(largest.size(), 65535);
    EXPECT_EQ(largest.left(4).toHex(), "0321ffff");
    // Never cut to 16 bits: a length of 65536 would read back as 0.
    EXPECT_TRUE(packet(kClipboardBuffer, QByteArray(kMaxPayloadSize + 1, 'x')).isEmpty());
}

TEST(PhoneKmsWire, ComputerMessagesAreReadFromTheirGoldenBytes) {
    const auto move = parseWholePacket(hex("0314000e000000000064000000c8"));
    ASSERT_TRUE(move);
    const auto m = parseMouse(move->payload);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->code, 0);
    EXPECT_STREQ(mouseEventName(m->code), "move");
    EXPECT_EQ(m->x, 100);
    EXPECT_EQ(m->y, 200);

    const auto negative = parseMouse(hex("0002fffffffb00000001"));
    ASSERT_TRUE(negative);
    EXPECT_STREQ(mouseEventName(negative->code), "left-down");
    EXPECT_EQ(negative->x, -5);

    // The key code is the one little-endian field: 1E 00 00 00 is scan code 30.
    const auto key = parseWholePacket(hex("0315000b0000001e000000"));
    ASSERT_TRUE(key);
    const auto k = parseKey(key->payload);
    ASSERT_TRUE(k);
    EXPECT_FALSE(k->up);
    EXPECT_EQ(k->encoding, 0);
    EXPECT_EQ(k->keyCode, 30u);
    EXPECT_EQ(parseKey(hex("00010001020000"))->keyCode, 0x201u);

    // The version byte is not examined.
    const auto v2 =
        parseWholePacket(hex("0233000d00000004380000"
                             "0924"));
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->type, kDisplayResolution);
    EXPECT_EQ(parseDisplayResolution(v2->payload)->height, 2340);

    const auto start = parseSegmentStart(hex("00000001000000000000012c"));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->requestId, 1u);
    EXPECT_EQ(start->textLength, 300u);
}

TEST(PhoneKmsWire, PayloadsShortOfTheirFixedFieldsOrOutsideTheirListsAreRefused) {
    EXPECT_FALSE(parseMouse(QByteArray(9, '\0')));
    EXPECT_FALSE(parseKey(QByteArray(6, '\0')));
    EXPECT_FALSE(parseKey(hex("00050000000000")));  // action 5
    EXPECT_FALSE(parseKey(hex("00000300000000")));  // encoding 3
    EXPECT_FALSE(parseDisplayResolution(QByteArray(8, '\0')));
    EXPECT_FALSE(parseDisplayResolution(hex("020000000100000001")));  // orientation 2
    EXPECT_FALSE(parseWorkingDevice(hex("03")));
    EXPECT_FALSE(parseWorkingDevice({}));
    EXPECT_FALSE(parseClipboardStart(hex("000004")));
    EXPECT_FALSE(parseSegmentStart(QByteArray(11, '\0')));
    EXPECT_EQ(mouseEventName(5), nullptr);
    EXPECT_EQ(mouseEventName(6), nullptr);
}

TEST(PhoneKmsWire, WholePacketNeedsALengthFieldEqualToItsSize) {
    EXPECT_TRUE(parseWholePacket(hex("03350004")));
    EXPECT_FALSE(parseWholePacket(hex("033500")));    // shorter than a header
    EXPECT_FALSE(parseWholePacket(hex("03350003")));  // length below 4
    EXPECT_FALSE(parseWholePacket(hex("03350005"))) << "one byte short of its length";
    EXPECT_FALSE(parseWholePacket(hex("033500040000")));  // longer than its length
}

TEST(PhoneKmsWire, ReaderHandsOutPacketsWhateverPiecesTheStreamArrivesIn) {
    // An end message (length 4), a mouse move and a display resolution in one stream.
    const QByteArray stream =
        hex("03660004") + hex("0314000e000000000064000000c8") + displayResolution(false, 720, 1280);
    const std::vector<std::vector<int>> splits = {
        {},           // all at once
        {1},          // inside the first header
        {4},          // right after a header of length 4
        {6, 10, 18},  // inside a payload and a header
        {3, 4, 5, 17, 19},
    };
    for (const auto& points : splits) {
        SCOPED_TRACE(::testing::PrintToString(points));
        PacketReader reader;
        QList<quint8> types;
        QList<QByteArray> payloads;
        int from = 0;
        auto drain = [&] {
            Packet p;
            while (reader.next(p) == PacketReader::Result::Packet) {
                types << p.type;
                payloads << p.payload;
            }
        };
        for (int at : points) {
            reader.append(QByteArrayView(stream).sliced(from, at - from));
            from = at;
            drain();
        }
        reader.append(QByteArrayView(stream).sliced(from));
        drain();
        EXPECT_EQ(types, (QList<quint8>{kRequestEnd, kMouse, kDisplayResolution}));
        EXPECT_EQ(payloads, (QList<QByteArray>{{}, stream.mid(8, 10), stream.mid(22)}));
        EXPECT_EQ(reader.pending(), 0);
    }
}

TEST(PhoneKmsWire, ReaderWaitsForAnAnnouncedPayloadAndFailsForGoodOnALengthBelowFour) {
    PacketReader reader;
    Packet p;
    reader.append(hex("0333000d000000"));
    EXPECT_EQ(reader.next(p), PacketReader::Result::NeedMore);
    for (int length = 0; length < 4; ++length) {
        SCOPED_TRACE(length);
        PacketReader bad;
        bad.append(hex("030100") + QByteArray(1, char(length)));
        int field = -1;
        EXPECT_EQ(bad.next(p, &field), PacketReader::Result::BadLength);
        EXPECT_EQ(field, length);
        bad.append(heartBeat());
        EXPECT_EQ(bad.next(p), PacketReader::Result::BadLength) << "no resynchronising after it";
    }
}

TEST(PhoneKmsWire, ReaderHandsOutAWholePacketOfTheAskedTypeInPlaceAndLeavesTheRest) {
    const QByteArray data = packet(kFileStatus, QByteArray(1024, 'd'));
    const struct {
        const char* name;
        QByteArray stream;
        bool taken;
    } cases[] = {
        {"whole_data_packet", data, true},
        {"another_type", heartBeat(), false},
        {"data_not_yet_whole", data.left(600), false},
        {"header_not_yet_whole", data.left(3), false},
        {"length_below_four", hex("03290002"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PacketReader reader;
        reader.append(c.stream);
        QByteArrayView payload;
        EXPECT_EQ(reader.nextOfType(kFileStatus, payload), c.taken);
        if (c.taken) {
            EXPECT_EQ(payload, QByteArray(1024, 'd'));
            EXPECT_EQ(reader.pending(), 0);
        } else {
            EXPECT_EQ(reader.pending(), c.stream.size()) << "nothing was taken";
        }
    }
    // Left for `next`, which frames it as before.
    PacketReader reader;
    reader.append(data + heartBeat() + data);
    QByteArrayView payload;
    ASSERT_TRUE(reader.nextOfType(kFileStatus, payload));
    EXPECT_FALSE(reader.nextOfType(kFileStatus, payload));
    Packet p;
    ASSERT_EQ(reader.next(p), PacketReader::Result::Packet);
    EXPECT_EQ(p.type, kHeartBeat);
    ASSERT_TRUE(reader.nextOfType(kFileStatus, payload));
    EXPECT_EQ(payload.size(), 1024);
}

TEST(PhoneKmsWire, ReaderTakesAWholeReadAsItsBufferAndAPayloadOutlivesTheNextReadInACopy) {
    const QByteArray a = packet(kFileStatus, QByteArray(1024, 'a'));
    const QByteArray b = packet(kFileStatus, QByteArray(1024, 'b'));
    PacketReader reader;
    QByteArray read = a;
    read.detach();
    const char* where = read.constData();
    reader.append(std::move(read));
    EXPECT_EQ(reader.buffer().constData(), where) << "a read with nothing pending is not copied";
    QByteArrayView payload;
    ASSERT_TRUE(reader.nextOfType(kFileStatus, payload));
    const QByteArray kept = reader.buffer();  // as the phone's hash keeps it
    ASSERT_GE(payload.constData(), kept.constData());
    ASSERT_LE(payload.constData() + payload.size(), kept.constData() + kept.size());
    // The next reads: one split inside a packet, so that the second must join the pending bytes.
    reader.append(b.left(700));
    reader.append(b.mid(700));
    EXPECT_EQ(payload, QByteArray(1024, 'a'));
    ASSERT_TRUE(reader.nextOfType(kFileStatus, payload));
    EXPECT_EQ(payload, QByteArray(1024, 'b'));
    EXPECT_EQ(reader.pending(), 0);
}

// Bounded reads from a device, whatever the bound: never more than it per read, the part of a
// packet a read ends in carried into the next read's buffer, and the payloads handed out in place
// still readable, in their own buffer, after later reads.
TEST(PhoneKmsWire, ReaderReadsADeviceABoundAtATimeAndKeepsEarlierPayloadsIntact) {
    QByteArray stream;
    QList<QByteArray> payloads;
    for (int i = 0; i < 40; ++i) {
        payloads << QByteArray(1024, char('a' + i % 26));
        stream += packet(kFileStatus, payloads.back());
        if (i % 10 == 9) {
            stream += heartBeat();
        }
    }
    for (qsizetype most :
         {qsizetype(1), qsizetype(700), qsizetype(1028), qsizetype(5000), qsizetype(60 * 1024)}) {
        SCOPED_TRACE(most);
        QBuffer device(&stream);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        PacketReader reader;
        QList<QByteArray> kept;  // the buffers the payloads lie in, shared as the phone's hash does
        QList<QByteArrayView> got;
        int heartBeats = 0;
        qint64 n;
        while ((n = reader.readFrom(device, most)) > 0) {
            EXPECT_LE(n, most);
            for (;;) {
                QByteArrayView payload;
                if (reader.nextOfType(kFileStatus, payload)) {
                    if (kept.isEmpty() || kept.back().constData() != reader.buffer().constData()) {
                        kept << reader.buffer();
                    }
                    got << payload;
                    continue;
                }
                Packet p;
                if (reader.next(p) != PacketReader::Result::Packet) {
                    break;
                }
                heartBeats += p.type == kHeartBeat;
            }
        }
        EXPECT_EQ(reader.pending(), 0);
        EXPECT_EQ(heartBeats, 4);
        ASSERT_EQ(got.size(), payloads.size());
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], payloads[i]) << i;
        }
    }
}

TEST(PhoneKmsWire, TextsAreCutIntoSegmentsOfAtMost512Bytes) {
    struct Case {
        int bytes;
        QList<int> buffers;
    };
    const Case cases[] = {{0, {}}, {1, {1}}, {512, {512}}, {513, {512, 1}}, {1200, {512, 512, 176}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QByteArray text(c.bytes, 'j');
        for (quint8 startType : {quint8(kRequestStart), quint8(kResponseStart), quint8(kClipboardStart)}) {
            const QList<QByteArray> messages = segmentedText(startType, 9, text);
            ASSERT_EQ(messages.size(), c.buffers.size() + 2);
            EXPECT_EQ(quint8(messages.first()[1]), startType);
            EXPECT_EQ(messages.last().toHex(), packet(quint8(startType + 2)).toHex());
            for (int i = 0; i < c.buffers.size(); ++i) {
                EXPECT_EQ(quint8(messages[i + 1][1]), startType + 1);
                EXPECT_EQ(messages[i + 1].size(), c.buffers[i] + kHeaderSize);
            }
        }
    }
}

TEST(PhoneKmsWire, ReassemblyCompletesExactlyAndReportsOverAndUnderflow) {
    using O = SegmentAssembly::Outcome;
    struct Step {
        char op;  // 's' start with n, 'b' buffer of n bytes, 'e' end
        int n;
        O expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"exact in two pieces, a later end is nothing",
         {{'s', 10, O::None}, {'b', 4, O::None}, {'b', 6, O::Complete}, {'e', 0, O::None}}},
        {"one past the length",
         {{'s', 10, O::None}, {'b', 4, O::None}, {'b', 7, O::Overflow}, {'e', 0, O::None}}},
        {"closed short", {{'s', 10, O::None}, {'b', 4, O::None}, {'e', 0, O::Underflow}}},
        {"zero bytes then the end", {{'s', 0, O::None}, {'e', 0, O::Underflow}}},
        {"a second start while incomplete",
         {{'s', 10, O::None}, {'b', 3, O::None}, {'s', 2, O::Underflow}, {'b', 2, O::Complete}}},
        {"pieces without a start", {{'b', 3, O::None}, {'e', 0, O::None}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentAssembly a;
        for (const Step& s : c.steps) {
            const O got = s.op == 's'   ? a.start(quint64(s.n))
                          : s.op == 'b' ? a.append(QByteArray(s.n, 'q'))
                                        : a.end();
            EXPECT_EQ(int(got), int(s.expected)) << s.op << s.n;
        }
    }
}

}  // namespace
