#include "drivers/mtp/CirQueue.h"

#include <algorithm>
#include <cstring>

namespace mtp {

namespace {

size_t copyOut(const _CirQueue& q, size_t from, uint8_t* buf, size_t len) {
    const size_t first = std::min(len, q.size - from);
    std::memcpy(buf, q.storage.data() + from, first);
    if (len > first) {
        std::memcpy(buf + first, q.storage.data(), len - first);
    }
    return (from + len) % q.size;
}

}  // namespace

bool AllocateRingBuffer(_CirQueue& q, size_t size) {
    std::lock_guard held(q.lock);
    q.storage.assign(size, 0);
    q.size = size;
    q.head = q.tail = q.used = 0;
    return true;
}

void FreeRingBuffer(_CirQueue& q) {
    std::lock_guard held(q.lock);
    std::vector<uint8_t>().swap(q.storage);
    q.size = q.head = q.tail = q.used = 0;
}

size_t AddToQueue(_CirQueue& q, const uint8_t* data, size_t len) {
    std::lock_guard held(q.lock);
    if (q.size == 0 || !data) {
        return 0;
    }
    len = std::min(len, q.size - q.used);
    const size_t first = std::min(len, q.size - q.head);
    std::memcpy(q.storage.data() + q.head, data, first);
    if (len > first) {
        std::memcpy(q.storage.data(), data + first, len - first);
    }
    q.head = (q.head + len) % q.size;
    q.used += len;
    return len;
}

size_t RemoveFromQueue(_CirQueue& q, uint8_t* buf, size_t len) {
    std::lock_guard held(q.lock);
    if (q.size == 0 || !buf) {
        return 0;
    }
    len = std::min(len, q.used);
    q.tail = copyOut(q, q.tail, buf, len);
    q.used -= len;
    return len;
}

size_t RemoveFromQueueInPlace(_CirQueue& q, size_t len, const RingTake& take) {
    std::lock_guard held(q.lock);
    if (q.size == 0) {
        return 0;
    }
    len = std::min(len, q.used);
    const size_t first = std::min(len, q.size - q.tail);
    take(std::span<const uint8_t>(q.storage.data() + q.tail, first),
         std::span<const uint8_t>(q.storage.data(), len - first));
    q.tail = (q.tail + len) % q.size;
    q.used -= len;
    return len;
}

size_t PeekFromQueue(_CirQueue& q, uint8_t* buf, size_t len) {
    std::lock_guard held(q.lock);
    if (q.size == 0 || !buf) {
        return 0;
    }
    len = std::min(len, q.used);
    copyOut(q, q.tail, buf, len);
    return len;
}

size_t ClearQueue(_CirQueue& q) {
    std::lock_guard held(q.lock);
    const size_t dropped = q.used;
    q.head = q.tail = q.used = 0;
    return dropped;
}

size_t FreeSpaceInQueueWithLock(_CirQueue& q) {
    std::lock_guard held(q.lock);
    return q.size - q.used;
}

size_t UsedSpaceInQueueWithLock(_CirQueue& q) {
    std::lock_guard held(q.lock);
    return q.used;
}

}  // namespace mtp
