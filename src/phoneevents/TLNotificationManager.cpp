#include "phoneevents/TLNotificationManager.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"

using NotificationRecord::Record;

namespace {

QString encodeImage(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

bool sameEntry(const QVariantMap& a, const QVariantMap& b) {
    return a.value(TLNotificationManager::kAppPackage).toString() ==
               b.value(TLNotificationManager::kAppPackage).toString() &&
           a.value(TLNotificationManager::kAppName).toString() ==
               b.value(TLNotificationManager::kAppName).toString() &&
           a.value(TLNotificationManager::kAppIcon).value<QImage>() ==
               b.value(TLNotificationManager::kAppIcon).value<QImage>();
}

}  // namespace

TLNotificationManager::TLNotificationManager(Settings& settings, PhoneEventsServices services,
                                             QObject* parent)
    : QObject(parent), settings_(settings), services_(services) {}

TLNotificationManager::~TLNotificationManager() = default;

QString TLNotificationManager::serialNumber() const {
    return services_.mainController ? services_.mainController->serialNumber() : QString();
}

void TLNotificationManager::handleReceivedMessage(const QVariantMap& message) {
    const QString text = message.value(QStringLiteral("DETAIL_MESSAGE")).toString();
    QString why;
    const auto record = NotificationRecord::parse(text, &why);
    if (!record) {
        // The record's texts are the user's messages: only its shape goes to the log.
        VYN_LOG("notification record of %lld characters refused: %s", static_cast<long long>(text.size()),
                qPrintable(why));
        return;
    }
    if (record->field(1) == NotificationRecord::kOwnAppPackage &&
        record->field(2) == NotificationRecord::kSharedViaInternet) {
        return;
    }
    switch (record->type) {
        case 0:
        case 1:
            if (record->quantity == 0) {
                return;
            }
            createNotifyWithMessage(*record, message);
            break;
        case 99:
            removeNotifyByMessage(*record);
            break;
        default:
            createNotifyWithMessage(*record, message);
            break;
    }
}

void TLNotificationManager::createNotifyWithMessage(const Record& record, const QVariantMap& message) {
    const QString p = record.field(1);
    if (!isBlockNotificationApp(p) && services_.windows) {
        services_.windows->changeTrayIconMessage();
    }
    Notify existing = notify(p);
    if (record.field(3) == NotificationRecord::kSharedViaInternet) {
        return;
    }
    if (!message.value(QStringLiteral("NOTI_INITIAL")).toBool() && p == NotificationRecord::kOwnAppPackage) {
        // The product's own app tells about itself: a passing notice, never a list entry.
        if (!isBlockNotificationApp(p)) {
            latestNotify_ = TLNotification::initWithArrayDetail(record);
        }
        return;
    }
    if (existing) {
        if (isBlockNotificationApp(p)) {
            removeNotification(existing);
            return;
        }
        std::erase(notifies_, existing);
        existing->createSubNotification(record);
        insertFront(existing);
    } else {
        const bool oneSelf = message.contains(QStringLiteral("ONE_SELF"));
        const QString key = oneSelf ? p + QStringLiteral(".oneself") : p;
        if (isBlockNotificationApp(key)) {
            return;
        }
        Notify n = TLNotification::initWithArrayDetail(record);
        if (oneSelf) {
            n->oneSelf = message.value(QStringLiteral("ONE_SELF")).toString();
        }
        insertFront(n);
    }
    latestNotify_ = notifies_.front();
}

void TLNotificationManager::insertFront(Notify n) {
    notifies_.insert(notifies_.begin(), std::move(n));
    emit notifiesChanged();
}

void TLNotificationManager::removeNotifyByMessage(const Record& record) {
    const QString p = record.field(1);
    if (p == NotificationRecord::kVideoPackage) {
        if (Notify n = notify(p)) {
            removeNotification(n);
        }
        return;
    }
    const QString identifier = record.field(8);
    if (Notify n = notify(p)) {
        switch (n->notiType) {
            case 0:
            case 1:
            case 2:
            case 9:
                removeNotification(n);
                break;
            case 3:
                n->removeSubNotifyByIdentifier(identifier);
                if (n->subNotifies().isEmpty()) {
                    removeNotification(n);
                } else {
                    emit notifiesChanged();
                }
                break;
            default:
                break;
        }
    }
    latestNotify_.reset();
    NotificationCenter::defaultCenter().post(kTrayIconNormalChange);
}

TLNotificationManager::Notify TLNotificationManager::notify(const QString& package) const {
    for (const Notify& n : notifies_) {
        if (n->packageName == package) {
            return n;
        }
    }
    return nullptr;
}

void TLNotificationManager::removeNotification(const Notify& notification) {
    if (std::erase(notifies_, notification) > 0) {
        emit notifiesChanged();
    }
}

bool TLNotificationManager::isBlockNotificationApp(const QString& key) const {
    for (const QVariant& entry : blocked_) {
        if (entry.toMap().value(kAppPackage).toString() == key) {
            return true;
        }
    }
    return false;
}

void TLNotificationManager::addBlockNotifyApp(const QVariantMap& entry) {
    const QString package = entry.value(kAppPackage).toString();
    for (const Notify& n : notifies_) {
        QString key = n->packageName;
        if (key == NotificationRecord::kOwnAppPackage && !n->oneSelf.isEmpty()) {
            key = QStringLiteral("%1.oneself").arg(key);
        }
        if (key == package) {
            removeNotification(n);
            break;
        }
    }
    blocked_.append(entry);
    saveBlockedAppsList();
}

void TLNotificationManager::removeBlockNotifyApp(const QVariantMap& entry) {
    blocked_.removeIf([&](const QVariant& v) { return sameEntry(v.toMap(), entry); });
    saveBlockedAppsList();
}

void TLNotificationManager::saveBlockedAppsList() {
    const QString serial = serialNumber();
    if (serial.isEmpty()) {
        VYN_LOG("no phone serial number: blocked list not saved");
        return;
    }
    const QString key = blockedKey(serial);
    settings_.remove(key);
    if (!blocked_.isEmpty()) {
        QJsonArray array;
        for (const QVariant& v : blocked_) {
            const QVariantMap entry = v.toMap();
            array.append(QJsonObject{{kAppPackage, entry.value(kAppPackage).toString()},
                                     {kAppName, entry.value(kAppName).toString()},
                                     {kAppIcon, encodeImage(entry.value(kAppIcon).value<QImage>())}});
        }
        settings_.setValue(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    }
    settings_.synchronize();
}

QVariantList TLNotificationManager::loadBlockedAppsList(const Settings& settings, const QString& serial) {
    QVariantList list;
    if (serial.isEmpty()) {
        return list;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(settings.value(blockedKey(serial)).toString().toUtf8());
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        if (!o.value(kAppPackage).isString()) {
            continue;
        }
        QVariantMap entry{{kAppPackage, o.value(kAppPackage).toString()},
                          {kAppName, o.value(kAppName).toString()}};
        const QImage icon =
            QImage::fromData(QByteArray::fromBase64(o.value(kAppIcon).toString().toLatin1()), "PNG");
        entry.insert(kAppIcon, icon);
        list.append(entry);
    }
    return list;
}
