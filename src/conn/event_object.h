// An auto-reset event shared by the daemon and the library: a signal given
// while nobody waits is kept and consumed by the next wait; several signals
// before a wait count as one; a wait always leaves the event idle.
//
// Threads: any thread may signal or wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

enum SIGNAL_STATE : uint32_t {
    SIGNAL_STATE_IDLE = 0,
    SIGNAL_STATE_WAITING = 1,
    SIGNAL_STATE_SIGNALED = 2,
};

struct _EVENT_ITEM {
    std::mutex lock;                    // guards the wait and the wake-up
    std::condition_variable condition;  // where waiters sleep
    std::atomic<uint32_t> state{SIGNAL_STATE_IDLE};
    // Guarded by `lock`: threads asleep in a wait, and how many of them a
    // signal has released (so that "wake one" wakes exactly one, and a
    // spurious wake-up is told apart from a real one).
    uint32_t waiters = 0;
    uint32_t wakeTokens = 0;
};

void ConnSvc_InitEvent(_EVENT_ITEM* event);
void ConnSvc_DestEvent(_EVENT_ITEM* event);
void ConnSvc_WakeupSignal(_EVENT_ITEM* event);
void ConnSvc_WakeupAllSignal(_EVENT_ITEM* event);
// Waits without limit; returns 0.
long ConnSvc_WaitSignal(_EVENT_ITEM* event);
// Returns 0 when signalled, -7 when `milliseconds` passed first.
long ConnSvc_TimedWaitSignal(_EVENT_ITEM* event, unsigned long milliseconds);
