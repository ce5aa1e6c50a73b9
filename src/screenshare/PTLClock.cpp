#include "screenshare/PTLClock.h"

#include <QElapsedTimer>
#include <cmath>

PTLClock& PTLClock::system() {
    static PTLSystemClock clock;
    return clock;
}

PTLClock::TimerId PTLSystemClock::schedule(double seconds, bool repeating, std::function<void()> fn) {
    return timers_.start(std::max(0, int(std::lround(seconds * 1000.0))), repeating, Qt::PreciseTimer,
                         std::move(fn));
}

void PTLSystemClock::cancel(TimerId id) {
    timers_.cancel(id);
}

bool PTLSystemClock::isScheduled(TimerId id) const {
    return timers_.isArmed(id);
}

double PTLSystemClock::now() const {
    // The monotonic clock's own reading (from about the machine's start), not the time since
    // the first call: a close recorded on it is long past when nothing was ever closed (0).
    QElapsedTimer t;
    t.start();
    return double(t.msecsSinceReference()) / 1000.0;
}

PTLClock::TimerId PTLSteppedClock::schedule(double seconds, bool repeating, std::function<void()> fn) {
    const TimerId id = next_++;
    timers_[id] = Timer{now_ + seconds, seconds, repeating, order_++, std::move(fn)};
    return id;
}

void PTLSteppedClock::cancel(TimerId id) {
    timers_.erase(id);
}

void PTLSteppedClock::advance(double seconds) {
    const double end = now_ + seconds + 1e-9;
    for (;;) {
        // The earliest due timer, first scheduled first among equals.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due <= end &&
                (next == timers_.end() || it->second.due < next->second.due ||
                 (it->second.due == next->second.due && it->second.order < next->second.order))) {
                next = it;
            }
        }
        if (next == timers_.end()) {
            break;
        }
        now_ = std::max(now_, next->second.due);
        const TimerId id = next->first;
        auto fn = next->second.fn;
        if (next->second.repeating && next->second.period > 0) {
            next->second.due += next->second.period;
            next->second.order = order_++;
        } else {
            timers_.erase(next);
        }
        fn();
        (void)id;
    }
    now_ = std::max(now_, end - 1e-9);
}
