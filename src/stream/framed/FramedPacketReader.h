// Cuts the framed stream's bytes, as they arrive in pieces of any size, into packets of an
// 8-byte header and a body (see FramedPacketHeader). A damaged header is an error from which
// the stream does not recover; a packet of an unknown type ends the reading for good.
//
// Threads: whoever owns it (the framed client's socket handler on the main thread).
#pragma once

#include <QByteArray>
#include <functional>
#include <optional>

#include "stream/framed/FramedPacketHeader.h"

class FramedPacketReader {
public:
    enum class State { Reading, UnknownType, BadHeader };

    // Called for every whole video or sound packet, in order.
    using PacketHandler = std::function<void(uint32_t type, const QByteArray& body)>;

    explicit FramedPacketReader(PacketHandler handler) : handler_(std::move(handler)) {}

    // Takes the next bytes of the stream; answers the state after them. Once the state is not
    // Reading, further bytes are ignored.
    State feed(const QByteArray& bytes);
    State state() const { return state_; }
    uint32_t unknownType() const { return unknownType_; }
    // Bytes held for a packet not yet whole.
    qsizetype pendingBytes() const { return buffer_.size(); }

private:
    PacketHandler handler_;
    QByteArray buffer_;
    std::optional<FramedPacketHeader> header_;
    State state_ = State::Reading;
    uint32_t unknownType_ = 0;
};
