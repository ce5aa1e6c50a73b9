#include "dashboard/NotificationListLogic.h"

#include <QStringList>

namespace NotificationList {
namespace {
const QString kSeparator = QStringLiteral("/&%");
}

bool isAddressPackage(const QString& packageName) {
    return packageName == kUrlPackage || packageName == kChromeUrlPackage;
}

QString launchInfo(const DashboardNotify& n) {
    return QStringList{QStringLiteral("99"), n.packageName, n.idNotify}.join(kSeparator);
}

QString removalInfo(const DashboardNotify& n) {
    if (n.notiType == 2 || n.notiType == 9) {
        return QStringList{QString::number(n.notiType), n.packageName}.join(kSeparator);
    }
    return launchInfo(n);
}

QString quantityText(const DashboardNotify& n, const QString& internetUrlTitle) {
    if (n.quantity < 1 || n.title == internetUrlTitle) {
        return {};
    }
    return QString::number(n.quantity);
}

QString descriptionText(const DashboardNotify& n, const QString& newNotificationFormat) {
    if (!n.description.isEmpty()) {
        return n.description;
    }
    QString out = newNotificationFormat;
    return out.replace(QStringLiteral("%d"), QString::number(n.quantity));
}

std::optional<QUrl> sharedAddress(const QString& description) {
    const QUrl url(description.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return std::nullopt;
    }
    return url;
}

QString rowIdentifier(int row) {
    return QStringLiteral("row_%1").arg(row);
}

std::optional<int> rowFromIdentifier(const QString& identifier, int count) {
    const int underscore = identifier.indexOf(QLatin1Char('_'));
    if (underscore < 0) {
        return std::nullopt;
    }
    bool ok = false;
    const int row = identifier.mid(underscore + 1).toInt(&ok);
    if (!ok || row < 0 || row >= count) {
        return std::nullopt;
    }
    return row;
}

ExpandChoice chooseExpandView(const DashboardNotify& n, bool rowIsWrappedDescription) {
    ExpandChoice c;
    const qsizetype subs = n.subNotifies.size();
    if (n.isPossibleReply && subs >= 1) {
        c.view = ExpandView::Reply;
        if (n.notiType == 1) {
            c.isCall = true;
            c.replyType = n.quantity < 2 ? 1 : 3;
            if (c.replyType == 1) {
                c.phoneNumber = n.title.section(QLatin1Char(','), 0, 0);
            }
        } else if (n.notiType == 0) {
            c.isCall = true;
            c.replyType = n.quantity < 2 ? 0 : 3;
            if (c.replyType == 0) {
                c.phoneNumber = n.description;
            }
        } else {
            c.replyType = subs < 2 ? 1 : 3;
            if (c.replyType == 1) {
                c.phoneNumber = n.subNotifies.first().toMap().value(QStringLiteral("IDENTIFIER")).toString();
            }
        }
        return c;
    }
    if (subs > 1) {
        c.view = isAddressPackage(n.packageName) ? ExpandView::Single : ExpandView::Grouped;
        return c;
    }
    if (!n.thumbNail.isNull()) {
        c.view = ExpandView::Image;
        return c;
    }
    if (n.notiType == 2 || n.notiType == 9 || rowIsWrappedDescription) {
        return c;
    }
    c.view = ExpandView::Single;
    return c;
}

}  // namespace NotificationList
