// Cuts a KMS byte stream into packets with exact-length reads: first the 4-byte header, then the
// length it announces minus 4. Nothing beyond the current packet is ever taken from the socket.
// A header that announces less than its own 4 bytes leaves the stream without a point to
// resynchronise on: the framer reports it and takes nothing more.
//
// Threads: one user at a time (the main connection on the main thread, the file connection on its
// own thread).
#pragma once

#include <QByteArray>
#include <QIODevice>

class KMSPacketFramer {
public:
    enum class Status { NeedMore, Packet, BadLength };

    // How many bytes the current packet still needs (0 after a bad length).
    int bytesWanted() const;
    // Takes at most `bytesWanted()` bytes; Packet when a whole packet is ready in `takePacket`.
    Status append(const QByteArray& bytes);
    // As `append`, with the bytes read from `device` straight into the packet (no copy between).
    Status readFrom(QIODevice& device);
    QByteArray takePacket();
    void reset();
    bool failed() const { return failed_; }

private:
    Status afterAppend();

    QByteArray packet_;
    int expected_ = 0;  // 0 while the header is incomplete
    bool failed_ = false;
};
