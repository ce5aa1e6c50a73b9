// The binary KMS messages as golden bytes (every type, big-endian header, the little-endian key
// code), the bounded parser's refusals, the framer under fragmented input and the write-tag
// tracker under partial writes.
#include <gtest/gtest.h>

#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <functional>

#include "kms/KMSMessages.h"
#include "kms/KMSPacketFramer.h"
#include "kms/KMSWriteTagTracker.h"

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

struct GoldenCase {
    const char* name;
    std::function<std::shared_ptr<KMSMessage>()> build;
    const char* bytes;
};

std::shared_ptr<KMSMessage> mouse(const QString& type, int x, int y) {
    auto m = std::make_shared<KMSMouseMessage>();
    m->eventType = type;
    m->xPos = x;
    m->yPos = y;
    return m;
}

template <class T>
std::shared_ptr<KMSMessage> plain() {
    return std::make_shared<T>();
}

const GoldenCase kGolden[] = {
    {"heartbeat", plain<KMSHeartBeatMessage>, "03 01 00 05 01"},
    {"change_working_device_phone",
     [] {
         auto m = std::make_shared<KMSChangeWorkingDeviceMessage>();
         m->workingDevice = KMSWorkingDevicePhone;
         return m;
     },
     "03 03 00 05 01"},
    {"confirm_connected", plain<KMSConfirmConnectedMessage>, "03 04 00 05 01"},
    {"heartbeat_response", plain<KMSHeartBeatResponseMessage>, "03 05 00 05 01"},
    {"mouse_move", [] { return mouse(KMSMouseEventTypeMove, 100, 200); },
     "03 14 00 0E 00 00 00 00 00 64 00 00 00 C8"},
    {"mouse_negative_x", [] { return mouse(KMSMouseEventTypeLeftDown, -5, 1); },
     "03 14 00 0E 00 02 FF FF FF FB 00 00 00 01"},
    {"mouse_scroll_right", [] { return mouse(KMSMouseEventTypeScrollRight, 0, 0); },
     "03 14 00 0E 00 0C 00 00 00 00 00 00 00 00"},
    {"key_down_30_little_endian",
     [] {
         auto m = std::make_shared<KMSKeyboardMessage>();
         m->keyCode = 30;
         return m;
     },
     "03 15 00 0B 00 00 00 1E 00 00 00"},
    {"key_up_0x01020304",
     [] {
         auto m = std::make_shared<KMSKeyboardMessage>();
         m->actionType = KMSKeyboardActionTypeUp;
         m->keyCode = 0x01020304;
         return m;
     },
     "03 15 00 0B 00 01 00 04 03 02 01"},
    {"data_common_request_raw",
     [] {
         auto m = std::make_shared<KMSDataCommonRequest>();
         m->requestId = 7;
         m->data = "ab";
         return m;
     },
     "03 1E 00 0A 00 00 00 07 61 62"},
    {"data_common_response_raw",
     [] {
         auto m = std::make_shared<KMSDataCommonResponse>();
         m->requestId = 1;
         return m;
     },
     "03 1F 00 08 00 00 00 01"},
    {"clipboard_start_1200",
     [] {
         auto m = std::make_shared<KMSClipboardStartMessage>();
         m->clipboardDataLength = 1200;
         return m;
     },
     "03 20 00 08 00 00 04 B0"},
    {"clipboard_buffer",
     [] {
         auto m = std::make_shared<KMSClipboardBufferMessage>();
         m->segment = "hi";
         return m;
     },
     "03 21 00 06 68 69"},
    {"clipboard_end", plain<KMSClipboardEndMessage>, "03 22 00 04"},
    {"file_start_5_bytes_slash_a",
     [] {
         auto m = std::make_shared<KMSFileTransmissionStartMessage>();
         m->fileLength = 5;
         m->fileName = "/a";
         return m;
     },
     "03 28 00 16 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 00 2F 61"},
    {"file_status",
     [] {
         auto m = std::make_shared<KMSFileTransmissionStatusMessage>();
         m->segment = hex("00 FF");
         return m;
     },
     "03 29 00 06 00 FF"},
    {"file_end",
     [] {
         auto m = std::make_shared<KMSFileTransmissionEndMessage>();
         m->fileName = "/a";
         return m;
     },
     "03 2A 00 06 2F 61"},
    {"file_failed", plain<KMSFileTransmissionFailedMessage>, "03 2B 00 04"},
    {"file_send_canceled", plain<KMSFileTransmissionSendCanceledMessage>, "03 2C 00 04"},
    {"file_receive_canceled", plain<KMSFileTransmissionReceiveCanceledMessage>, "03 2D 00 04"},
    {"file_receiver_ready", plain<KMSFileTransmissionReceiverReady>, "03 2E 00 04"},
    {"file_is_receiver_ready", plain<KMSFileTransmissionIsReceiverReadyMessage>, "03 2F 00 04"},
    {"display_resolution_landscape",
     [] {
         auto m = std::make_shared<KMSDisplayResolutionMessage>();
         m->orientation = KMSDisplayOrientationHorizontal;
         m->width = 2280;
         m->height = 1080;
         return m;
     },
     "03 33 00 0D 01 00 00 08 E8 00 00 04 38"},
    {"device_name",
     [] {
         auto m = std::make_shared<KMSDeviceNameMessage>();
         m->deviceName = "P";
         return m;
     },
     "03 34 00 05 50"},
    {"display_resolution_request", plain<KMSDisplayResolutionRequestMessage>, "03 35 00 04"},
    {"device_name_request", plain<KMSDeviceNameRequestMessage>, "03 36 00 04"},
    {"key_exchange",
     [] {
         auto m = std::make_shared<KMSSecurityKeyExchangeMessage>();
         m->segment = hex("00 AA");
         return m;
     },
     "03 5A 00 06 00 AA"},
    {"encrypted",
     [] {
         auto m = std::make_shared<KMSEncryptedMessage>();
         m->segment = hex("01 02 03");
         return m;
     },
     "03 5B 00 07 01 02 03"},
    {"data_common_request_start_1_300",
     [] {
         auto m = std::make_shared<KMSDataCommonRequestStartMessage>();
         m->requestId = 1;
         m->dataLength = 300;
         return m;
     },
     "03 64 00 10 00 00 00 01 00 00 00 00 00 00 01 2C"},
    {"data_common_request_buffer",
     [] {
         auto m = std::make_shared<KMSDataCommonRequestBufferMessage>();
         m->segment = "{";
         return m;
     },
     "03 65 00 05 7B"},
    {"data_common_request_end", plain<KMSDataCommonRequestEndMessage>, "03 66 00 04"},
    {"data_common_response_start",
     [] {
         auto m = std::make_shared<KMSDataCommonResponseStartMessage>();
         m->requestId = 0x01020304;
         m->dataLength = 0x0102030405ull;
         return m;
     },
     "03 67 00 10 01 02 03 04 00 00 00 01 02 03 04 05"},
    {"data_common_response_buffer",
     [] {
         auto m = std::make_shared<KMSDataCommonResponseBufferMessage>();
         m->segment = "}";
         return m;
     },
     "03 68 00 05 7D"},
    {"data_common_response_end", plain<KMSDataCommonResponseEndMessage>, "03 69 00 04"},
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

class KMSGoldenTest : public testing::TestWithParam<GoldenCase> {};

}  // namespace

TEST_P(KMSGoldenTest, SerialisesToTheGoldenBytesAndParsesBackToTheSameBytes) {
    const GoldenCase& c = GetParam();
    auto built = c.build();
    const QByteArray expected = hex(c.bytes);
    EXPECT_EQ(built->data().toHex(' '), expected.toHex(' '));
    EXPECT_EQ(built->length(), expected.size());

    auto parsed = KMSMessage::kmsMessageWithData(expected);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->messageType(), built->messageType());
    EXPECT_EQ(parsed->length(), expected.size());
    EXPECT_EQ(parsed->originalData(), expected);
    // The parsed message writes the same packet again (0x1F is not registered: it parses as the
    // plain base, which has no payload of its own).
    if (built->messageType() != KMSTypeDataCommonResponse) {
        EXPECT_EQ(parsed->className(), built->className());
        EXPECT_EQ(parsed->data().toHex(' '), expected.toHex(' '));
    } else {
        EXPECT_EQ(parsed->className(), "KMSMessage");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, KMSGoldenTest, testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KMSMessageParse, ReadsFieldsOfFixedLayouts) {
    auto res = std::dynamic_pointer_cast<KMSDisplayResolutionMessage>(
        KMSMessage::kmsMessageWithData(hex("02 33 00 0D 00 00 00 04 38 00 00 08 E8")));
    ASSERT_NE(res, nullptr);  // version 2 parses as version 3 would
    EXPECT_EQ(res->protocolVersion(), 2);
    EXPECT_EQ(res->orientation, KMSDisplayOrientationVertical);
    EXPECT_EQ(res->width, 1080);
    EXPECT_EQ(res->height, 2280);

    auto key = std::dynamic_pointer_cast<KMSKeyboardMessage>(
        KMSMessage::kmsMessageWithData(hex("03 15 00 0B 00 01 02 04 03 02 01")));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->actionType, KMSKeyboardActionTypeUp);
    EXPECT_EQ(key->encodeType, KMSKeyboardEncodeTypeASCII);
    EXPECT_EQ(key->keyCode, 0x01020304u);

    auto mouseMessage = std::dynamic_pointer_cast<KMSMouseMessage>(
        KMSMessage::kmsMessageWithData(hex("03 14 00 0E 00 05 FF FF FF FB 00 00 00 01")));
    ASSERT_NE(mouseMessage, nullptr);
    EXPECT_TRUE(mouseMessage->eventType.isEmpty());  // code 5 is not in the table
    EXPECT_EQ(mouseMessage->xPos, -5);

    auto start = std::dynamic_pointer_cast<KMSFileTransmissionStartMessage>(
        KMSMessage::kmsMessageWithData(hex("03 28 00 14 00 00 00 00 00 00 00 09 FF FF FF FF FF FF FF FF")));
    ASSERT_NE(start, nullptr);  // bytes 8-15 skipped; exactly 16 bytes: an empty name
    EXPECT_EQ(start->fileLength, 9u);
    EXPECT_TRUE(start->fileName.isEmpty());

    auto unknown = KMSMessage::kmsMessageWithData(hex("03 99 00 06 01 02"));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->className(), "KMSMessage");
    EXPECT_EQ(unknown->messageType(), 0x99);

    // Extra bytes after the fixed fields are ignored.
    EXPECT_NE(KMSMessage::kmsMessageWithData(hex("03 04 00 07 01 02 03")), nullptr);
}

TEST(KMSMessageParse, RefusesBadLengthsAndShortFixedPayloadsWithoutReadingPastTheBuffer) {
    struct Refused {
        const char* why;
        QByteArray packet;
    };
    const Refused cases[] = {
        {"shorter than a header", hex("03 01 00")},
        {"length field below 4", hex("03 01 00 03")},
        {"length field 0", hex("03 01 00 00 01")},
        {"length above what arrived", hex("03 01 00 06 01")},
        {"length below what arrived", hex("03 01 00 04 01")},
        {"mouse of 2 payload bytes", hex("03 14 00 06 00 00")},
        {"keyboard of 6 payload bytes", hex("03 15 00 0A 00 00 00 1E 00 00")},
        {"keyboard action 5", hex("03 15 00 0B 00 05 00 1E 00 00 00")},
        {"keyboard encoding 3", hex("03 15 00 0B 00 00 03 1E 00 00 00")},
        {"resolution of 8 payload bytes", hex("03 33 00 0C 00 00 00 04 38 00 00 08")},
        {"orientation 2", hex("03 33 00 0D 02 00 00 04 38 00 00 08 E8")},
        {"working device 3", hex("03 03 00 05 03")},
        {"working device empty", hex("03 03 00 04")},
        {"clipboard start of 3 bytes", hex("03 20 00 07 00 00 01")},
        {"data-common start of 11 bytes", hex("03 64 00 0F 00 00 00 01 00 00 00 00 00 00 01")},
        {"file start of 15 bytes", hex("03 28 00 13 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00")},
        {"raw data-common request of 3 bytes", hex("03 1E 00 07 00 00 01")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KMSMessage::kmsMessageWithData(c.packet), nullptr) << c.why;
    }
}

TEST(KMSMessageSerialise, RefusesAMessageLongerThan65535BytesInsteadOfTruncatingItsLength) {
    KMSFileTransmissionStatusMessage largest;
    largest.segment = QByteArray(KMSMessage::kMaxPayloadLength, 'x');
    const QByteArray packet = largest.data();
    ASSERT_EQ(packet.size(), 65535);
    EXPECT_EQ(packet.left(4).toHex(' '), "03 29 ff ff");

    KMSFileTransmissionStatusMessage tooLong;
    tooLong.segment = QByteArray(KMSMessage::kMaxPayloadLength + 1, 'x');
    EXPECT_TRUE(tooLong.data().isEmpty());
    EXPECT_EQ(tooLong.length(), 0);
}

TEST(KMSMessageLog, DescriptionsHoldTypeAndLengthButNoPayload) {
    KMSKeyboardMessage key;
    key.keyCode = 0x4242;
    key.data();
    EXPECT_EQ(key.description(), "<KMSKeyboardMessage> type 0x15 length 11");
    KMSClipboardBufferMessage clip;
    clip.segment = "secret text";
    clip.data();
    EXPECT_FALSE(clip.description().contains("secret"));
    EXPECT_FALSE(clip.shouldLogMessage());
    for (quint8 quiet :
         {KMSTypeEncrypted, KMSTypeHeartBeat, KMSTypeHeartBeatResponse, KMSTypeDataCommonRequestStart,
          KMSTypeDataCommonRequestBuffer, KMSTypeDataCommonRequestEnd, KMSTypeDataCommonResponseStart,
          KMSTypeDataCommonResponseBuffer, KMSTypeDataCommonResponseEnd, KMSTypeFileStatus}) {
        QByteArray packet = hex("03 00 00 04");
        packet[1] = char(quiet);
        if (quiet == KMSTypeDataCommonRequestStart || quiet == KMSTypeDataCommonResponseStart) {
            packet = hex("03 64 00 10 00 00 00 01 00 00 00 00 00 00 00 01");
            packet[1] = char(quiet);
        }
        auto m = KMSMessage::kmsMessageWithData(packet);
        ASSERT_NE(m, nullptr) << int(quiet);
        EXPECT_FALSE(m->shouldLogMessage()) << int(quiet);
    }
    EXPECT_TRUE(KMSClipboardStartMessage().shouldLogMessage());
    EXPECT_TRUE(KMSClipboardEndMessage().shouldLogMessage());
}

// ---- framer ----

namespace {

// Feeds `stream` to a framer in pieces cut at `splits`, honouring bytesWanted like a socket read.
QList<QByteArray> frame(const QByteArray& stream, const QList<int>& splits, bool* bad = nullptr) {
    KMSPacketFramer framer;
    QList<QByteArray> packets;
    QList<QByteArray> chunks;
    int at = 0;
    for (int s : splits) {
        chunks.append(stream.mid(at, s - at));
        at = s;
    }
    chunks.append(stream.mid(at));
    for (QByteArray chunk : chunks) {
        while (!chunk.isEmpty()) {
            const int take = framer.bytesWanted();
            if (take == 0) {
                if (bad) {
                    *bad = true;
                }
                return packets;
            }
            const auto status = framer.append(chunk.left(take));
            chunk = chunk.mid(take);
            if (status == KMSPacketFramer::Status::Packet) {
                packets.append(framer.takePacket());
            } else if (status == KMSPacketFramer::Status::BadLength) {
                if (bad) {
                    *bad = true;
                }
                return packets;
            }
        }
    }
    return packets;
}

// A socket-like device: the stream's bytes become readable up to each split in turn.
class Arrivals : public QIODevice {
public:
    explicit Arrivals(QByteArray stream) : stream_(std::move(stream)) { open(ReadOnly | Unbuffered); }
    void arriveUpTo(qsizetype end) { arrived_ = std::min(end, stream_.size()); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return arrived_ - read_; }

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = std::min<qint64>(max, arrived_ - read_);
        std::memcpy(data, stream_.constData() + read_, size_t(n));
        read_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray stream_;
    qsizetype arrived_ = 0;
    qsizetype read_ = 0;
};

// The same through the buffered intake, filling while bytes are available and cutting what is
// whole after each fill, as the file connection does.
QList<QByteArray> frameFromDevice(const QByteArray& stream, const QList<int>& splits, bool* bad = nullptr) {
    KMSPacketFramer framer;
    Arrivals device(stream);
    QList<QByteArray> packets;
    QList<int> ends = splits;
    ends.append(int(stream.size()));
    for (int end : ends) {
        device.arriveUpTo(end);
        while (device.bytesAvailable() > 0) {
            framer.fill(device);
            QByteArrayView packet;
            KMSPacketFramer::Status status;
            while ((status = framer.next(&packet)) == KMSPacketFramer::Status::Packet) {
                packets.append(packet.toByteArray());
            }
            if (status == KMSPacketFramer::Status::BadLength) {
                if (bad) {
                    *bad = true;
                }
                return packets;
            }
        }
    }
    return packets;
}

}  // namespace

TEST(KMSPacketFramer, DeliversEachPacketOnceWhateverTheSplitPoints) {
    const QByteArray a = hex("03 22 00 04");  // a 4-byte packet is whole at its header
    const QByteArray b = hex("03 14 00 0E 00 00 00 00 00 64 00 00 00 C8");
    const QByteArray c = hex("03 01 00 05 01");
    const QByteArray stream = a + b + c;
    const QList<QList<int>> splitTable = {
        {}, {1}, {3}, {4}, {5}, {4, 8}, {2, 6, 17, 19}, {1, 2, 3, 4, 5, 6, 7}};
    for (const auto& splits : splitTable) {
        SCOPED_TRACE(::testing::PrintToString(splits));
        for (const auto& packets : {frame(stream, splits), frameFromDevice(stream, splits)}) {
            ASSERT_EQ(packets.size(), 3);
            EXPECT_EQ(packets[0], a);
            EXPECT_EQ(packets[1], b);
            EXPECT_EQ(packets[2], c);
        }
    }
}

// The buffered intake takes many packets in one read and keeps the part of one that is not whole
// yet for the next read, whatever the sizes: packets of the largest length, which the part left
// over pushes past the end of the intake's room, come whole and in order too.
TEST(KMSPacketFramer, CutsEveryWholePacketOfARead) {
    const auto packetOf = [](int length, char fill) {
        QByteArray p(length, fill);
        p[0] = 0x03;
        p[1] = 0x29;
        p[2] = char(length >> 8);
        p[3] = char(length);
        return p;
    };
    QList<QByteArray> small;
    for (int i = 0; i < 300; ++i) {
        small.append(packetOf(KMSMessage::kHeaderLength + 1024, char(i)));
    }
    QList<QByteArray> largest;
    for (int i = 0; i < 9; ++i) {
        largest.append(packetOf(KMSMessage::kMaxPacketLength, char(i)));
    }
    struct Case {
        const char* what;
        QList<QByteArray> packets;
        QList<int> splits;
        int readsAtMost;  // fills needed when every byte has arrived before the first read
    };
    const QList<Case> cases = {
        {"two packets in one read", {small[0], small[1]}, {}, 1},
        {"a packet over many reads", {small[0]}, {1, 3, 4, 5, 700, 1027}, 1},
        {"300 small packets, the intake's room at a time", small, {}, 2},
        {"300 small packets split inside headers", small, {1030, 2058, 5000, 200001}, 2},
        {"largest packets across the end of the room", largest, {65536, 200000}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray stream;
        for (const auto& p : c.packets) {
            stream += p;
        }
        EXPECT_EQ(frameFromDevice(stream, c.splits), c.packets);

        KMSPacketFramer framer;
        Arrivals device(stream);
        device.arriveUpTo(stream.size());
        QList<QByteArray> packets;
        int reads = 0;
        while (device.bytesAvailable() > 0) {
            ASSERT_GT(framer.fill(device), 0);
            ++reads;
            QByteArrayView packet;
            while (framer.next(&packet) == KMSPacketFramer::Status::Packet) {
                packets.append(packet.toByteArray());
            }
        }
        EXPECT_LE(reads, c.readsAtMost);
        EXPECT_EQ(packets, c.packets);
        EXPECT_EQ(framer.bufferedBytes(), 0);
    }
}

// Large data payloads read straight into an array of the reader's while the rest goes through the
// intake, as the file connection reads a download: wherever the reads end (inside a header, just
// after one, inside or at the end of a payload, inside the header read behind a payload), every
// other packet comes whole and in order, and the payloads land whole in the array, in order,
// between them. A run of data messages after the first one begun straight costs no copy out of
// the intake.
TEST(KMSPacketFramer, PayloadsReadStraightLandWholeWhereverTheReadsEnd) {
    const auto packetOf = [](quint8 type, int length, char fill) {
        QByteArray p(length, fill);
        p[0] = 0x03;
        p[1] = char(type);
        p[2] = char(length >> 8);
        p[3] = char(length);
        return p;
    };
    constexpr quint8 kData = 0x29;
    const QList<QByteArray> packets = {
        packetOf(0x22, 6, 'a'),     packetOf(kData, 3000, 'b'), packetOf(kData, 3000, 'c'),
        packetOf(0x01, 5, 'd'),     packetOf(kData, 3000, 'e'), packetOf(kData, 12, 'f'),
        packetOf(kData, 3000, 'g'), packetOf(0x22, 4, 'h'),
    };
    QByteArray stream;
    // What the reader must see: the other packets as they are, and between them the data's
    // payloads joined.
    QList<QByteArray> expected{QByteArray()};
    for (const auto& p : packets) {
        stream += p;
        if (quint8(p[1]) == kData) {
            expected.back() += p.mid(KMSMessage::kHeaderLength);
        } else {
            expected << p << QByteArray();
        }
    }
    // Reads through the framer as the file connection does, going straight for data packets
    // longer than 100 bytes; `straight` counts the payload bytes that went straight.
    const auto read = [&](const QList<int>& splits, qsizetype* straight) {
        KMSPacketFramer framer;
        Arrivals device(stream);
        QList<QByteArray> got{QByteArray()};
        QByteArray data;
        data.reserve(64 * 1024);
        QList<int> ends = splits;
        ends.append(int(stream.size()));
        for (int end : ends) {
            device.arriveUpTo(end);
            for (;;) {
                const qsizetype before = data.size();
                const qint64 n =
                    framer.payloadLeft() > 0 ? framer.readPayload(device, data) : framer.fill(device);
                *straight += data.size() - before;  // only a straight read adds here
                QByteArrayView packet;
                while (framer.next(&packet) == KMSPacketFramer::Status::Packet) {
                    if (quint8(packet[1]) == kData) {
                        data += packet.sliced(KMSMessage::kHeaderLength);
                    } else {
                        got.back() += data;
                        data.clear();
                        got << packet.toByteArray() << QByteArray();
                    }
                }
                KMSPacketFramer::Pending pending;
                if (framer.pending(&pending) && pending.type == kData && pending.length > 100) {
                    framer.beginPayload(data);
                }
                if (n <= 0) {
                    break;
                }
            }
        }
        got.back() += data;
        EXPECT_EQ(framer.payloadLeft(), 0);
        EXPECT_EQ(framer.bufferedBytes(), 0);
        return got;
    };
    for (int split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        qsizetype straight = 0;
        ASSERT_EQ(read({split}, &straight), expected);
    }
    // Every read a byte or a few: the payloads still land whole, and nearly all of them straight.
    for (int step : {1, 3, 4, 5, 7}) {
        SCOPED_TRACE(step);
        QList<int> splits;
        for (int at = step; at < stream.size(); at += step) {
            splits << at;
        }
        qsizetype straight = 0;
        ASSERT_EQ(read(splits, &straight), expected);
        EXPECT_GE(straight, 4 * 3000 - 4 * (KMSMessage::kHeaderLength + step));
    }
}

TEST(KMSPacketFramer, StopsAtAHeaderLengthBelowFour) {
    const QByteArray stream = hex("03 01 00 05 01 03 01 00 02 AA BB");
    bool bad = false;
    const auto packets = frame(stream, {}, &bad);
    EXPECT_TRUE(bad);
    ASSERT_EQ(packets.size(), 1);
    bool badFromDevice = false;
    EXPECT_EQ(frameFromDevice(stream, {7}, &badFromDevice), packets);
    EXPECT_TRUE(badFromDevice);
}

// ---- write tags ----

TEST(KMSWriteTagTracker, FiresEachTagOnceItsLastByteIsWrittenUnderPartialWrites) {
    KMSWriteTagTracker tracker;
    tracker.track(5, 10);   // bytes 0..5
    tracker.track(4, 0);    // 5..9
    tracker.track(14, 14);  // 9..23
    EXPECT_TRUE(tracker.bytesWritten(3).isEmpty());
    EXPECT_EQ(tracker.bytesWritten(2), QList<qint64>({10}));
    EXPECT_TRUE(tracker.bytesWritten(3).isEmpty());
    EXPECT_EQ(tracker.bytesWritten(15), QList<qint64>({0, 14}));  // one count passes two ends
    EXPECT_EQ(tracker.pendingCount(), 0u);
    tracker.track(1, 12);
    EXPECT_EQ(tracker.bytesWritten(1), QList<qint64>({12}));
    tracker.reset();
    tracker.track(2, 13);
    EXPECT_TRUE(tracker.bytesWritten(1).isEmpty());
    EXPECT_EQ(tracker.bytesWritten(1), QList<qint64>({13}));
}
