// What the tests of every module share: one application object per test binary (gtest_main owns
// main, so the first test that needs the event loop makes it) and bounded waits that turn the event
// loop until a condition holds.
//
// A binary whose tests need widgets says so once in a header its tests include:
//     inline const bool kWidgetsTestApp = tvtest::wantWidgets();
// and one whose tests read the run's own log wants a data folder of its own:
//     inline const bool kOwnDataHome = tvtest::wantOwnDataHome();
// Both run before main, so the application is made the way the binary needs it.
#pragma once

#include <errno.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

namespace tvtest {

struct AppWishes {
    bool widgets = false;
    bool ownDataHome = false;
};

inline AppWishes& appWishes() {
    static AppWishes wishes;
    return wishes;
}

// The application made on first use is a QApplication.
inline bool wantWidgets() {
    appWishes().widgets = true;
    return true;
}

// XDG_DATA_HOME points at a temporary folder of this run before the application is made, so the
// run's log and data are its own and tests can read what was logged.
inline bool wantOwnDataHome() {
    appWishes().ownDataHome = true;
    return true;
}

// The bound of a wait when a test names none: long enough for a busy two-core machine; a wait
// that holds returns as soon as it holds.
inline constexpr int kWaitMs = 20000;

}  // namespace tvtest

inline QCoreApplication* ensureTestApp() {
    if (!QCoreApplication::instance()) {
        if (tvtest::appWishes().ownDataHome) {
            static QTemporaryDir dataHome;
            qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        }
        static int argc = 1;
        static char* argv[] = {program_invocation_short_name, nullptr};
        if (tvtest::appWishes().widgets) {
            new QApplication(argc, argv);
        } else {
            new QCoreApplication(argc, argv);
        }
    }
    return QCoreApplication::instance();
}

namespace tvtest {

// The one bounded wait of the tests and benchmarks: turns the event loop until `done` holds or
// `timeout` passes, and answers `done()`. Nothing is turned when `done` already holds (a turn
// could undo it). Each turn sleeps until an event arrives or a 5 ms tick passes: a condition an
// event sets is seen at once, one another thread sets within the tick, and the wait never spins
// a core (a benchmark's timed work shares the machine with it). Objects released with
// deleteLater() go at each turn, as they would in the running program's loop.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    ensureTestApp();
    if (done()) {
        return true;
    }
    const QDeadlineTimer deadline(timeout);
    QTimer tick;
    tick.start(5);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done()) {
            return true;
        }
    } while (!deadline.hasExpired());
    return false;
}

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    return waitFor(done, std::chrono::milliseconds(timeoutMs));
}

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return waitFor(done, timeout);
}

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    return waitFor(done, timeoutMs);
}

}  // namespace tvtest

// Most tests call the wait unqualified.
using tvtest::waitFor;
using tvtest::waitUntil;
