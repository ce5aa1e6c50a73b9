#include "drivers/kit/DataQueue.h"

namespace kit {

namespace {
constexpr size_t kEntryHeader = sizeof(uint32_t);
}

DataQueue::DataQueue(size_t capacityBytes) : capacity_(capacityBytes) {}

bool DataQueue::enqueue(std::span<const uint8_t> entry) {
    std::function<void()> notify;
    {
        std::lock_guard held(m_);
        const size_t need = kEntryHeader + entry.size();
        if (need > capacity_ - used_) {
            return false;
        }
        entries_.emplace_back(entry.begin(), entry.end());
        used_ += need;
        notify = notify_;
    }
    if (notify) {
        notify();
    }
    return true;
}

std::optional<std::vector<uint8_t>> DataQueue::dequeue() {
    std::lock_guard held(m_);
    if (entries_.empty()) {
        return std::nullopt;
    }
    auto entry = std::move(entries_.front());
    entries_.pop_front();
    used_ -= kEntryHeader + entry.size();
    return entry;
}

bool DataQueue::isEmpty() const {
    std::lock_guard held(m_);
    return entries_.empty();
}

size_t DataQueue::usedBytes() const {
    std::lock_guard held(m_);
    return used_;
}

void DataQueue::setNotification(std::function<void()> notify) {
    std::lock_guard held(m_);
    notify_ = std::move(notify);
}

}  // namespace kit
