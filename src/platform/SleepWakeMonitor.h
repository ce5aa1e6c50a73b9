// Sleep and wake of the computer, from logind's PrepareForSleep signal
// (org.freedesktop.login1.Manager on /org/freedesktop/login1): true before the system sleeps,
// false after it woke. The system bus is used unless TV_LOGIND_BUS=session (tests run a fake
// logind on a private session bus).
//
// Threads: created and used on the main thread; the signals arrive there.
#pragma once

#include <QDBusConnection>
#include <QObject>

class SleepWakeMonitor : public QObject {
    Q_OBJECT
public:
    explicit SleepWakeMonitor(QObject* parent = nullptr);
    ~SleepWakeMonitor() override;

    // Subscribes to the signal once; false when the bus cannot be reached.
    bool start();
    void stop();
    bool isStarted() const { return started_; }

    // The bus the monitor listens on (by TV_LOGIND_BUS).
    static QDBusConnection bus();

signals:
    void willSleep();
    void didWake();

private slots:
    void prepareForSleep(bool start);

private:
    bool started_ = false;
};
