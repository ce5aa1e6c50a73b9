// The dashboard notification list's rules: the texts of a row, the messages a click or a removal
// sends to the phone, which expanded view a hover opens, and the checks that keep a stale row
// index or a shared address that is no web address from doing anything.
//
// Threads: any (plain values).
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <optional>

// The fields of one phone notification the list reads.
struct DashboardNotify {
    QString title;
    QString description;
    QString timer;
    int quantity = 0;
    QString packageName;
    int notiType = 0;
    QString idNotify;
    QVariantList subNotifies;  // maps with "IDENTIFIER" and "DESCRIPTION"
    bool isPossibleReply = false;
    bool summaryType = false;
    QImage thumbNail;
    QImage iconImage;
};

namespace NotificationList {
inline const QString kUrlPackage = QStringLiteral("android.loomwire.noti.URL");
inline const QString kChromeUrlPackage = QStringLiteral("android.loomwire.noti.chrome.URL");

bool isAddressPackage(const QString& packageName);

// "NotiInfo" of the launch message after a click: "99/&%package/&%id".
QString launchInfo(const DashboardNotify& n);
// "NotiInfo" of the removal: "9/&%package" for types 2 and 9, else "99/&%package/&%id".
QString removalInfo(const DashboardNotify& n);

// The count label: empty below 1 and for a shared address's title (`internetUrlTitle`).
QString quantityText(const DashboardNotify& n, const QString& internetUrlTitle);
// The description, or `newNotificationFormat` ("%d") filled with the count when it is empty.
QString descriptionText(const DashboardNotify& n, const QString& newNotificationFormat);

// The web address a shared-address row opens: only http and https; nullopt otherwise.
std::optional<QUrl> sharedAddress(const QString& description);

// "row_%d" and back; nullopt for a malformed identifier or an index outside the list now.
QString rowIdentifier(int row);
std::optional<int> rowFromIdentifier(const QString& identifier, int count);

enum class ExpandView { None, Single, Grouped, Image, Reply };
struct ExpandChoice {
    ExpandView view = ExpandView::None;
    int replyType = -1;  // the reply view's type (0, 1 or 3)
    bool isCall = false;
    QString phoneNumber;
};
ExpandChoice chooseExpandView(const DashboardNotify& n, bool rowIsWrappedDescription);
}  // namespace NotificationList
