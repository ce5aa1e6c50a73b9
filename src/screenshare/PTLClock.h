// The timers of the screen-sharing session behind one small interface, so that tests step time
// by hand: the enable repetition, the side-button repeats, the gesture steps, the delayed hooks
// and the file-list poll. The system clock runs them as single-shot and repeating Qt timers on
// the main thread.
//
// Threads: main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <map>

#include "foundation/MTTimerTable.h"

class PTLClock {
public:
    using TimerId = quint64;

    virtual ~PTLClock() = default;

    // Runs `fn` after `seconds` (0: on the next pass of the event loop), again every `seconds`
    // when `repeating`. Never 0.
    virtual TimerId schedule(double seconds, bool repeating, std::function<void()> fn) = 0;
    // Withdraws a timer; harmless for one that has fired or is unknown.
    virtual void cancel(TimerId id) = 0;
    virtual bool isScheduled(TimerId id) const = 0;
    // Monotonic seconds.
    virtual double now() const = 0;

    // The process's clock on Qt timers.
    static PTLClock& system();
};

// The Qt-timer clock.
class PTLSystemClock : public PTLClock {
public:
    TimerId schedule(double seconds, bool repeating, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    bool isScheduled(TimerId id) const override;
    double now() const override;

private:
    MTTimerTable timers_;
};

// A clock that moves only when told: timers fire, in due order, inside advance().
class PTLSteppedClock : public PTLClock {
public:
    TimerId schedule(double seconds, bool repeating, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    bool isScheduled(TimerId id) const override { return timers_.count(id) != 0; }
    double now() const override { return now_; }

    // Moves time forward by `seconds`, firing every timer that falls due on the way (a timer
    // due exactly at the end fires too; advance(0) fires what is due now).
    void advance(double seconds);
    size_t pending() const { return timers_.size(); }

private:
    struct Timer {
        double due;
        double period;
        bool repeating;
        quint64 order;
        std::function<void()> fn;
    };
    std::map<TimerId, Timer> timers_;
    double now_ = 0;
    TimerId next_ = 1;
    quint64 order_ = 0;
};
