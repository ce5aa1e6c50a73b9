// Cuts a KMS byte stream into packets, in one of two ways (one per framer):
// - exact-length reads (`append`): first the 4-byte header, then the length it announces minus 4,
//   never more than the current packet needs; for a reader that may hand the rest of the stream
//   to someone else at a packet boundary;
// - a buffered intake (`fill`, `next`), for a connection that is read by its framer alone: one
//   read takes what the device holds into the framer's own buffer, and the whole packets in it are
//   cut out one after the other where they lie, so a burst of small packets costs one read, not
//   two per packet. Bytes of a packet not yet whole stay in the buffer, in order, for the next
//   fill; nothing is dropped between the reads.
// A header that announces less than its own 4 bytes leaves the stream without a point to
// resynchronise on: the framer reports it and takes nothing more.
//
// Threads: one user at a time (the main connection on the main thread, the file connection on its
// own thread).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

class KMSPacketFramer {
public:
    enum class Status { NeedMore, Packet, BadLength };

    // ---- exact-length reads ----
    // How many bytes the current packet still needs (0 after a bad length).
    int bytesWanted() const;
    // Takes at most `bytesWanted()` bytes; Packet when a whole packet is ready in `takePacket`.
    Status append(const QByteArray& bytes);
    QByteArray takePacket();

    // ---- buffered intake ----
    // The intake's room: the largest packet and then some, so that a packet always fits whole
    // and one read takes many of the phone's small ones.
    static constexpr qsizetype kIntakeBytes = 256 * 1024;
    // Reads what `device` holds, as much as there is room for, behind the bytes not yet cut; the
    // number of bytes read (0 when the device had none, or after a bad length).
    qint64 fill(QIODevice& device);
    // The next whole packet in the intake, header included, in `packet`: it stays valid until the
    // next `fill` or `reset`. NeedMore when the intake holds no whole packet.
    Status next(QByteArrayView* packet);
    // The bytes read and not yet cut into packets.
    qsizetype bufferedBytes() const { return intake_.size() - intakeAt_; }

    void reset();
    bool failed() const { return failed_; }

private:
    Status afterAppend();

    QByteArray packet_;
    int expected_ = 0;  // 0 while the header is incomplete
    QByteArray intake_;
    qsizetype intakeAt_ = 0;  // where the bytes not yet cut begin in `intake_`
    bool failed_ = false;
};
