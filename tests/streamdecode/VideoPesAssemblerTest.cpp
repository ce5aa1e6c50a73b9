// The Wi-Fi Display picture assembler: a picture is handed on as soon as it is whole (at the
// datagram with the RTP marker bit, or at the last byte a PES length announces), the next
// packet start being only the fallback; damaged and oversize pictures are dropped, and lengths
// in the packets never read past them.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "StreamFixtures.h"
#include "phonesim/wfd/WfdMediaEncoder.h"
#include "stream/decode/VideoPesAssembler.h"

namespace {

using Cut = VideoPesAssembler::Cut;
constexpr int kVideoPid = 0x100;
constexpr int kPmtPid = 0x1000;
constexpr int kTs = VideoPesAssembler::kPacketSize;

// Transport-stream packets written by hand, so that each length can be chosen.
class TsWriter {
public:
    // A packet of `pid` whose payload is `payload` (at most 184 bytes), stuffed with an
    // adaptation field when shorter.
    QByteArray packet(int pid, bool unitStart, const QByteArray& payload) {
        QByteArray p(kTs, char(0xFF));
        p[0] = char(0x47);
        p[1] = char((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
        p[2] = char(pid & 0xFF);
        const int room = kTs - 4;
        const int stuffing = room - int(payload.size());
        int& counter = counters_[pid];
        p[3] = char((stuffing > 0 ? 0x30 : 0x10) | (counter & 0x0F));
        counter = (counter + 1) & 0x0F;
        int at = 4;
        if (stuffing > 0) {
            p[4] = char(stuffing - 1);
            if (stuffing > 1) {
                p[5] = 0;  // no adaptation flags; the rest stays 0xFF
            }
            at += stuffing;
        }
        p.replace(at, payload.size(), payload);
        return p;
    }

    QByteArray pat() {
        const QByteArray section = QByteArray::fromHex("00b00d0001c100000001f000") + QByteArray(4, 0);
        QByteArray s = section;
        s[10] = char(0xE0 | (kPmtPid >> 8));
        s[11] = char(kPmtPid & 0xFF);
        return packet(0, true, QByteArray(1, 0) + s);
    }

    // An AAC stream first, then the H.264 stream, as the phone lists them.
    QByteArray pmt() {
        QByteArray s = QByteArray::fromHex("02b0000001c10000e100f000");
        s += QByteArray::fromHex("0fe101f000");
        s += QByteArray::fromHex("1be100f000");
        s += QByteArray(4, 0);
        const int sectionLength = int(s.size()) - 3;
        s[1] = char(0xB0 | (sectionLength >> 8));
        s[2] = char(sectionLength & 0xFF);
        return packet(kPmtPid, true, QByteArray(1, 0) + s);
    }

    // One picture as a PES packet cut into TS packets; `withLength` writes its PES length.
    std::vector<QByteArray> pes(const QByteArray& picture, bool withLength) {
        // Start code, stream id, PES length, flags (PTS only), 5 bytes of header data: the PTS.
        QByteArray header = QByteArray::fromHex(
            "000001e00000808005"
            "2100010001");
        if (withLength) {
            const int length = int(header.size()) - 6 + int(picture.size());
            header[4] = char(length >> 8);
            header[5] = char(length & 0xFF);
        }
        const QByteArray whole = header + picture;
        std::vector<QByteArray> out;
        for (qsizetype at = 0; at < whole.size(); at += kTs - 4) {
            out.push_back(packet(kVideoPid, at == 0, whole.mid(at, kTs - 4)));
        }
        return out;
    }

private:
    std::map<int, int> counters_;
};

QByteArray pictureBytes(int index, int size) {
    QByteArray b(size, char('a' + index % 26));
    b.replace(0, 4, QByteArray::fromHex("00000001"));
    return b;
}

struct Handed {
    std::vector<QByteArray> pictures;
    std::vector<Cut> cuts;
    VideoPesAssembler::PictureHandler handler() {
        return [this](QByteArray p, Cut c) {
            pictures.push_back(std::move(p));
            cuts.push_back(c);
        };
    }
};

struct CutCase {
    const char* name;
    bool marker;
    bool pesLength;
    Cut expected;
};

class AssemblerCuts : public testing::TestWithParam<CutCase> {};

// Each picture is handed on by the datagram that carries its last byte, before the next
// picture's first packet is seen, whatever the size of the picture against the packets.
TEST_P(AssemblerCuts, PictureIsHandedOnAtItsLastDatagram) {
    const CutCase& c = GetParam();
    TsWriter ts;
    Handed handed;
    VideoPesAssembler assembler(handed.handler());
    const QByteArray tables = ts.pat() + ts.pmt();
    assembler.feedDatagram(reinterpret_cast<const uint8_t*>(tables.constData()), size_t(tables.size()),
                           false);
    EXPECT_EQ(assembler.videoPid(), kVideoPid);
    // Sizes that end exactly at a packet, one byte past, and across several datagrams.
    const std::vector<int> sizes{100, 184 - 19, 184 - 18, 1000, 1316 * 3 + 1};
    for (size_t k = 0; k < sizes.size(); ++k) {
        const QByteArray picture = pictureBytes(int(k), sizes[k]);
        const auto packets = ts.pes(picture, c.pesLength);
        // Datagrams of up to 7 packets; only the last one may carry the marker.
        for (size_t at = 0; at < packets.size(); at += 7) {
            QByteArray datagram;
            for (size_t i = at; i < std::min(packets.size(), at + 7); ++i) {
                datagram += packets[i];
            }
            const bool last = at + 7 >= packets.size();
            assembler.feedDatagram(reinterpret_cast<const uint8_t*>(datagram.constData()),
                                   size_t(datagram.size()), last && c.marker);
            if (!last && c.expected != Cut::NextStart) {
                EXPECT_EQ(handed.pictures.size(), k) << "picture " << k << " handed on early";
            }
        }
        if (c.expected == Cut::NextStart) {
            ASSERT_EQ(handed.pictures.size(), k) << "picture " << k;
            continue;
        }
        ASSERT_EQ(handed.pictures.size(), k + 1) << "picture " << k;
        EXPECT_EQ(handed.pictures[k], picture) << "picture " << k;
        EXPECT_EQ(handed.cuts[k], c.expected);
    }
    if (c.expected == Cut::NextStart) {
        // The last one waits for a start that never comes; the others came out whole.
        ASSERT_EQ(handed.pictures.size(), sizes.size() - 1);
        for (size_t k = 0; k + 1 < sizes.size(); ++k) {
            EXPECT_EQ(handed.pictures[k], pictureBytes(int(k), sizes[k]));
            EXPECT_EQ(handed.cuts[k], Cut::NextStart);
        }
    }
    EXPECT_EQ(assembler.droppedPictures(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cuts, AssemblerCuts,
                         testing::Values(CutCase{"Marker", true, false, Cut::Marker},
                                         CutCase{"PesLength", false, true, Cut::PesLength},
                                         CutCase{"LengthBeforeMarker", true, true, Cut::PesLength},
                                         CutCase{"NextStartOnly", false, false, Cut::NextStart}),
                         [](const auto& info) { return std::string(info.param.name); });

// The phone's own multiplex (FFmpeg's muxer, PES length 0 for video) cut into datagrams that
// end where the pictures end, the last of each marked: every access unit comes out as encoded.
TEST(VideoPesAssembler, RealMultiplexWithMarkersGivesEveryAccessUnit) {
    fixtures::Clip clip{320, 240, 12, 1, 60, 5, true};
    const auto units = fixtures::encodeH264(clip);
    std::vector<int64_t> ends;
    const QByteArray ts = fixtures::muxTransportStream(clip, units, &ends, true);
    Handed handed;
    VideoPesAssembler assembler(handed.handler());
    qsizetype at = 0;
    size_t next = 0;
    while (at < ts.size()) {
        qsizetype end = std::min<qsizetype>(ts.size(), at + 7 * kTs);
        bool marker = false;
        if (next < ends.size()) {
            const qsizetype pictureEnd = (ends[next] + kTs - 1) / kTs * kTs;
            if (pictureEnd <= end) {
                end = pictureEnd;
                marker = true;
            }
        }
        assembler.feedDatagram(reinterpret_cast<const uint8_t*>(ts.constData() + at), size_t(end - at),
                               marker);
        if (marker) {
            ASSERT_EQ(handed.pictures.size(), next + 1) << "picture " << next;
            ++next;
        }
        at = end;
    }
    ASSERT_EQ(handed.pictures.size(), units.size());
    for (size_t k = 0; k < units.size(); ++k) {
        EXPECT_TRUE(handed.pictures[k].endsWith(units[k].right(64))) << "picture " << k;
    }
    EXPECT_EQ(assembler.droppedPictures(), 0u);
}

// The simulated phone marks the last datagram of every picture, as a source does: each picture
// comes out of the assembler the moment it is encoded, sound between them or not.
TEST(VideoPesAssembler, PhoneSimulatorMarksEveryPictureEnd) {
    for (const bool audio : {false, true}) {
        SCOPED_TRACE(audio ? "with sound" : "pictures only");
        Handed handed;
        VideoPesAssembler assembler(handed.handler());
        phonesim::wfd::WfdMediaEncoder encoder;
        phonesim::wfd::WfdMediaEncoder::Options options;
        options.width = 320;
        options.height = 240;
        options.audio = audio;
        int marked = 0;
        ASSERT_TRUE(encoder.open(options, [&](const uint8_t* data, int length, uint32_t, bool endsPicture) {
            assembler.feedDatagram(data, size_t(length), endsPicture);
            marked += endsPicture ? 1 : 0;
        }));
        for (int k = 0; k < 10; ++k) {
            ASSERT_TRUE(encoder.encodeFrame(k, false));
            ASSERT_EQ(handed.pictures.size(), size_t(k + 1)) << "picture " << k;
            EXPECT_EQ(handed.cuts.back(), Cut::Marker);
        }
        EXPECT_EQ(marked, 10);
        EXPECT_EQ(assembler.droppedPictures(), 0u);
    }
}

// A lost packet drops the picture it belonged to; the next picture comes out whole. A picture
// above the bound is dropped instead of grown, and one exactly at the bound is kept.
TEST(VideoPesAssembler, DropsDamagedAndOversizePictures) {
    TsWriter ts;
    Handed handed;
    VideoPesAssembler assembler(handed.handler());
    const auto feed = [&](const QByteArray& d, bool marker) {
        assembler.feedDatagram(reinterpret_cast<const uint8_t*>(d.constData()), size_t(d.size()), marker);
    };
    feed(ts.pat() + ts.pmt(), false);

    auto lost = ts.pes(pictureBytes(0, 2000), false);
    lost.erase(lost.begin() + 3);
    QByteArray d;
    for (const auto& p : lost) {
        d += p;
    }
    feed(d, true);
    EXPECT_TRUE(handed.pictures.empty());
    EXPECT_EQ(assembler.droppedPictures(), 1u);

    for (const qsizetype size :
         {VideoPesAssembler::kMaxPictureBytes, VideoPesAssembler::kMaxPictureBytes + 1}) {
        d.clear();
        for (const auto& p : ts.pes(pictureBytes(1, int(size)), false)) {
            d += p;
        }
        feed(d, true);
    }
    ASSERT_EQ(handed.pictures.size(), 1u);
    EXPECT_EQ(handed.pictures[0].size(), VideoPesAssembler::kMaxPictureBytes);
    EXPECT_EQ(assembler.droppedPictures(), 2u);

    d.clear();
    for (const auto& p : ts.pes(pictureBytes(2, 700), false)) {
        d += p;
    }
    feed(d, true);
    ASSERT_EQ(handed.pictures.size(), 2u);
    EXPECT_EQ(handed.pictures[1], pictureBytes(2, 700));
}

// Lengths inside the packets that point past them: nothing is read outside the packet and
// nothing broken is handed on.
TEST(VideoPesAssembler, LengthsPastThePacketAreRefused) {
    TsWriter ts;
    Handed handed;
    VideoPesAssembler assembler(handed.handler());
    const auto feed = [&](const QByteArray& d, bool marker) {
        assembler.feedDatagram(reinterpret_cast<const uint8_t*>(d.constData()), size_t(d.size()), marker);
    };
    // The first packet of a PES that fills it exactly (no adaptation field): its header sits at
    // fixed offsets. Each case breaks one length.
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint8_t>> bytes;  // packet offset, new value
    };
    const std::vector<Case> cases{
        {"adaptation field to the end", {{3, 0x30}, {4, 183}}},
        {"adaptation field past the end", {{3, 0x30}, {4, 255}}},
        {"PES header data past the packet", {{12, 250}}},
        {"PES length shorter than its header", {{8, 0}, {9, 1}}},
        {"no start code", {{6, 2}}},
    };
    feed(ts.pat() + ts.pmt(), false);
    const QByteArray sound = pictureBytes(0, 184 - 14);
    ASSERT_EQ(ts.pes(sound, true).size(), 1u);
    for (const Case& c : cases) {
        QByteArray first = ts.pes(sound, true)[0];
        for (const auto& [offset, value] : c.bytes) {
            first[offset] = char(offset == 3 ? (uint8_t(first[3]) & 0x0F) | value : value);
        }
        feed(first, true);
        EXPECT_TRUE(handed.pictures.empty()) << c.name;
    }
    // The same packet unbroken is a whole picture.
    feed(ts.pes(sound, true)[0], false);
    ASSERT_EQ(handed.pictures.size(), 1u);
    EXPECT_EQ(handed.pictures[0], sound);
    handed.pictures.clear();
    // Short and broken datagrams: a tail shorter than a packet is ignored.
    const QByteArray tail = ts.pes(pictureBytes(1, 100), false)[0].left(100);
    feed(tail, true);
    EXPECT_TRUE(handed.pictures.empty());
}

}  // namespace
