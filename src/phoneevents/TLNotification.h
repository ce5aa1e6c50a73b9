// One phone notification (or one notice the computer makes itself) as the dashboard list, the
// expanded views and the bubble show it: type, package, count, texts, time, icon, thumbnail, its
// sub-notifications (newest first), the reply flags, and the request texts that ask the phone to
// open or answer it. Records of the same package merge into one notification by the rules of
// its type (createSubNotification).
//
// Icons and thumbnails are fetched on the shared image queue, only from the phone: the address's
// placeholder "ipaddr" becomes the phone's address, and an address that does not point at the
// phone (or its USB forward) is never fetched.
//
// Threads: main thread (images come back to it from the queue).
#pragma once

#include <QImage>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/ServiceInfo.h"
#include "phoneevents/NotiSharedOperationQueue.h"
#include "phoneevents/NotificationRecord.h"
#include "phoneevents/PhoneEventsText.h"

class TLNotification : public QObject {
    Q_OBJECT
public:
    // Sub-notification keys.
    static inline const QString kTitle = QStringLiteral("TITLE");
    static inline const QString kDescription = QStringLiteral("DESCRIPTION");
    static inline const QString kTimer = QStringLiteral("TIMER");
    static inline const QString kIdentifier = QStringLiteral("IDENTIFIER");
    static inline const QString kMessageId = QStringLiteral("MESSAGE_ID");
    static inline const QString kAllowSnooze = QStringLiteral("ALLOW_SNOOZE");
    static inline const QString kAppName = QStringLiteral("APP_NAME");
    static inline const QString kIconImage = QStringLiteral("ICON_IMAGE");
    static inline const QString kSummaryType = QStringLiteral("SUMMARY_TYPE");
    static inline const QString kChildType = QStringLiteral("CHILD_TYPE");
    static inline const QString kPossibleReply = QStringLiteral("POSSIBLE_REPLY");
    static constexpr int kIconTries = 3;

    // The plain initialiser: type 0, no texts, no children.
    TLNotification();
    ~TLNotification() override;
    // A new notification from a checked record (its first record merged in).
    static std::shared_ptr<TLNotification> initWithArrayDetail(const NotificationRecord::Record& record);
    // Type and package of the record, quantity 0, no children.
    static std::shared_ptr<TLNotification> initFixedNotification(const NotificationRecord::Record& record);

    // The phone's address that replaces "ipaddr" in icon addresses ("127.0.0.1" until the main
    // channel sets it, and again when the channel goes).
    static void setConnectionType(const QString& host);
    static QString phoneAddress();
    // Over USB the phone's HTTP port is reached through a forward: the local address and port of
    // a phone port. Unset (Wi-Fi), addresses are opened on the phone's address as they stand.
    static void setPortForward(std::function<ServiceInfo(int)> forward);
    static std::function<ServiceInfo(int)> portForward();
    // An icon, thumbnail, art or track address checked against the phone (http or https to the
    // phone's address), or nothing when it does not point at the phone. Over USB it still names
    // the phone's own port: `phoneUrlResolver` gives the address to open.
    static std::optional<QUrl> phoneImageUrl(const QString& address);
    // Turns a checked address into the one to open: as it stands over Wi-Fi, through the forward
    // of its port over USB (nothing when there is none). Over USB it asks the daemon for the
    // forward, which can take seconds: the image queue runs it on its worker, never on the main
    // thread.
    static NotiSharedOperationQueue::Resolve phoneUrlResolver();

    // Merges one more record of the same package into this notification (synonym: add).
    void createSubNotification(const NotificationRecord::Record& record);
    void addSubNotification(const NotificationRecord::Record& record) { createSubNotification(record); }
    // Removes every child with this identifier; the head texts come from the first remaining one.
    void removeSubNotifyByIdentifier(const QString& identifier);
    // The display time of "H:MM" (empty for a text that is no time).
    static QString setTimerWithFormat(const QString& text);

    // The launch request of this notification (fields joined by "/&%").
    QString requestMessage() const;
    // The reply request; nothing for a missed call (type 0).
    std::optional<QString> requestMessageWithTextAndIdentifier(const QString& text,
                                                               const QString& identifier) const;

    // The label shows the current icon now and each later one.
    void setIconView(QLabel* view);
    // The label that shows a later thumbnail.
    void setThumbNailView(QLabel* view);
    // Fetches the icon at `url` (tried 3 times); on success it replaces the icon.
    void downloadProcessIcon(const QUrl& url);

    int getNotiType() const { return notiType; }
    const QList<QVariantMap>& subNotifies() const { return subNotifies_; }
    void setSubNotifies(const QList<QVariantMap>& children) { subNotifies_ = children; }
    void setIconImage(const QImage& image, const QString& name = {});

    // Properties, as the views read them.
    int notiType = 0;
    int quantity = 0;
    QString title;
    QString description;
    QString timer;
    QImage iconImage;
    QString iconName;  // the bundle image the icon came from; empty when fetched or none
    QImage thumbNail;
    QString packageName;
    QString idNotify;
    std::optional<QString> summaryText;
    QString replyText;
    bool summaryType = false;
    bool isPossibleReply = false;
    QString allowSnooze;
    QString appName;
    QString iconPath;
    QString oneSelf;

signals:
    void iconChanged();
    void thumbNailChanged();

private:
    void mergeAppNotification(const NotificationRecord::Record& record);
    void mergeOneMore(const NotificationRecord::Record& record, int storedType);
    void updateQuantity(int q);
    void fetchThumbNail(const QString& address);
    void showIcon();

    QList<QVariantMap> subNotifies_;
    QList<QPointer<QLabel>> iconViews_;
    QPointer<QLabel> thumbNailView_;
    QSet<QString> seenTexts_;  // "com.android.bluetooth": title + description already shown
    NotiSharedOperationQueue::CancelToken token_ = NotiSharedOperationQueue::makeToken();
};
