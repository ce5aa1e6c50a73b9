// Arbitrary bytes as the phone's side of the main channel: the bounded frame
// reader, then each payload through the decision plain/encrypted, decryption
// with a fixed session key and the message mapping, before and after pairing.

#include <cstddef>
#include <cstdint>

#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCFrameCodec.h"
#include "mainchannel/MCMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CryptoppUtil* crypto = [] {
        auto* c = new CryptoppUtil;
        c->setSessionKeyForTesting(QByteArray(32, '\x11'));
        return c;
    }();
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the pairing state and where the input is cut into reads.
    const bool paired = data[0] & 1;
    const std::size_t step = 1 + (data[0] >> 1);
    MCFrameReader reader(1u << 20);
    for (std::size_t at = 1; at < size; at += step) {
        const std::size_t n = std::min(step, size - at);
        reader.append(QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(n)));
        while (auto frame = reader.next()) {
            bool encrypted = false;
            QString reason;
            if (auto message =
                    MCFrameCodec::messageWithPayload(frame->payload, paired, *crypto, &encrypted, &reason)) {
                (void)message->description();
            }
        }
        if (reader.failed()) {
            break;
        }
    }
    return 0;
}
