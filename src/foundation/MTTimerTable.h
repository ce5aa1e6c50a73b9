// Timers by id behind the modules' clock interfaces (the dashboard's, the phone events', the
// phone-screen window's), whose tests put clocks of their own in their place. Each timer runs its
// function once, or again and again, until withdrawn by its id. A one-shot timer is forgotten
// before its function runs, so the function may arm the next one or withdraw others.
//
// Threads: the thread that made the table; the functions run there.
#pragma once

#include <QObject>
#include <QtGlobal>
#include <functional>
#include <map>

class QTimer;

class MTTimerTable {
public:
    using Id = quint64;

    MTTimerTable() = default;
    // Withdraws every timer still armed.
    ~MTTimerTable();
    MTTimerTable(const MTTimerTable&) = delete;
    MTTimerTable& operator=(const MTTimerTable&) = delete;

    // Runs `fn` after `ms` milliseconds, then every `ms` when `repeating`. Never answers 0.
    Id start(int ms, bool repeating, Qt::TimerType type, std::function<void()> fn);
    // Withdraws the timer; an id that has run out or was withdrawn already is ignored.
    void cancel(Id id);
    bool isArmed(Id id) const { return timers_.count(id) != 0; }

private:
    QObject context_;  // parent of every timer, those withdrawn included until they are deleted
    std::map<Id, QTimer*> timers_;
    Id next_ = 1;
};
