// The byte rings between a phone's USB pipes and the daemon: the write queue holds whole
// outgoing CONN messages back to back, the read queue the bytes as they came from the pipe.
// `ConnsvcByteRing` is a plain fixed-capacity ring; the pull of one message cuts the stream
// on the signature "CONN" and skips anything else a byte at a time (a filler byte after a
// batch, garbage, or a header whose length cannot be a message).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct ConnsvcByteRing {
    std::vector<std::uint8_t> Buffer;  // capacity bytes
    std::size_t First = 0;             // position of the oldest byte
    std::size_t Size = 0;              // bytes held

    std::size_t capacity() const { return Buffer.size(); }
    std::size_t freeRoom() const { return Buffer.size() - Size; }
    bool empty() const { return Size == 0; }

    // Keeps what is held when it still fits (the oldest bytes first); otherwise empties the ring.
    void setCapacity(std::size_t capacity);
    void clear() {
        First = 0;
        Size = 0;
    }
    // Appends all `n` bytes or nothing.
    bool push(const std::uint8_t* data, std::size_t n);
    // Copies `n` bytes starting `offset` bytes after the oldest into `out` (n + offset <= Size).
    void peek(std::size_t offset, std::uint8_t* out, std::size_t n) const;
    void drop(std::size_t n);
};

// Results of `ConnsvcRingPullMsg` beside 0 (a whole message copied out).
inline constexpr long kConnsvcQueueNoMessage = 3;
inline constexpr long kConnsvcQueueBufferShort = -2;

// Cuts the next whole message out of `ring` into `buffer`. Returns 0 with `*messageLength` set;
// 3 when no whole message is held (leading bytes that cannot start a message are dropped);
// -2 when `bufferLength` is below 12 or smaller than the next message, which then stays in the
// ring and `*messageLength` tells its length. Caller holds the ring's lock.
long ConnsvcRingPullMsg(ConnsvcByteRing& ring, std::uint8_t* buffer, int bufferLength, int* messageLength,
                        std::size_t* skipped = nullptr);

// Appends the filler byte to a batch of `length` bytes whose length is a non-zero multiple of the
// bulk-OUT packet size (64 when unknown), so that the transfer never needs a zero-length packet.
// `batch` must have room for one more byte. Returns the new length.
int ConnsvcBatchAvoidZlp(std::uint8_t* batch, int length, int packetSize);

inline constexpr std::uint8_t kConnsvcFillerByte = 0x5A;
