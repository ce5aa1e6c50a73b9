#include "stream/MTPcapReplayer.h"

#include <pcap/pcap.h>

#include <QFile>

#include "foundation/VynDeskLogger.h"

void MTPcapReplayer::startReplaying(std::FILE* out) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* capture = pcap_open_offline(QFile::encodeName(_pcapFile).constData(), error);
    if (capture == nullptr) {
        VYN_LOG("Error opening file %s - %s", qPrintable(_pcapFile), error);
        return;
    }
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    while (pcap_next_ex(capture, &header, &data) == 1) {
        std::fprintf(out, "\nReceived Packet Size: %d\n", int(header->len));
        std::fprintf(out, "\nPayload:\n");
        // Only the captured bytes; a line break before every 16th byte and before the last.
        const bpf_u_int32 n = header->caplen;
        for (bpf_u_int32 i = 0; i < n; ++i) {
            if ((i > 0 && i % 16 == 0) || i == n - 1) {
                std::fputc('\n', out);
            }
            std::fprintf(out, "%02x ", data[i]);
        }
    }
    pcap_close(capture);
}
