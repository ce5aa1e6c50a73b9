// The daemon's handlers of its local clients (any program on the machine may connect): the
// daemon's own local server runs in-process on a port the system picks, the harness connects as
// a client, sends the input, closes its sending side and reads until the daemon closes the
// connection. The daemon's end of the connection is the barrier: once it has closed, it has read
// and handled everything. No phone is attached, so tunnels a client asks for bind no port.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "conndaemon/connsvc_global.h"
#include "conndaemon/connsvc_service.h"

namespace {

std::uint16_t daemonPort() {
    static const std::uint16_t port = [] {
        Connsvc_Settings_ConfigRead();
        Global.Settings.MainListenPort = 0;  // the system picks; never the daemon's fixed port
        if (Connsvc_Service_Init() != 0) {
            std::abort();
        }
        // The server's thread ends before the process's globals go.
        std::atexit(Connsvc_Service_Deinit);
        boost::system::error_code ec;
        return Global.Service.pServiceListenSocketAcceptor->local_endpoint(ec).port();
    }();
    return port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint16_t port = daemonPort();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::abort();
    }
    // The answers are read while sending, so that neither side's buffer can fill up and stall.
    std::size_t sent = 0;
    bool shut = false;
    char answers[8192];
    for (;;) {
        if (sent == size && !shut) {
            ::shutdown(fd, SHUT_WR);
            shut = true;
        }
        pollfd p{fd, short(POLLIN | (shut ? 0 : POLLOUT)), 0};
        if (::poll(&p, 1, 10000) <= 0) {
            std::abort();  // the daemon neither answers nor closes: it stalled on this input
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, answers, sizeof answers, 0);
            if (n <= 0) {
                break;  // closed by the daemon (or reset): it is done with this client
            }
        }
        if (!shut && (p.revents & POLLOUT)) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                // The daemon closed its end early (a message it refused); its close is read next.
                sent = size;
            } else {
                sent += std::size_t(n);
            }
        }
    }
    ::close(fd);
    return 0;
}
