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

    // The type of the packet whose header is whole and none of whose payload has been taken yet;
    // -1 otherwise. Its payload may then be read with `readPayloadInto` instead of into the packet.
    int typeAwaitingPayload() const;
    // Reads the current packet's payload from `device`, appended to `out`, never more than it still
    // needs; Packet once all of it has been read (the framer then waits for the next header; there
    // is no packet to take). Only after `typeAwaitingPayload` named a type.
    Status readPayloadInto(QIODevice& device, QByteArray& out);

private:
    Status afterAppend();

    QByteArray packet_;
    int expected_ = 0;      // 0 while the header is incomplete
    int payloadTaken_ = 0;  // payload bytes read into the caller's buffer instead of `packet_`
    bool failed_ = false;
};
