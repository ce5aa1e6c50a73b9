#include "app/UserDefaultUtil.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/Settings.h"

namespace {
const QString kStartModeList = QStringLiteral("TLSettingStartModeList");
const QString kDisplayName = QStringLiteral("TLDeviceUserFrendlyDisplayName");

std::optional<QVariantList> decodeList(const QVariant& stored) {
    if (!stored.isValid()) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toByteArray());
    if (!doc.isArray()) {
        return std::nullopt;
    }
    return doc.array().toVariantList();
}
}  // namespace

UserDefaultUtil& UserDefaultUtil::sharedInstance() {
    static UserDefaultUtil instance(Settings::standardUserDefaults());
    return instance;
}

UserDefaultUtil::UserDefaultUtil(Settings& settings) : settings_(settings) {}

void UserDefaultUtil::saveWindowRotateDegree(int degrees) {
    settings_.setValue(QStringLiteral("windowRotateDegree"), degrees);
    settings_.synchronize();
}

int UserDefaultUtil::findWindowRotateDegree() const {
    return settings_.integerForKey(QStringLiteral("windowRotateDegree"));
}

void UserDefaultUtil::saveSkinSize(const QSizeF& size) {
    settings_.setValue(
        QStringLiteral("lastSkinSize"),
        QVariantMap{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}});
    settings_.synchronize();
}

QSizeF UserDefaultUtil::findSkinSize() const {
    const QVariantMap m = settings_.value(QStringLiteral("lastSkinSize")).toMap();
    return {m.value(QStringLiteral("width")).toDouble(), m.value(QStringLiteral("height")).toDouble()};
}

void UserDefaultUtil::saveKMSPhoneDirection(const QString& direction) {
    settings_.setValue(QStringLiteral("KMSSettingDevicePosition"), direction);
    settings_.synchronize();
}

QString UserDefaultUtil::findKMSPhoneDirection() const {
    return settings_.stringForKey(QStringLiteral("KMSSettingDevicePosition"));
}

void UserDefaultUtil::saveSharingOption(const QVariantMap& option) {
    QVariantList list = settings_.value(kStartModeList).toList();
    const QString name = option.value(kDisplayName).toString();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->toMap().value(kDisplayName).toString() == name) {
            list.erase(it);
            break;
        }
    }
    if (list.size() >= kMaxSharingOptions) {
        list.removeLast();
    }
    list.prepend(option);
    settings_.setValue(kStartModeList, list);
    settings_.synchronize();
}

std::optional<QVariantMap> UserDefaultUtil::savedSharingOptionWithUserFrendlyDisplayName(
    const QString& name) const {
    for (const QVariant& entry : settings_.value(kStartModeList).toList()) {
        const QVariantMap m = entry.toMap();
        if (m.value(kDisplayName).toString() == name) {
            return m;
        }
    }
    return std::nullopt;
}

std::optional<QVariantList> UserDefaultUtil::getListFavoritesAppByDeviceCode(const QString& code) const {
    if (code.isEmpty()) {
        return std::nullopt;
    }
    return decodeList(settings_.value(code));
}

QVariantList UserDefaultUtil::getListBlockedNotificationFromAppByDeviceCode(const QString& code) const {
    if (code.isEmpty()) {
        return {};
    }
    return decodeList(settings_.value(code)).value_or(QVariantList{});
}
