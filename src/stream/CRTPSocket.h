// The sink's RTP receiver and RTCP socket.
//
// CRTPSocket receives the phone's RTP datagrams (MPEG-TS inside) on the desktop's RTP port, hands
// each one to the statistics observer and keeps it, whole and in arrival order, in its datagram
// queue, from which the transport-stream reader takes the payloads. CRTCPSocket sends the
// sink's receiver reports to the phone and drains whatever RTCP the phone sends.
//
// Threads: listen(), readAvailable() and drain() run on the socket's own thread (RTP, RTCP);
// send() on the report thread; close() on the owner's thread after the socket's thread has been
// joined. The queue is shared with the decode thread under its own lock.
#pragma once

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "stream/StreamSocket.h"

// Datagrams in arrival order, each whole (RTP header included).
class RtpDatagramQueue {
public:
    static constexpr int kFlushAbove = 500;  // once the stream is known, a backlog beyond this...
    static constexpr int kFlushDownTo = 6;   // ...is dropped from the head down to fewer than this

    void push(QByteArray datagram);
    // A burst read in one system call: queued under one lock with one wake-up of the reader,
    // which then takes them together instead of being woken for each. Empties `datagrams`.
    void pushAll(std::vector<QByteArray>& datagrams);
    size_t size() const;
    // No more datagrams will come; wakes a waiting reader.
    void close();
    bool closed() const;

    // The transport-stream reader: waits while the queue is empty (until data, close(), or
    // keepRunning() turning false, checked every 10 ms), then copies the payloads of whole
    // datagrams from the head into `buffer` (each after its real RTP header: CSRC list and
    // extension skipped, padding left out) while the next one fits, removing what it copied.
    // A datagram that is not valid RTP is removed without copying. 0 means the end of the
    // stream. With `streamInfoFound`, a backlog over kFlushAbove is trimmed first.
    // With `endsPicture`, a read ends after the datagram that carries the RTP marker bit (the
    // last one of a picture; then *endsPicture is true) or whose payload is not whole
    // transport-stream packets, so that the reader can cut pictures where the phone ends them.
    int readTransportStream(uint8_t* buffer, int size, bool streamInfoFound,
                            const std::function<bool()>& keepRunning, bool* endsPicture = nullptr);

    // Test and statistics helper: removes and returns everything queued.
    std::deque<QByteArray> takeAll();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<QByteArray> queue_;
    bool closed_ = false;
};

class CRTPSocket {
public:
    // Largest datagram kept; a longer one is cut to its first kMaxDatagram bytes.
    static constexpr int kMaxDatagram = 4096;

    using DatagramObserver = std::function<void(const uint8_t* data, size_t length)>;

    CRTPSocket();
    ~CRTPSocket();
    CRTPSocket(const CRTPSocket&) = delete;
    CRTPSocket& operator=(const CRTPSocket&) = delete;

    // Who may send to the socket (before listen() or adopt()): by default a socket of this user's
    // on the loopback. Datagrams of anyone else are dropped unread; the socket is connected to
    // the first sender taken, so that the kernel drops the rest.
    void setSenderFilter(streamsocket::SenderFilter filter) { filter_ = filter; }
    // Opens the UDP socket on `port` at the filter's bind address; 0 or -1.
    int listen(int port);
    // Takes over a UDP socket already bound to `port` (closed here on failure); 0 or -1.
    int adopt(int fd, int port);
    void close();
    int fd() const { return fd_; }
    int port() const { return port_; }

    // Called for every datagram on the RTP thread before it is queued (the statistics).
    void setDatagramObserver(DatagramObserver observer) { observer_ = std::move(observer); }
    // Called once, on the first datagram.
    void setFirstDatagramHandler(std::function<void()> handler) { onFirst_ = std::move(handler); }

    // Reads every datagram waiting on the socket, in batches; the number read, or -1 when the
    // socket failed.
    int readAvailable();

    std::shared_ptr<RtpDatagramQueue> queue() const { return m_read_queue; }
    uint64_t datagramsReceived() const { return received_.load(); }
    // Datagrams dropped because they came from someone else than the phone.
    uint64_t datagramsRefused() const { return refused_.load(); }

private:
    // Whether the datagram from `from` is taken; connects the socket to the first one taken.
    bool takeSender(const sockaddr_in& from);

    int fd_ = -1;
    int port_ = 0;
    streamsocket::SenderFilter filter_;
    bool connected_ = false;  // RTP thread: the socket takes its first sender's datagrams alone
    sockaddr_in peer_{};      // that sender
    bool m_fNotifyDecodeThread = false;
    std::shared_ptr<RtpDatagramQueue> m_read_queue;
    DatagramObserver observer_;
    std::function<void()> onFirst_;
    std::atomic<uint64_t> received_{0};
    std::atomic<uint64_t> refused_{0};
    struct Batch;
    std::unique_ptr<Batch> batch_;
    std::vector<QByteArray> burst_;  // RTP thread: one batch on its way to the queue
};

class CRTCPSocket {
public:
    CRTCPSocket() = default;
    ~CRTCPSocket();
    CRTCPSocket(const CRTCPSocket&) = delete;
    CRTCPSocket& operator=(const CRTCPSocket&) = delete;

    // Who may send to the socket, as for the RTP socket (before listen() or adopt()). The RTCP
    // socket is not connected: the reports go to the phone's RTCP port, which need not be the
    // port the phone sends from.
    void setSenderFilter(streamsocket::SenderFilter filter) { filter_ = filter; }
    int listen(int port);
    // Takes over a UDP socket already bound (closed here on failure); 0 or -1.
    int adopt(int fd);
    void close();
    int fd() const { return fd_.load(); }

    // Sends one datagram to the dotted IPv4 address and port without waiting: 0 when sent,
    // -1 on an error or without a socket.
    int send(const char* ipaddr, int port, const uint8_t* bytes, size_t length);
    // Reads and drops whatever arrived (the phone's sender reports are not interpreted);
    // the number of datagrams read, -1 when the socket failed.
    int drain();
    uint64_t senderReportsSeen() const { return senderReports_.load(); }

private:
    std::atomic<int> fd_{-1};
    streamsocket::SenderFilter filter_;
    std::atomic<uint64_t> senderReports_{0};
};
