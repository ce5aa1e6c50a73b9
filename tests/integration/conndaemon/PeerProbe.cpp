// conn_peer_probe: a small client of the daemon for the tests of who may use it, run as another
// user through setpriv. It prints its own port first ("port N"), so that the test can find the
// daemon's log line about it.
//
//   conn_peer_probe tcp PORT HEX WANT  connects to 127.0.0.1:PORT, sends the bytes, reads until
//                                      WANT bytes came back ("received N", status 0) or the
//                                      daemon closed the connection ("closed after N", 3)
//   conn_peer_probe udp PORT HEX WANT  sends the bytes as one datagram to 127.0.0.1:PORT; with
//                                      WANT above 0, waits for a datagram back ("received N"),
//                                      else until its standard input ends
//
// Status 2: the socket could not be set up; 4: nothing within 20 s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kBoundMs = 20000;

std::vector<unsigned char> fromHex(const char* hex) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

void printOwnPort(int fd) {
    sockaddr_in self{};
    socklen_t l = sizeof self;
    getsockname(fd, reinterpret_cast<sockaddr*>(&self), &l);
    std::printf("port %u\n", ntohs(self.sin_port));
    std::fflush(stdout);
}

int tcp(int port, const std::vector<unsigned char>& bytes, std::size_t want) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopback(port);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return 2;
    printOwnPort(fd);
    // A refused connection may be closed before the bytes are out: that is an answer too.
    [[maybe_unused]] const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::size_t got = 0;
    unsigned char buffer[4096];
    while (got < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kBoundMs) <= 0)
            return 4;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            std::printf("closed after %zu\n", got);
            return 3;
        }
        got += static_cast<std::size_t>(n);
    }
    std::printf("received %zu\n", got);
    return 0;
}

int udp(int port, const std::vector<unsigned char>& bytes, std::size_t want) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in self = loopback(0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0)
        return 2;
    printOwnPort(fd);
    const sockaddr_in to = loopback(port);
    const ssize_t n =
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n != static_cast<ssize_t>(bytes.size()))
        return 2;
    if (want == 0) {
        // The socket stays until the test closes our standard input: the daemon looks up who
        // sent the datagram, and a socket already gone would leave it nobody to find.
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, kBoundMs) <= 0)
            return 4;
        return 0;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kBoundMs) <= 0)
        return 4;
    unsigned char buffer[65536];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0)
        return 2;
    std::printf("received %zd\n", got);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "tcp") == 0)
        return tcp(std::atoi(argv[2]), fromHex(argv[3]), static_cast<std::size_t>(std::atol(argv[4])));
    if (argc >= 5 && std::strcmp(argv[1], "udp") == 0)
        return udp(std::atoi(argv[2]), fromHex(argv[3]), static_cast<std::size_t>(std::atol(argv[4])));
    std::fprintf(stderr, "usage: conn_peer_probe tcp|udp PORT HEX WANT\n");
    return 2;
}
