// The MTP driver's receive ring: the bytes that arrive on bulk-IN wait here until the
// container transport takes them. One lock guards the pointers and the count; the copies are
// at most two block copies around the end of the storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace mtp {

inline constexpr size_t kRxQueueSize = 0x190000;  // 1,638,400 bytes

struct _CirQueue {
    std::vector<uint8_t> storage;  // empty until allocated
    size_t head = 0;               // where the next byte is written
    size_t tail = 0;               // where the next byte is read
    size_t size = 0;
    size_t used = 0;
    std::mutex lock;
};

bool AllocateRingBuffer(_CirQueue& q, size_t size = kRxQueueSize);
void FreeRingBuffer(_CirQueue& q);
// Copies in until `len` bytes or the ring is full; the number copied.
size_t AddToQueue(_CirQueue& q, const uint8_t* data, size_t len);
// Takes out until `len` bytes or the ring is empty; the number taken.
size_t RemoveFromQueue(_CirQueue& q, uint8_t* buf, size_t len);
// Bytes handed out where they lie in the storage: one or two parts (around its end), valid only
// while the call that hands them runs.
using RingTake = std::function<void(std::span<const uint8_t> first, std::span<const uint8_t> second)>;
// Takes out until `len` bytes or the ring is empty, as RemoveFromQueue, but hands them to
// `take` in place instead of copying them. `take` runs under the ring's lock: it must not wait.
size_t RemoveFromQueueInPlace(_CirQueue& q, size_t len, const RingTake& take);
// Copies up to `len` bytes from the read end without taking them.
size_t PeekFromQueue(_CirQueue& q, uint8_t* buf, size_t len);
// Drops every waiting byte; the number dropped.
size_t ClearQueue(_CirQueue& q);
size_t FreeSpaceInQueueWithLock(_CirQueue& q);
size_t UsedSpaceInQueueWithLock(_CirQueue& q);

}  // namespace mtp
