#include "kms/KMSPacketFramer.h"

#include <algorithm>

#include "kms/KMSMessage.h"

int KMSPacketFramer::bytesWanted() const {
    if (failed_) {
        return 0;
    }
    if (expected_ == 0) {
        return KMSMessage::kHeaderLength - int(packet_.size());
    }
    return expected_ - int(packet_.size()) - payloadTaken_;
}

int KMSPacketFramer::typeAwaitingPayload() const {
    if (failed_ || expected_ <= KMSMessage::kHeaderLength || packet_.size() != KMSMessage::kHeaderLength) {
        return -1;
    }
    return int(uchar(packet_[1]));
}

KMSPacketFramer::Status KMSPacketFramer::readPayloadInto(QIODevice& device, QByteArray& out) {
    if (failed_) {
        return Status::BadLength;
    }
    const int want = bytesWanted();
    const qsizetype have = out.size();
    out.resize(have + want);
    const qint64 n = std::max<qint64>(device.read(out.data() + have, want), 0);
    out.resize(have + qsizetype(n));
    payloadTaken_ += int(n);
    if (bytesWanted() > 0) {
        return Status::NeedMore;
    }
    packet_.resize(0);  // keeps its room for the next header
    expected_ = 0;
    payloadTaken_ = 0;
    return Status::Packet;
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

KMSPacketFramer::Status KMSPacketFramer::readFrom(QIODevice& device) {
    if (failed_) {
        return Status::BadLength;
    }
    const qsizetype have = packet_.size();
    const int want = bytesWanted();
    packet_.resize(have + want);
    const qint64 n = device.read(packet_.data() + have, want);
    packet_.resize(have + qsizetype(std::max<qint64>(n, 0)));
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

void KMSPacketFramer::reset() {
    packet_.clear();
    expected_ = 0;
    payloadTaken_ = 0;
    failed_ = false;
}
