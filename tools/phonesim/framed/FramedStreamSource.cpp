#include "phonesim/framed/FramedStreamSource.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "phonesim/common/LoopbackListen.h"
#include "phonesim/common/RoleProcess.h"

namespace phonesim {

namespace {
constexpr uint32_t kTypeVideo = 0;
constexpr uint32_t kTypeSound = 128;
constexpr int kSampleRate = 48'000;

void putLe32(char* p, uint32_t v) {
    p[0] = char(v & 0xff);
    p[1] = char((v >> 8) & 0xff);
    p[2] = char((v >> 16) & 0xff);
    p[3] = char((v >> 24) & 0xff);
}
}  // namespace

FramedStreamSource::FramedStreamSource(std::vector<QByteArray> accessUnits, Options options)
    : accessUnits_(std::move(accessUnits)), options_(options) {}

FramedStreamSource::~FramedStreamSource() {
    stop();
}

QByteArray FramedStreamSource::packet(uint32_t type, const QByteArray& body) {
    QByteArray out(8, '\0');
    putLe32(out.data(), type);
    putLe32(out.data() + 4, uint32_t(body.size()));
    out.append(body);
    return out;
}

std::vector<QByteArray> FramedStreamSource::splitAccessUnits(const QByteArray& annexB) {
    // NAL units behind 3- or 4-byte start codes. A new access unit begins at a delimiter (9),
    // or, after a picture's slices, at SEI (6), SPS (7), PPS (8) or a slice whose first
    // macroblock is 0 (the first bit of its header is 1).
    const auto* d = reinterpret_cast<const uint8_t*>(annexB.constData());
    const qsizetype n = annexB.size();
    std::vector<QByteArray> units;
    qsizetype unitStart = -1;
    bool sawSlice = false;
    for (qsizetype i = 0; i + 3 < n; ++i) {
        if (!(d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)) {
            continue;
        }
        const qsizetype nalStart = (i > 0 && d[i - 1] == 0) ? i - 1 : i;
        const int type = d[i + 3] & 0x1f;
        const bool slice = type == 1 || type == 5;
        const bool firstMb = slice && i + 4 < n && (d[i + 4] & 0x80);
        const bool begins = type == 9 || (sawSlice && (type == 6 || type == 7 || type == 8 || firstMb));
        if (unitStart < 0) {
            unitStart = nalStart;
        } else if (begins) {
            units.push_back(annexB.mid(unitStart, nalStart - unitStart));
            unitStart = nalStart;
            sawSlice = false;
        }
        sawSlice = sawSlice || slice;
        i += 2;
    }
    if (unitStart >= 0) {
        units.push_back(annexB.mid(unitStart));
    } else if (n > 0) {
        units.push_back(annexB);
    }
    return units;
}

QByteArray FramedStreamSource::pcmRamp(int64_t firstSample, int samples) {
    QByteArray out(samples * 4, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    for (int i = 0; i < samples; ++i) {
        const uint16_t v = uint16_t((firstSample + i) & 0x7fff);
        p[4 * i] = p[4 * i + 2] = uint8_t(v & 0xff);
        p[4 * i + 1] = p[4 * i + 3] = uint8_t(v >> 8);
    }
    return out;
}

bool FramedStreamSource::start() {
    std::signal(SIGPIPE, SIG_IGN);
    listenFd_ = listenOnLoopback(options_.port, 1, &port_);
    if (listenFd_ < 0) {
        return false;
    }
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void FramedStreamSource::stop() {
    running_ = false;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

bool FramedStreamSource::sendAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (!running_) {
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

void FramedStreamSource::run() {
    int fd = -1;
    while (running_ && fd < 0) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        }
    }
    if (fd < 0) {
        return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    clientFd_ = fd;
    connected_ = true;
    bool ok = prelude_.isEmpty() || sendAll(fd, prelude_);
    const int samplesPerPicture = options_.fps > 0 ? int(kSampleRate / options_.fps) : kSampleRate / 60;
    const auto begin = std::chrono::steady_clock::now();
    int64_t sample = 0;
    int64_t k = 0;
    for (int loop = 0; ok && running_ && (options_.loops == 0 || loop < options_.loops); ++loop) {
        for (const QByteArray& unit : accessUnits_) {
            if (!ok || !running_) {
                break;
            }
            if (options_.fps > 0) {
                const auto due = begin + std::chrono::duration<double>(double(k) / options_.fps);
                std::this_thread::sleep_until(due);
            }
            if (options_.withSound) {
                ok = sendAll(fd, packet(kTypeSound, pcmRamp(sample, samplesPerPicture)));
                sample += samplesPerPicture;
                soundBytesSent_ += samplesPerPicture * 4;
            }
            ok = ok && sendAll(fd, packet(kTypeVideo, unit));
            if (ok) {
                picturesSent_ = ++k;
            }
        }
    }
    finished_ = true;
    if (options_.closeWhenDone) {
        ::shutdown(fd, SHUT_RDWR);
    } else {
        // Stay connected and silent until stopped, as a phone does between pictures.
        while (running_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char sink[256];
                if (::recv(fd, sink, sizeof sink, 0) <= 0) {
                    break;
                }
            }
        }
    }
    ::close(fd);
    clientFd_ = -1;
}

int runFramedCommand(int argc, char** argv) {
    QString file;
    FramedStreamSource::Options options;
    options.port = 7236;
    options.fps = 60;
    if (const auto exit =
            parseRoleOptions(argc, argv,
                             {
                                 {"--h264", true, [&](const char* v) { file = QString::fromLocal8Bit(v); }},
                                 {"--port", true,
                                  [&](const char* v) {
                                      bool ok = false;
                                      const uint port = QByteArray(v).toUInt(&ok);
                                      options.port = uint16_t(port);
                                      return ok && port <= 65535;
                                  }},
                                 {"--fps", true,
                                  [&](const char* v) {
                                      bool ok = false;
                                      options.fps = QByteArray(v).toDouble(&ok);
                                      return ok && options.fps >= 0;
                                  }},
                                 {"--loops", true,
                                  [&](const char* v) {
                                      bool ok = false;
                                      options.loops = QByteArray(v).toInt(&ok);
                                      return ok && options.loops >= 0;
                                  }},
                             },
                             "usage: phonesim framed --h264 FILE [--port N] [--fps F] [--loops N]\n")) {
        return *exit;
    }
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "framed: cannot read the H.264 file '%s'\n", qPrintable(file));
        return 2;
    }
    options.closeWhenDone = options.loops != 0;
    FramedStreamSource source(FramedStreamSource::splitAccessUnits(in.readAll()), options);
    if (!source.start()) {
        std::fprintf(stderr, "framed: cannot listen on port %u\n", unsigned(options.port));
        return 1;
    }
    std::printf("framed: listening on 127.0.0.1:%u\n", unsigned(source.port()));
    std::fflush(stdout);
    while (!source.finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    source.stop();
    return 0;
}

}  // namespace phonesim
