// A thin layer over the user defaults for values several windows share: the phone window's
// rotation, the last skin size, the phone side in keyboard/mouse mode, the per-phone sharing
// options (newest first, at most 200) and the per-phone favourite and blocked app lists (JSON).
// Every save is written through at once.
#pragma once

#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

class Settings;

class UserDefaultUtil {
public:
    static constexpr int kMaxSharingOptions = 200;

    static UserDefaultUtil& sharedInstance();
    explicit UserDefaultUtil(Settings& settings);

    void saveWindowRotateDegree(int degrees);
    int findWindowRotateDegree() const;
    void saveSkinSize(const QSizeF& size);
    QSizeF findSkinSize() const;
    void saveKMSPhoneDirection(const QString& direction);
    QString findKMSPhoneDirection() const;

    void saveSharingOption(const QVariantMap& option);
    std::optional<QVariantMap> savedSharingOptionWithUserFrendlyDisplayName(const QString& name) const;

    // nullopt for an empty code or nothing stored.
    std::optional<QVariantList> getListFavoritesAppByDeviceCode(const QString& code) const;
    QVariantList getListBlockedNotificationFromAppByDeviceCode(const QString& code) const;

private:
    Settings& settings_;
};
