#include "stream/framed/FramedPacketReader.h"

FramedPacketReader::State FramedPacketReader::feed(const QByteArray& bytes) {
    if (state_ != State::Reading) {
        return state_;
    }
    buffer_.append(bytes);
    qsizetype pos = 0;
    while (state_ == State::Reading) {
        if (!header_) {
            if (buffer_.size() - pos < FramedPacketHeader::kSize) {
                break;
            }
            header_ = FramedPacketHeader::parse(reinterpret_cast<const uint8_t*>(buffer_.constData() + pos));
            if (!header_) {
                state_ = State::BadHeader;
                break;
            }
            pos += FramedPacketHeader::kSize;
        }
        if (buffer_.size() - pos < header_->length) {
            break;
        }
        const uint32_t type = header_->type;
        const qsizetype length = header_->length;
        header_.reset();
        if (type != FramedPacketHeader::kTypeVideo && type != FramedPacketHeader::kTypeSound) {
            // Nothing more is read: the phone's later bytes are not interpreted.
            unknownType_ = type;
            state_ = State::UnknownType;
            break;
        }
        handler_(type, buffer_.mid(pos, length));
        pos += length;
    }
    if (state_ != State::Reading) {
        buffer_.clear();
    } else {
        buffer_.remove(0, pos);
    }
    return state_;
}
