// Arbitrary bytes through the RTSP framer (cut into reads at points the input chooses) and the
// sink client's whole receive path, without a socket.
#include <cstddef>
#include <cstdint>

#include "stream/CRTSPSocket.h"
#include "stream/RtspMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the read size, so that splits land everywhere.
    const size_t chunk = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    rtsp::RtspFramer framer;
    for (size_t at = 0; at < length; at += chunk) {
        framer.feed(bytes + at, qsizetype(std::min(chunk, length - at)));
        while (auto m = framer.next()) {
            (void)m->cseq();
            (void)m->parameter("wfd_video_formats");
            (void)rtsp::words(m->body);
        }
    }
    (void)rtsp::parseMessage(QByteArray(bytes, qsizetype(length)));

    CRTSPSocket sink;  // no socket: its answers are dropped
    sink.setUibcStatusHandler(nullptr);
    sink.setStartResponseHandler(nullptr);
    for (size_t at = 0; at < length; at += chunk) {
        sink.process_rtsp_recv(bytes + at, int(std::min(chunk, length - at)));
    }
    return 0;
}
