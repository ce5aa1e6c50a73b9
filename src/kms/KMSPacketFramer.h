// Cuts a KMS byte stream into packets, in one of two ways (one per framer):
// - exact-length reads (`append`): first the 4-byte header, then the length it announces minus 4,
//   never more than the current packet needs; for a reader that may hand the rest of the stream
//   to someone else at a packet boundary;
// - a buffered intake (`fill`, `next`), for a connection that is read by its framer alone: one
//   read takes what the device holds into the framer's own buffer, and the whole packets in it are
//   cut out one after the other where they lie, so a burst of small packets costs one read, not
//   two per packet. Bytes of a packet not yet whole stay in the buffer, in order, for the next
//   fill; nothing is dropped between the reads.
// - with the buffered intake, the payload of a large packet read straight to where it goes
//   (`beginPayload`, `readPayload`): once its header is in the intake, the payload bytes already
//   there move to the caller's array, and the rest of the payload is read from the device into
//   that array, with no stop in the intake; the bytes that follow it (the next header) go to the
//   intake again. Bulk data thus cost the reader the kernel's copy alone.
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
    // number of bytes read (0 when the device had none, after a bad length or while a payload is
    // read straight), or -1 when the device's read failed (a connection that ended).
    qint64 fill(QIODevice& device);
    // The next whole packet in the intake, header included, in `packet`: it stays valid until the
    // next `fill` or `reset`. NeedMore when the intake holds no whole packet (and while a payload
    // is read straight).
    Status next(QByteArrayView* packet);
    // The bytes read and not yet cut into packets.
    qsizetype bufferedBytes() const { return intake_.size() - intakeAt_; }

    // ---- payloads read straight ----
    // The packet not yet whole in the intake once `next` said NeedMore, when its header is in.
    struct Pending {
        quint8 type = 0;
        int length = 0;           // the whole packet's, header included
        qsizetype payloadIn = 0;  // its payload bytes already in the intake
    };
    bool pending(Pending* packet) const;
    // Appends the pending packet's payload bytes in the intake to `dest` and leaves the rest of its
    // payload (`payloadLeft`) to `readPayload`. `dest` needs room (capacity) for the whole payload
    // and a header behind it, so that the reads land without a move.
    void beginPayload(QByteArray& dest);
    // Payload bytes of the packet begun that are still to be read.
    qsizetype payloadLeft() const { return payloadLeft_; }
    // Reads the rest of the payload begun onto `dest`, in one read with at most the next header
    // behind it (which goes to the intake); the device's read result, as for `fill`.
    qint64 readPayload(QIODevice& device, QByteArray& dest);

    void reset();
    bool failed() const { return failed_; }

private:
    Status afterAppend();

    QByteArray packet_;
    int expected_ = 0;  // 0 while the header is incomplete
    QByteArray intake_;
    qsizetype intakeAt_ = 0;     // where the bytes not yet cut begin in `intake_`
    qsizetype payloadLeft_ = 0;  // of a payload read straight; the intake is empty while it is not 0
    bool failed_ = false;
};
