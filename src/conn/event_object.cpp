// The auto-reset event.
#include "conn/event_object.h"

#include <chrono>

#include "conn/pxtrace.h"

namespace {

// Caller holds event->lock. Hands one wake-up to a sleeping waiter, or keeps
// the signal (state 2) for the next wait when nobody sleeps.
void SignalLocked(_EVENT_ITEM* event, bool all) {
    event->state.store(SIGNAL_STATE_SIGNALED);
    if (event->waiters == 0)
        return;
    event->wakeTokens = all ? event->waiters : std::min(event->wakeTokens + 1, event->waiters);
}

long WaitImpl(_EVENT_ITEM* event, bool timed, unsigned long milliseconds) {
    // The deadline is taken once, before sleeping; a steady clock keeps a wall
    // clock change from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> guard(event->lock);
    uint32_t old = event->state.exchange(SIGNAL_STATE_WAITING);
    if (old == SIGNAL_STATE_SIGNALED && event->waiters == 0) {
        // The signal came before the wait.
        event->state.store(SIGNAL_STATE_IDLE);
        if (!timed)
            CONN_LOG(1, DBG_LEVEL_INFO, "already signaled");
        return 0;
    }
    if (old == SIGNAL_STATE_SIGNALED)
        event->state.store(SIGNAL_STATE_SIGNALED);  // belongs to the waiters already asleep

    ++event->waiters;
    auto woken = [event] { return event->wakeTokens > 0; };
    bool signalled = true;
    if (timed)
        signalled = event->condition.wait_until(guard, deadline, woken);
    else
        event->condition.wait(guard, woken);
    if (signalled)
        --event->wakeTokens;
    --event->waiters;
    if (event->waiters == 0)
        event->state.store(SIGNAL_STATE_IDLE);
    if (!signalled) {
        CONN_LOG(1, DBG_LEVEL_INFO, "signal.timed_wait timeout");
        return -7;
    }
    return 0;
}

}  // namespace

void ConnSvc_InitEvent(_EVENT_ITEM* event) {
    std::lock_guard<std::mutex> guard(event->lock);
    event->state.store(SIGNAL_STATE_IDLE);
    event->wakeTokens = 0;
}

void ConnSvc_DestEvent(_EVENT_ITEM* event) {
    std::lock_guard<std::mutex> guard(event->lock);
    event->state.store(SIGNAL_STATE_IDLE);
}

void ConnSvc_WakeupSignal(_EVENT_ITEM* event) {
    {
        std::lock_guard<std::mutex> guard(event->lock);
        SignalLocked(event, false);
    }
    event->condition.notify_all();  // the token, not the notification, decides who wakes
    CONN_LOG(1, DBG_LEVEL_INFO, "signal %p", static_cast<void*>(event));
}

void ConnSvc_WakeupAllSignal(_EVENT_ITEM* event) {
    {
        std::lock_guard<std::mutex> guard(event->lock);
        SignalLocked(event, true);
    }
    event->condition.notify_all();
    CONN_LOG(1, DBG_LEVEL_INFO, "signal_all %p", static_cast<void*>(event));
}

long ConnSvc_WaitSignal(_EVENT_ITEM* event) {
    return WaitImpl(event, false, 0);
}

long ConnSvc_TimedWaitSignal(_EVENT_ITEM* event, unsigned long milliseconds) {
    return WaitImpl(event, true, milliseconds);
}
