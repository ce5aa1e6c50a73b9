// Arbitrary bytes as what arrives on one of the channel's connections: the
// packet reader over reads of varying size (it must take one packet and no
// more), then the body through the parser.

#include <cstddef>
#include <cstdint>

#include "ScratchLogFolder.h"
#include "deviceevents/IDCMessage.h"
#include "mainchannel/CryptoppUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CryptoppUtil* crypto = [] {
        auto* c = new CryptoppUtil;
        c->setSessionKeyForTesting(QByteArray(32, '\x11'));
        return c;
    }();
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the authentication state and where the input is cut into reads.
    const bool auth = data[0] & 1;
    const std::size_t step = 1 + (data[0] >> 1);
    IDCPacketReader reader;
    std::size_t consumed = 0;
    for (std::size_t at = 1; at < size && reader.state() != IDCPacketReader::State::Complete; at += step) {
        const std::size_t n = std::min(step, size - at);
        const qsizetype taken =
            reader.append(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(n));
        if (taken < 0 || std::size_t(taken) > n) {
            __builtin_trap();
        }
        consumed += std::size_t(taken);
    }
    if (reader.state() == IDCPacketReader::State::Complete) {
        if (consumed != std::size_t(2 + reader.bodyLength()) || reader.body().size() != reader.bodyLength()) {
            __builtin_trap();  // one packet, exactly
        }
        const IDCCodecContext context{crypto, [auth] { return auth; }};
        if (auto parsed = IDCMessage::idcMessageWithData(reader.body(), QString(), context); parsed.message) {
            (void)parsed.message->data();
        }
    }
    return 0;
}
