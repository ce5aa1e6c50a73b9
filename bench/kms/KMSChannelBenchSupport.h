// What the two roads of the keyboard/mouse channel benchmark share: the clock both sides stamp
// with, pacing on the main thread's loop, and the figures printed.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "support/TestSupport.h"

namespace kmsbench {

using Clock = std::chrono::steady_clock;

// std::chrono::steady_clock is CLOCK_MONOTONIC, the clock of the simulated phone's stamps, in this
// process and in the phone's alike.
inline qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Turns the main thread's loop until `done` or the bound, through the one bounded wait: it sleeps
// between events, as the application's loop does. A wait that spun here took a core from the
// daemon and the phone (two pinned cores in all) while they moved the channel's bytes, a handicap
// the plain relay, blocked in its write, never had. Every figure is from the phone's own stamps,
// so when the wait notices an arrival does not enter them.
inline bool turnUntil(const std::function<bool()>& done, int boundMs = 30000) {
    return tvtest::waitFor(done, std::chrono::milliseconds(boundMs));
}

// Paces `count` calls at one per `period` (a millisecond unless given), keeping the loop turning
// in between.
inline void paced(int count, const std::function<void(int)>& send,
                  std::chrono::microseconds period = std::chrono::milliseconds(1)) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto due = start + period * i;
        while (Clock::now() < due) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
        }
        send(i);
    }
}

struct Figures {
    double p50us = 0;
    double p99us = 0;
    std::size_t count = 0;
};

inline Figures figures(std::vector<qint64> ns) {
    Figures f;
    f.count = ns.size();
    if (ns.empty()) {
        return f;
    }
    std::sort(ns.begin(), ns.end());
    f.p50us = double(ns[ns.size() / 2]) / 1000.0;
    f.p99us = double(ns[std::min(ns.size() - 1, ns.size() * 99 / 100)]) / 1000.0;
    return f;
}

// The two roads; each prints its figures and answers 0, or 1 when it could not run.
int runWifiRoad();
int runUsbRoad();

}  // namespace kmsbench
