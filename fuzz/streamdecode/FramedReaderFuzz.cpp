// The framed stream's packet cutter over arbitrary bytes delivered in arbitrary pieces: the
// first byte chooses the piece size. Every packet handed on must lie inside what was fed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "stream/framed/FramedPacketReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const size_t piece = size_t(data[0]) + 1;
    qsizetype handed = 0;
    FramedPacketReader reader([&](uint32_t type, const QByteArray& body) {
        if (type != FramedPacketHeader::kTypeVideo && type != FramedPacketHeader::kTypeSound) {
            std::abort();
        }
        handed += body.size() + FramedPacketHeader::kSize;
    });
    for (size_t pos = 1; pos < size; pos += piece) {
        const size_t n = std::min(piece, size - pos);
        reader.feed(QByteArray(reinterpret_cast<const char*>(data + pos), qsizetype(n)));
    }
    if (handed + reader.pendingBytes() > qsizetype(size)) {
        std::abort();
    }
    return 0;
}
