#include "dashboard/AutoStartNotice.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "dashboard/DashboardActions.h"
#include "foundation/Localized.h"
#include "foundation/NotificationCenter.h"
#include "foundation/VynDeskLogger.h"

AutoStartNotice::AutoStartNotice(QDBusConnection bus, std::function<void()> onSetNow, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), onSetNow_(std::move(onSetNow)) {
    bus_.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(quint32, QString)));
}

AutoStartNotice::~AutoStartNotice() {
    if (observer_ != 0) {
        NotificationCenter::defaultCenter().removeObserver(observer_);
    }
    bus_.disconnect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(quint32, QString)));
}

void AutoStartNotice::observe() {
    if (observer_ != 0) {
        return;
    }
    QPointer<AutoStartNotice> self(this);
    observer_ = NotificationCenter::defaultCenter().addObserver(DashboardNotification::smartTipForAutoStart,
                                                                [self](const Notification&) {
                                                                    if (self) {
                                                                        self->smartTipForAutoStart();
                                                                    }
                                                                });
}

void AutoStartNotice::smartTipForAutoStart() {
    const QString title = localized(QStringLiteral("PC_VYN_BODY_VYN_FOR_PC"), QStringLiteral("Vyn for PC"));
    const QString body = localized(
        QStringLiteral("PC_VYN_BODY_VYN_STARTED_AUTOMATICALLY_BECAUSE_THE_AUTO_START_SETTING_IS_TURNED_ON"),
        QStringLiteral("Vyn started automatically because the Auto start setting is turned on."));
    const QString setNow = localized(QStringLiteral("PC_VYN_BODY_SET_NOW"), QStringLiteral("Set now"));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}};
    call << QStringLiteral("Torvane Vyn") << quint32(0) << QString() << title << body
         << QStringList{kSetNowAction, setNow} << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<quint32> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            VYN_LOG("auto-start notice not delivered: %s", qPrintable(reply.error().message()));
            return;
        }
        id_ = reply.value();
        emit delivered(id_);
    });
}

void AutoStartNotice::actionInvoked(quint32 id, const QString& key) {
    if (id_ == 0 || id != id_ || key != kSetNowAction) {
        return;
    }
    if (onSetNow_) {
        onSetNow_();
    }
}
