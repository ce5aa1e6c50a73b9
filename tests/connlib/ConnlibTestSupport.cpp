#include "ConnlibTestSupport.h"

#include <cstring>

Recorder& Recorder::instance() {
    static Recorder r;
    return r;
}

void Recorder::Callback(int category, int type, void* info) {
    Noti n{};
    n.category = category;
    n.type = type;
    if (category == CONN_NOTI_CATEGORY_DEVICE)
        std::memcpy(&n.device, info, sizeof n.device);
    else
        std::memcpy(&n.app, info, sizeof n.app);
    Recorder& r = instance();
    std::lock_guard<std::mutex> guard(r.lock_);
    r.seen_.push_back(n);
    r.changed_.notify_all();
}

void Recorder::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.clear();
}

std::vector<Noti> Recorder::Snapshot() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
}

bool Recorder::WaitForCount(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, bound, [&] { return seen_.size() >= count; });
}
