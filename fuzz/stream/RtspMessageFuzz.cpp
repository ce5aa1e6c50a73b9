// Arbitrary bytes through the RTSP framer (cut into reads at points the input chooses) and the
// sink client's whole receive path. The sink is connected to a loopback peer that swallows its
// answers, so that its requests (M2, SETUP, PLAY, the later PLAY/PAUSE/TEARDOWN and IDR) are
// really pending and the phone's answers to them reach the response handlers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "stream/CRTSPSocket.h"
#include "stream/RtspMessage.h"

namespace {

// A listening socket on 127.0.0.1 made once; every input gets its own accepted connection.
int listener(int* port) {
    static int fd = -1;
    static int boundPort = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::abort();
        }
        boundPort = ntohs(addr.sin_port);
    }
    *port = boundPort;
    return fd;
}

void drain(int peer) {
    char sink[8192];
    while (::recv(peer, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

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

    int port = 0;
    const int listening = listener(&port);
    CRTSPSocket sink;
    sink.setUibcStatusHandler([](std::shared_ptr<UIBC_Status>) {});
    sink.setStartResponseHandler([](std::shared_ptr<Rtsp_Rsp>) {});
    sink.setStartRtpRtcpHandler([] {});
    sink.setLaterAnswerHandler([](int, bool) {});
    if (sink.connect("127.0.0.1", port) != 0) {
        std::abort();
    }
    const int peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
        std::abort();
    }
    // The later requests are pending from the start, so that answers to their fixed CSeqs count.
    sink.send_rtsp_wfd_idr_request();
    sink.send_rtsp_play();
    sink.send_rtsp_pause();
    sink.send_rtsp_teardown();
    for (size_t at = 0; at < length; at += chunk) {
        sink.process_rtsp_recv(bytes + at, int(std::min(chunk, length - at)));
        drain(peer);
    }
    sink.close();
    ::close(peer);
    return 0;
}
