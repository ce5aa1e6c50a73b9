// The phone's receiving ends of the two input channels: a TCP server that accepts the desktop's
// connection and records every byte that arrives, with the time each piece arrived. Its own
// small parsers cut the bytes into UIBC packets (length at offset 2, big-endian, whole packet)
// and EventShare frames (u32 length, u32 sequence number, JSON), as the phone would.
//
// Threads: the recorder runs on a thread of its own; the accessors are safe from any thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace phonesim {

class InputRecorder {
public:
    struct Arrival {
        std::chrono::steady_clock::time_point at;
        qsizetype offset;  // where these bytes start in bytes()
    };
    struct EventShareFrame {
        uint32_t sequence;
        QByteArray json;
        QJsonObject object;
    };

    InputRecorder() = default;
    ~InputRecorder();
    InputRecorder(const InputRecorder&) = delete;
    InputRecorder& operator=(const InputRecorder&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port).
    // False with errno saying why when the port cannot be listened on.
    bool start(uint16_t port = 0);
    void stop();
    uint16_t port() const { return port_; }
    // Closes the accepted connection, as a phone that goes away (none: nothing).
    void dropConnection();

    // Every byte of every connection, one after another.
    QByteArray bytes() const;
    // The latest connection: its number (1 for the first, 0 before any) and the bytes it alone
    // carried. A phone parses each connection as a stream of its own: nothing of an earlier one,
    // not even a partial frame left at its end, belongs to the next.
    struct Connection {
        int number = 0;
        QByteArray bytes;
    };
    Connection lastConnection() const;
    std::vector<Arrival> arrivals() const;
    bool connected() const { return connected_; }
    int connections() const { return connections_; }

    // Whole UIBC packets in order; a trailing partial packet is left out.
    static std::vector<QByteArray> uibcPackets(const QByteArray& bytes);
    static std::vector<EventShareFrame> eventShareFrames(const QByteArray& bytes);
    // When the byte at `offset` arrived.
    std::chrono::steady_clock::time_point arrivalOf(qsizetype offset) const;

private:
    void run();

    int listenFd_ = -1;
    std::atomic<int> clientFd_{-1};
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> dropRequested_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    QByteArray bytes_;
    qsizetype connectionStart_ = 0;  // where the latest connection's bytes begin in bytes_
    std::vector<Arrival> arrivals_;
};

}  // namespace phonesim
