#include "phoneevents/PhoneEventsServices.h"

PhoneEventsTimer::Id PhoneEventsTimer::after(double seconds, std::function<void()> fn) {
    return timers_.start(static_cast<int>(seconds * 1000), false, Qt::CoarseTimer, std::move(fn));
}

void PhoneEventsTimer::cancel(Id id) {
    timers_.cancel(id);
}

PhoneEventsTimer& PhoneEventsTimer::system() {
    static PhoneEventsTimer timer;
    return timer;
}
