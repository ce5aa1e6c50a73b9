// The notice that the application started by itself at login: a desktop notification
// (org.freedesktop.Notifications on the session bus) with a "Set now" action that opens the
// settings. Shown on "smartTipForAutoStart", which the start-up posts when the launch count says
// so (DashboardActions::checkVXHExecutionCount).
//
// Threads: main thread.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <functional>

class AutoStartNotice : public QObject {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kSetNowAction = QStringLiteral("set-now");

    // `onSetNow` runs when the user picks the action (the settings window opens).
    AutoStartNotice(QDBusConnection bus, std::function<void()> onSetNow, QObject* parent = nullptr);
    ~AutoStartNotice() override;

    // Observes "smartTipForAutoStart" and shows the notice on it.
    void observe();
    // Sends the notification; the answer's id is kept to match the action.
    void smartTipForAutoStart();
    quint32 notificationId() const { return id_; }

signals:
    void delivered(quint32 id);

private slots:
    void actionInvoked(quint32 id, const QString& key);

private:
    QDBusConnection bus_;
    std::function<void()> onSetNow_;
    quint32 id_ = 0;
    quint64 observer_ = 0;
};
