#include "foundation/MTTimerTable.h"

#include <QTimer>

MTTimerTable::~MTTimerTable() {
    for (auto& [id, timer] : timers_) {
        delete timer;
    }
}

MTTimerTable::Id MTTimerTable::start(int ms, bool repeating, Qt::TimerType type, std::function<void()> fn) {
    const Id id = next_++;
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(!repeating);
    timer->setTimerType(type);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeating, fn = std::move(fn)] {
        if (!repeating) {
            if (auto it = timers_.find(id); it != timers_.end()) {
                it->second->deleteLater();
                timers_.erase(it);
            }
        }
        fn();
    });
    timers_[id] = timer;
    timer->start(ms);
    return id;
}

void MTTimerTable::cancel(Id id) {
    if (auto it = timers_.find(id); it != timers_.end()) {
        it->second->stop();
        it->second->deleteLater();
        timers_.erase(it);
    }
}
