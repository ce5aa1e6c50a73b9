// Helpers shared by the foundation tests: one QCoreApplication for the whole
// test binary (gtest_main owns main) and a bounded wait on a condition.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <functional>
#include "support/TestSupport.h"

// Runs the event loop for the events already queued (zero-delay timers included).
inline void drainEvents() {
    ensureTestApp();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
