// The phone's current notifications (newest first, at most one per package) and the list of apps
// whose notifications the user has blocked on the connected phone. One manager per connection.
//
// The blocked list is kept per phone serial number in the user defaults, as JSON under the key
// "BLOCKED_<serial>": an array of {"APP_PACKAGE", "APP_NAME", "APP_ICON" (PNG, Base64)}; the key
// is absent while the list is empty.
//
// Threads: main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "phoneevents/PhoneEventsServices.h"
#include "phoneevents/TLNotification.h"

class Settings;

class TLNotificationManager : public QObject {
    Q_OBJECT
public:
    using Notify = std::shared_ptr<TLNotification>;
    static inline const QString kAppPackage = QStringLiteral("APP_PACKAGE");
    static inline const QString kAppName = QStringLiteral("APP_NAME");
    static inline const QString kAppIcon = QStringLiteral("APP_ICON");
    static inline const QString kTrayIconNormalChange = QStringLiteral("TRAYICON_NORMAL_CHANGE");

    TLNotificationManager(Settings& settings, PhoneEventsServices services, QObject* parent = nullptr);
    ~TLNotificationManager() override;

    // A message of the main channel: {"DETAIL_MESSAGE": record, "NOTI_INITIAL": bool,
    // "ONE_SELF": text}. A record that does not parse is refused whole (logged, nothing changes).
    void handleReceivedMessage(const QVariantMap& message);
    void createNotifyWithMessage(const NotificationRecord::Record& record, const QVariantMap& message = {});
    void removeNotifyByMessage(const NotificationRecord::Record& record);

    // The first notification of `package`, or null.
    Notify notify(const QString& package) const;
    const std::vector<Notify>& notifies() const { return notifies_; }
    void removeNotification(const Notify& notification);
    Notify latestNotify() const { return latestNotify_; }
    void setLatestNotify(Notify n) { latestNotify_ = std::move(n); }

    bool isBlockNotificationApp(const QString& key) const;
    void addBlockNotifyApp(const QVariantMap& entry);
    void removeBlockNotifyApp(const QVariantMap& entry);
    void saveBlockedAppsList();
    const QVariantList& listBlockNotificationApps() const { return blocked_; }
    void setListBlockNotificationApps(const QVariantList& list) { blocked_ = list; }

    // The stored list of `serial` (empty when none is stored or it does not read).
    static QVariantList loadBlockedAppsList(const Settings& settings, const QString& serial);
    static QString blockedKey(const QString& serial) { return QStringLiteral("BLOCKED_") + serial; }

signals:
    // The list changed (an entry added, merged, moved to the front or removed).
    void notifiesChanged();

private:
    void insertFront(Notify n);
    QString serialNumber() const;

    Settings& settings_;
    PhoneEventsServices services_;
    std::vector<Notify> notifies_;
    Notify latestNotify_;
    QVariantList blocked_;
};
