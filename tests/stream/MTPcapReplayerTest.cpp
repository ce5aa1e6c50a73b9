// The capture replayer prints each packet's length and its captured bytes, sixteen to a line
// with a break before the last; a file that is not there is reported and nothing is printed.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <QTemporaryDir>

#include "stream/MTPcapReplayer.h"

namespace {

std::string replay(const QString& path) {
    std::FILE* out = std::tmpfile();
    MTPcapReplayer(path).startReplaying(out);
    std::rewind(out);
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
        text.append(buffer, n);
    }
    std::fclose(out);
    return text;
}

TEST(MTPcapReplayer, PrintsLengthsAndCapturedBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("two.pcap");
    pcap_t* dead = pcap_open_dead(DLT_RAW, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.toUtf8().constData());
    ASSERT_NE(dumper, nullptr);
    const u_char first[3] = {0xaa, 0xbb, 0xcc};
    pcap_pkthdr h{};
    h.caplen = 3;
    h.len = 3;
    pcap_dump(reinterpret_cast<u_char*>(dumper), &h, first);
    u_char second[18];
    for (int i = 0; i < 18; ++i) {
        second[i] = u_char(i);
    }
    h.caplen = 18;  // two bytes of the packet were not captured
    h.len = 20;
    pcap_dump(reinterpret_cast<u_char*>(dumper), &h, second);
    pcap_dump_close(dumper);
    pcap_close(dead);

    EXPECT_EQ(replay(path),
              "\nReceived Packet Size: 3\n\nPayload:\naa bb \ncc "
              "\nReceived Packet Size: 20\n\nPayload:\n"
              "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n10 \n11 ");
}

TEST(MTPcapReplayer, MissingFileIsReportedAndPrintsNothing) {
    EXPECT_EQ(replay("/nonexistent/capture.pcap"), "");
}

}  // namespace
