// Byte rings of the USB transport and the message cutting on the pipe stream.
#include "conndaemon/connsvc_usb_queue.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::uint8_t kSig[4] = {'C', 'O', 'N', 'N'};
constexpr std::size_t kHeader = 12;
constexpr std::uint32_t kShortestMessage = 16;  // a header and a MessageType
}  // namespace

void ConnsvcByteRing::setCapacity(std::size_t capacity) {
    if (capacity == Buffer.size())
        return;
    std::vector<std::uint8_t> fresh(capacity);
    if (Size <= capacity) {
        peek(0, fresh.data(), Size);
    } else {
        Size = 0;
    }
    Buffer.swap(fresh);
    First = 0;
}

bool ConnsvcByteRing::push(const std::uint8_t* data, std::size_t n) {
    if (n > freeRoom())
        return false;
    if (n == 0)
        return true;
    const std::size_t cap = Buffer.size();
    const std::size_t end = (First + Size) % cap;
    const std::size_t first = std::min(n, cap - end);
    std::memcpy(Buffer.data() + end, data, first);
    std::memcpy(Buffer.data(), data + first, n - first);
    Size += n;
    return true;
}

void ConnsvcByteRing::peek(std::size_t offset, std::uint8_t* out, std::size_t n) const {
    if (n == 0)
        return;
    const std::size_t cap = Buffer.size();
    const std::size_t start = (First + offset) % cap;
    const std::size_t first = std::min(n, cap - start);
    std::memcpy(out, Buffer.data() + start, first);
    std::memcpy(out + first, Buffer.data(), n - first);
}

void ConnsvcByteRing::drop(std::size_t n) {
    n = std::min(n, Size);
    if (n == 0)
        return;
    First = (First + n) % Buffer.size();
    Size -= n;
    if (Size == 0)
        First = 0;
}

long ConnsvcRingPullMsg(ConnsvcByteRing& ring, std::uint8_t* buffer, int bufferLength, int* messageLength,
                        std::size_t* skipped) {
    if (bufferLength < static_cast<int>(kHeader))
        return kConnsvcQueueBufferShort;
    std::uint8_t head[kHeader];
    for (;;) {
        if (ring.Size < 4)
            return kConnsvcQueueNoMessage;
        ring.peek(0, head, 4);
        if (std::memcmp(head, kSig, 4) != 0) {
            ring.drop(1);
            if (skipped)
                ++*skipped;
            continue;
        }
        if (ring.Size < kHeader)
            return kConnsvcQueueNoMessage;
        ring.peek(0, head, kHeader);
        const std::uint32_t length = std::uint32_t(head[8]) | std::uint32_t(head[9]) << 8 |
                                     std::uint32_t(head[10]) << 16 | std::uint32_t(head[11]) << 24;
        if (length < kShortestMessage) {
            // Cannot hold a MessageType: not a message, resynchronise past it.
            ring.drop(1);
            if (skipped)
                ++*skipped;
            continue;
        }
        if (messageLength)
            *messageLength = static_cast<int>(std::min<std::uint32_t>(length, 0x7FFFFFFF));
        if (static_cast<std::uint64_t>(bufferLength) < length)
            return kConnsvcQueueBufferShort;
        if (ring.Size < length)
            return kConnsvcQueueNoMessage;
        ring.peek(0, buffer, length);
        ring.drop(length);
        return 0;
    }
}

int ConnsvcBatchAvoidZlp(std::uint8_t* batch, int length, int packetSize) {
    if (packetSize <= 0)
        packetSize = 64;
    if (length > 0 && length % packetSize == 0) {
        batch[length] = kConnsvcFillerByte;
        return length + 1;
    }
    return length;
}
