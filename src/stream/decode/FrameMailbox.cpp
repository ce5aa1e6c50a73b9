#include "stream/decode/FrameMailbox.h"

#include <utility>

bool FrameMailbox::put(ShownPicture picture) {
    std::lock_guard lock(mutex_);
    const bool wasEmpty = !slot_.picture;
    if (!wasEmpty) {
        ++skipped_;
    }
    slot_ = std::move(picture);
    return wasEmpty;
}

ShownPicture FrameMailbox::take() {
    std::lock_guard lock(mutex_);
    ShownPicture picture = std::exchange(slot_, ShownPicture{});
    if (picture.picture) {
        ++delivered_;
    }
    return picture;
}

void FrameMailbox::clear() {
    std::lock_guard lock(mutex_);
    slot_ = {};
}
