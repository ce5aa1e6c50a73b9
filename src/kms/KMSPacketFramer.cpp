#include "kms/KMSPacketFramer.h"

#include <algorithm>
#include <cstring>

#include "kms/KMSMessage.h"

static_assert(KMSPacketFramer::kIntakeBytes > KMSMessage::kMaxPacketLength,
              "a packet must fit the intake whole");

int KMSPacketFramer::bytesWanted() const {
    if (failed_) {
        return 0;
    }
    if (expected_ == 0) {
        return KMSMessage::kHeaderLength - int(packet_.size());
    }
    return expected_ - int(packet_.size());
}

KMSPacketFramer::Status KMSPacketFramer::append(const QByteArray& bytes) {
    if (failed_) {
        return Status::BadLength;
    }
    packet_.append(bytes.left(bytesWanted()));
    if (expected_ > 0 && packet_.capacity() < expected_) {
        packet_.reserve(expected_);  // the rest of the packet lands without a move
    }
    return afterAppend();
}

KMSPacketFramer::Status KMSPacketFramer::afterAppend() {
    if (expected_ == 0) {
        if (packet_.size() < KMSMessage::kHeaderLength) {
            return Status::NeedMore;
        }
        expected_ = KMSMessage::packetLengthFromHeader(packet_.constData());
        if (expected_ < 0) {
            failed_ = true;
            expected_ = 0;
            return Status::BadLength;
        }
    }
    return packet_.size() == expected_ ? Status::Packet : Status::NeedMore;
}

QByteArray KMSPacketFramer::takePacket() {
    QByteArray packet = std::move(packet_);
    packet_.clear();
    expected_ = 0;
    return packet;
}

qint64 KMSPacketFramer::fill(QIODevice& device) {
    if (failed_ || payloadLeft_ > 0) {
        return 0;
    }
    if (intake_.capacity() < kIntakeBytes) {
        intake_.reserve(kIntakeBytes);
    }
    // The part of a packet left from the last read moves to the front (less than one packet): the
    // room behind it is then the whole rest of the intake, and a packet always fits.
    const qsizetype left = bufferedBytes();
    if (intakeAt_ > 0) {
        std::memmove(intake_.data(), intake_.constData() + intakeAt_, size_t(left));
        intakeAt_ = 0;
    }
    intake_.resize(kIntakeBytes);
    const qint64 n = device.read(intake_.data() + left, kIntakeBytes - left);
    intake_.resize(left + std::max<qsizetype>(qsizetype(n), 0));
    return n;
}

KMSPacketFramer::Status KMSPacketFramer::next(QByteArrayView* packet) {
    if (failed_) {
        return Status::BadLength;
    }
    const qsizetype have = bufferedBytes();
    if (have < KMSMessage::kHeaderLength || payloadLeft_ > 0) {
        return Status::NeedMore;
    }
    const char* at = intake_.constData() + intakeAt_;
    const int length = KMSMessage::packetLengthFromHeader(at);
    if (length < 0) {
        failed_ = true;
        return Status::BadLength;
    }
    if (have < length) {
        return Status::NeedMore;
    }
    *packet = QByteArrayView(at, length);
    intakeAt_ += length;
    return Status::Packet;
}

bool KMSPacketFramer::pending(Pending* packet) const {
    const qsizetype have = bufferedBytes();
    if (failed_ || payloadLeft_ > 0 || have < KMSMessage::kHeaderLength) {
        return false;
    }
    const char* at = intake_.constData() + intakeAt_;
    const int length = KMSMessage::packetLengthFromHeader(at);
    if (length < 0 || have >= length) {
        return false;  // a bad length, or a whole packet `next` cuts
    }
    *packet = Pending{quint8(at[1]), length, have - KMSMessage::kHeaderLength};
    return true;
}

void KMSPacketFramer::beginPayload(QByteArray& dest) {
    Pending packet;
    if (!pending(&packet)) {
        return;
    }
    // The pending packet is the last thing in the intake: what it holds of the payload moves
    // out, and the intake is empty until the payload's end.
    dest.append(intake_.constData() + intakeAt_ + KMSMessage::kHeaderLength, packet.payloadIn);
    payloadLeft_ = packet.length - KMSMessage::kHeaderLength - packet.payloadIn;
    intake_.resize(0);
    intakeAt_ = 0;
}

qint64 KMSPacketFramer::readPayload(QIODevice& device, QByteArray& dest) {
    if (failed_ || payloadLeft_ == 0) {
        return 0;
    }
    // Up to the next header too: a run of large packets costs one read each, not two.
    const qsizetype at = dest.size();
    const qsizetype want = payloadLeft_ + KMSMessage::kHeaderLength;
    dest.resize(at + want);
    const qint64 n = device.read(dest.data() + at, want);
    const qsizetype got = std::max<qsizetype>(qsizetype(n), 0);
    const qsizetype payload = std::min(got, payloadLeft_);
    intake_.append(dest.constData() + at + payload, got - payload);
    dest.resize(at + payload);
    payloadLeft_ -= payload;
    return n;
}

void KMSPacketFramer::reset() {
    packet_.clear();
    expected_ = 0;
    intake_.clear();
    intakeAt_ = 0;
    payloadLeft_ = 0;
    failed_ = false;
}
