#include "phoneevents/PhoneEventsServices.h"

#include <QTimer>

PhoneEventsTimer::~PhoneEventsTimer() {
    for (auto& [id, timer] : timers_) {
        delete timer;
    }
}

PhoneEventsTimer::Id PhoneEventsTimer::after(double seconds, std::function<void()> fn) {
    const Id id = next_++;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)] {
        // Forget the timer before running: `fn` may arm a new one.
        if (auto it = timers_.find(id); it != timers_.end()) {
            it->second->deleteLater();
            timers_.erase(it);
        }
        fn();
    });
    timers_[id] = timer;
    timer->start(static_cast<int>(seconds * 1000));
    return id;
}

void PhoneEventsTimer::cancel(Id id) {
    if (auto it = timers_.find(id); it != timers_.end()) {
        it->second->stop();
        it->second->deleteLater();
        timers_.erase(it);
    }
}

PhoneEventsTimer& PhoneEventsTimer::system() {
    static PhoneEventsTimer timer;
    return timer;
}
