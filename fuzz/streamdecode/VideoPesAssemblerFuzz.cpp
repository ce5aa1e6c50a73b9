// The Wi-Fi Display picture assembler over arbitrary transport-stream bytes cut into datagrams:
// the first byte chooses the datagram size (1 to 7 packets, up to 31 bytes short of it), the
// second which datagrams carry the marker bit. Every picture handed on must be bounded and made
// of bytes that were fed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "stream/decode/VideoPesAssembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const size_t datagram = size_t(data[0] % 8 + 1) * VideoPesAssembler::kPacketSize - size_t(data[0] >> 3);
    const uint8_t markers = data[1];
    size_t handed = 0;
    VideoPesAssembler assembler([&](QByteArray picture, VideoPesAssembler::Cut) {
        if (picture.isEmpty() || picture.size() > VideoPesAssembler::kMaxPictureBytes) {
            std::abort();
        }
        handed += size_t(picture.size());
    });
    int index = 0;
    for (size_t pos = 2; pos < size; pos += datagram, ++index) {
        const size_t n = std::min(datagram, size - pos);
        assembler.feedDatagram(data + pos, n, (markers >> (index % 8)) & 1);
    }
    if (handed > size) {
        std::abort();
    }
    return 0;
}
