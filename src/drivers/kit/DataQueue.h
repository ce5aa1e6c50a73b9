// A client's queue of entries (a u32 size, then the entry's bytes) in a fixed number of bytes,
// filled by the driver and emptied by the client. Any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace kit {

class DataQueue {
public:
    explicit DataQueue(size_t capacityBytes);
    DataQueue(const DataQueue&) = delete;
    DataQueue& operator=(const DataQueue&) = delete;

    // False (nothing queued) when the entry and its size field do not fit in the room left.
    bool enqueue(std::span<const uint8_t> entry);
    std::optional<std::vector<uint8_t>> dequeue();
    bool isEmpty() const;
    size_t usedBytes() const;
    size_t capacity() const { return capacity_; }
    // Called after each entry is queued (on the enqueuing thread, without the queue's lock).
    void setNotification(std::function<void()> notify);

private:
    const size_t capacity_;
    mutable std::mutex m_;
    std::deque<std::vector<uint8_t>> entries_;
    size_t used_ = 0;
    std::function<void()> notify_;
};

}  // namespace kit
