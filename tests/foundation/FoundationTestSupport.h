// Helpers shared by the foundation tests: one QCoreApplication for the whole
// test binary (gtest_main owns main) and a bounded wait on a condition.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <functional>

inline QCoreApplication* ensureTestApp() {
    static int argc = 1;
    static char name[] = "tv_foundation_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 2000) {
    ensureTestApp();
    return QTest::qWaitFor(done, timeoutMs);
}

// Runs the event loop for the events already queued (zero-delay timers included).
inline void drainEvents() {
    ensureTestApp();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
