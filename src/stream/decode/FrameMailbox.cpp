#include "stream/decode/FrameMailbox.h"

bool FrameMailbox::put(PicturePtr picture) {
    std::lock_guard lock(mutex_);
    const bool wasEmpty = !slot_;
    if (!wasEmpty) {
        ++skipped_;
    }
    slot_ = std::move(picture);
    return wasEmpty;
}

PicturePtr FrameMailbox::take() {
    std::lock_guard lock(mutex_);
    PicturePtr picture = std::move(slot_);
    slot_.reset();
    if (picture) {
        ++delivered_;
    }
    return picture;
}

void FrameMailbox::clear() {
    std::lock_guard lock(mutex_);
    slot_.reset();
}
