// The desktop's screen lock, from the session's screen saver: org.freedesktop.ScreenSaver's
// ActiveChanged signal on the session bus (the desktops' lockers emit it with true as the screen
// locks). The session bus is this user's own session, so the signal is the lock of the screen the
// user sits at; logind's Lock signal would be a request to lock, not word that the screen is locked,
// and its LockedHint is set only by lockers that choose to.
//
// Threads: created and used on the main thread; the signal arrives there.
#pragma once

#include <QObject>

class ScreenLockMonitor : public QObject {
    Q_OBJECT
public:
    explicit ScreenLockMonitor(QObject* parent = nullptr);
    ~ScreenLockMonitor() override;

    // Subscribes once; false when the session bus cannot be reached.
    bool start();
    void stop();

signals:
    void screenLocked();

private slots:
    void activeChanged(bool active);

private:
    bool started_ = false;
};
