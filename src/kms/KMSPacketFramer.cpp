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
    if (failed_) {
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
    const qint64 n = std::max<qint64>(device.read(intake_.data() + left, kIntakeBytes - left), 0);
    intake_.resize(left + qsizetype(n));
    return n;
}

KMSPacketFramer::Status KMSPacketFramer::next(QByteArrayView* packet) {
    if (failed_) {
        return Status::BadLength;
    }
    const qsizetype have = bufferedBytes();
    if (have < KMSMessage::kHeaderLength) {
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

void KMSPacketFramer::reset() {
    packet_.clear();
    expected_ = 0;
    intake_.clear();
    intakeAt_ = 0;
    failed_ = false;
}
