// The phone's byte stream as the daemon receives it over the bulk-IN pipe: arbitrary bytes,
// cut into transfers at arbitrary points, pushed into a read ring and cut into messages, each
// then parsed by the shared bounded parser. Every message cut out must start with the
// signature and fit the reader's buffer; nothing may read out of bounds or loop forever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conn/conn_parser.h"
#include "conndaemon/connsvc_usb_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first byte picks the transfer size, the second the reader's buffer size.
    const std::size_t transfer = 1 + data[0] % 64;
    const int bufferLength = 12 + data[1] * 16;
    data += 2;
    size -= 2;
    ConnsvcByteRing ring;
    ring.setCapacity(4096);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferLength));
    std::size_t offset = 0;
    while (offset < size) {
        const std::size_t n = std::min(transfer, size - offset);
        if (!ring.push(data + offset, n))
            ring.drop(ring.Size);  // a full ring: start over
        offset += n;
        for (;;) {
            int len = 0;
            const long st = ConnsvcRingPullMsg(ring, buffer.data(), bufferLength, &len);
            if (st == kConnsvcQueueBufferShort) {
                ring.drop(1);  // as the reader does with a message it cannot take
                continue;
            }
            if (st != 0)
                break;
            if (len < 16 || len > bufferLength || std::memcmp(buffer.data(), "CONN", 4) != 0)
                std::abort();
            ConnMessageView view;
            ConnProtParseMessage(buffer.data(), static_cast<std::size_t>(len), &view);
        }
    }
    return 0;
}
