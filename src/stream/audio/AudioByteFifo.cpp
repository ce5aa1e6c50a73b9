#include "stream/audio/AudioByteFifo.h"

#include <cstring>

void AudioByteFifo::append(const uint8_t* data, size_t size) {
    std::lock_guard lock(mutex_);
    appended_ += size;
    if (overflowed_) {
        return;
    }
    bytes_.append(reinterpret_cast<const char*>(data), qsizetype(size));
    if (size_t(bytes_.size()) > kMaxBacklog) {
        bytes_.clear();
        overflowed_ = true;
    }
}

bool AudioByteFifo::render(uint8_t* out, size_t n) {
    std::lock_guard lock(mutex_);
    // A backlog dropped since the last pull leaves this pull silent (nothing is queued), and
    // the queue takes sound again from now on.
    overflowed_ = false;
    if (size_t(bytes_.size()) > n) {
        std::memcpy(out, bytes_.constData(), n);
        bytes_.remove(0, qsizetype(n));
        return true;
    }
    std::memset(out, 0, n);
    return false;
}

void AudioByteFifo::clear() {
    std::lock_guard lock(mutex_);
    bytes_.clear();
    overflowed_ = false;
}

size_t AudioByteFifo::size() const {
    std::lock_guard lock(mutex_);
    return size_t(bytes_.size());
}

uint64_t AudioByteFifo::bytesAppended() const {
    std::lock_guard lock(mutex_);
    return appended_;
}
