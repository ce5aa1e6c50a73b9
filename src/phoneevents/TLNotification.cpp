#include "phoneevents/TLNotification.h"

#include <QPixmap>

#include "foundation/Bundle.h"
#include "foundation/PhoneUrl.h"
#include "foundation/VynDeskLogger.h"
#include "phoneevents/PhoneEventsText.h"

using NotificationRecord::Record;

namespace {

QString& phoneAddressStore() {
    static QString address = QStringLiteral("127.0.0.1");
    return address;
}

std::function<ServiceInfo(int)>& portForwardStore() {
    static std::function<ServiceInfo(int)> forward;
    return forward;
}

QString timeOf(const QString& text) {
    return NotificationRecord::formatTime(text).value_or(QString());
}

const QString kNone = QStringLiteral("none");
const QString kTrue = QStringLiteral("true");

}  // namespace

TLNotification::TLNotification() = default;

TLNotification::~TLNotification() {
    // Downloads still waiting for this notification have nobody to hand their image to.
    token_->store(true);
}

std::shared_ptr<TLNotification> TLNotification::initWithArrayDetail(const Record& record) {
    auto n = std::make_shared<TLNotification>();
    n->notiType = record.type;
    n->packageName = record.field(1);
    n->quantity = record.quantity;
    n->appName = record.field(7);
    n->createSubNotification(record);
    n->summaryText.reset();
    return n;
}

std::shared_ptr<TLNotification> TLNotification::initFixedNotification(const Record& record) {
    auto n = std::make_shared<TLNotification>();
    n->notiType = record.type;
    n->packageName = record.field(1);
    n->quantity = 0;
    return n;
}

void TLNotification::setConnectionType(const QString& host) {
    phoneAddressStore() = host;
}

QString TLNotification::phoneAddress() {
    return phoneAddressStore();
}

void TLNotification::setPortForward(std::function<ServiceInfo(int)> forward) {
    portForwardStore() = std::move(forward);
}

std::function<ServiceInfo(int)> TLNotification::portForward() {
    return portForwardStore();
}

std::optional<QUrl> TLNotification::phoneImageUrl(const QString& address) {
    return PhoneUrl::check(QUrl(address, QUrl::StrictMode), phoneAddress());
}

NotiSharedOperationQueue::Resolve TLNotification::phoneUrlResolver() {
    // A copy of the forward as it stands now: the worker never reads the main thread's store.
    std::function<ServiceInfo(int)> forward = portForwardStore();
    if (!forward) {
        return {};
    }
    return [forward = std::move(forward)](const QUrl& url) {
        return PhoneUrl::throughForward(url, forward(PhoneUrl::port(url)));
    };
}

QString TLNotification::setTimerWithFormat(const QString& text) {
    return timeOf(text);
}

void TLNotification::updateQuantity(int q) {
    if (q >= 1) {
        quantity = q;
    }
}

void TLNotification::setIconImage(const QImage& image, const QString& name) {
    iconImage = image;
    iconName = name;
    showIcon();
    emit iconChanged();
}

void TLNotification::createSubNotification(const Record& r) {
    const int t = r.type;
    switch (t) {
        case 0: {
            updateQuantity(r.quantity);
            isPossibleReply = true;
            const QStringList parts = r.field(4).split(QLatin1Char(','));
            title = r.field(3);
            description = parts.size() >= 2 ? parts.at(1) : parts.at(0);
            timer = timeOf(r.field(5));
            setIconImage(Bundle::mainBundleEx().imageNamed(QStringLiteral("notification_icon_misscall")),
                         QStringLiteral("notification_icon_misscall"));
            idNotify = r.field(8);
            if (quantity != 1) {
                description = r.field(4);
                subNotifies_.clear();
            } else {
                subNotifies_.prepend({{kTitle, r.field(3)},
                                      {kDescription, description},
                                      {kTimer, timeOf(r.field(5))},
                                      {kIdentifier, r.field(4)}});
            }
            break;
        }
        case 1: {
            updateQuantity(r.quantity);
            isPossibleReply = true;
            setIconImage(Bundle::mainBundleEx().imageNamed(QStringLiteral("notification_icon_message")),
                         QStringLiteral("notification_icon_message"));
            const QStringList parts = r.field(3).split(QLatin1Char(','));
            title = parts.size() >= 2 ? parts.at(1) : parts.at(0);
            description = r.field(4);
            timer = timeOf(r.field(5));
            if (r.size() >= 9) {
                idNotify = r.field(8);
            }
            if (quantity == 1) {
                subNotifies_.prepend({{kTitle, title},
                                      {kDescription, r.field(4)},
                                      {kMessageId, r.field(7)},
                                      {kTimer, timeOf(r.field(5))},
                                      {kIdentifier, r.field(3)}});
            }
            break;
        }
        case 2:
        case 9: {
            setIconImage(Bundle::mainBundleEx().imageNamed(QStringLiteral("noti_icon_alarm")),
                         QStringLiteral("noti_icon_alarm"));
            title = r.field(3);
            description = r.field(4);
            timer = timeOf(r.field(5));
            allowSnooze = r.field(6);
            QVariantMap child{{kTitle, title},
                              {kDescription, description},
                              {kTimer, timer},
                              {kAllowSnooze, r.field(6)},
                              {kAppName, r.field(7, QStringLiteral("nill"))}};
            if (r.size() >= 9) {
                child.insert(kIconImage, r.field(8));
            }
            subNotifies_.prepend(child);
            break;
        }
        case 3:
            mergeAppNotification(r);
            break;
        case 22:
            mergeOneMore(r, 1);
            break;
        case 24:
            mergeOneMore(r, 0);
            break;
        default:
            break;
    }
}

void TLNotification::mergeAppNotification(const Record& r) {
    const QString package = r.field(1);
    if (packageName == NotificationRecord::kBluetoothPackage) {
        const QString key = r.field(3) + r.field(4);
        if (seenTexts_.contains(key)) {
            return;  // the same text again
        }
        seenTexts_.insert(key);
    }
    updateQuantity(r.quantity);
    const bool video = package == NotificationRecord::kVideoPackage;
    QVariantMap child{
        {kTitle, video ? PhoneEventsText::tlk(QStringLiteral("TLK_SHARE_MODE_VIDEO")) : r.field(3)},
        {kDescription, r.field(4)},
        {kTimer, video ? r.field(5) : timeOf(r.field(5))},
        {kAppName, r.field(7, kNone)},
        {kIdentifier, r.field(8, kNone)},
        {kSummaryType, r.field(9, kNone)},
        {kChildType, r.field(10, kNone)},
        {kPossibleReply, r.field(11, kNone)}};
    idNotify = child.value(kIdentifier).toString();
    if (!isPossibleReply) {
        isPossibleReply = child.value(kPossibleReply).toString() == kTrue;
    }
    const bool childIsSummary = child.value(kSummaryType).toString() == kTrue;
    if (!summaryType || childIsSummary) {
        summaryType = childIsSummary;
        title = NotificationRecord::isAddressPackage(package)
                    ? PhoneEventsText::tlk(QStringLiteral("TLK_SHARE_MODE_INTERNET_URL"))
                    : child.value(kTitle).toString();
        description = r.field(4);
        timer = child.value(kTimer).toString();
        if (childIsSummary && quantity >= 2) {
            summaryText = description;
        }
    }
    if (child.value(kSummaryType).toString() == QLatin1String("false")) {
        quantity = quantity < 1 ? 0 : quantity + 1;
        subNotifies_.prepend(child);
    }
    if (package == NotificationRecord::kOwnAppPackage) {
        setIconImage(Bundle::mainBundleEx().imageNamed(QStringLiteral("bubble_icon_received")),
                     QStringLiteral("bubble_icon_received"));
        return;
    }
    const QString iconAddress = QString(r.field(6)).replace(QStringLiteral("ipaddr"), phoneAddress());
    if (iconPath != iconAddress) {
        iconPath = iconAddress;
        if (const auto url = phoneImageUrl(iconAddress)) {
            downloadProcessIcon(*url);
        } else if (!iconAddress.isEmpty()) {
            VYN_LOG("icon address of %s does not point at the phone; not fetched", qPrintable(package));
        }
    }
    if (r.size() >= 13 && r.field(12) != kNone) {
        fetchThumbNail(QString(iconAddress)
                           .replace(QStringLiteral(".data"), QStringLiteral("_%1.data").arg(r.field(12))));
    }
}

void TLNotification::mergeOneMore(const Record& r, int storedType) {
    notiType = storedType;
    if (title.isNull()) {
        title = QLatin1String("");
        description = QLatin1String("");
        timer = QLatin1String("");
    }
    if (subNotifies_.size() >= quantity) {
        return;
    }
    QVariantMap child{
        {kTitle, r.field(3)},
        {kDescription, storedType == 0 ? r.field(4).section(QLatin1Char(','), 0, 0) : r.field(4)}};
    // The entries stop at the first missing optional field.
    if (r.size() >= 8) {
        child.insert(kMessageId, r.field(7));
    }
    if (r.size() >= 9) {
        child.insert(kIdentifier, r.field(8));
        child.insert(kTimer, timeOf(r.field(5)));
    }
    subNotifies_.prepend(child);
}

void TLNotification::removeSubNotifyByIdentifier(const QString& identifier) {
    const QList<QVariantMap> copy = subNotifies_;
    for (const QVariantMap& child : copy) {
        if (child.value(kIdentifier).toString() == identifier) {
            subNotifies_.removeOne(child);
            seenTexts_.remove(child.value(kTitle).toString() + child.value(kDescription).toString());
        }
    }
    if (!subNotifies_.isEmpty()) {
        const QVariantMap& first = subNotifies_.first();
        timer = first.value(kTimer).toString();
        title = first.value(kTitle).toString();
        description = first.value(kDescription).toString();
        idNotify = first.value(kIdentifier).toString();
    }
}

QString TLNotification::requestMessage() const {
    const QString& sep = NotificationRecord::kSeparator;
    if (notiType == 19) {
        return QStringList{QStringLiteral("19"), packageName, idNotify, replyText}.join(sep);
    }
    if (notiType == 12) {
        // Without a first child there is no identifier to open it by: the field stays empty.
        const QString first =
            subNotifies_.isEmpty() ? QString() : subNotifies_.first().value(kIdentifier).toString();
        return QStringList{QStringLiteral("12"), packageName, first}.join(sep);
    }
    return QStringList{QString::number(notiType), packageName, QString::number(quantity)}.join(sep);
}

std::optional<QString> TLNotification::requestMessageWithTextAndIdentifier(const QString& text,
                                                                           const QString& identifier) const {
    const QString& sep = NotificationRecord::kSeparator;
    if (notiType == 0) {
        return std::nullopt;
    }
    if (notiType == 1) {
        // The text itself travels in the call-forward request, not here.
        return QStringList{QStringLiteral("102"), QStringLiteral("sms"), identifier}.join(sep);
    }
    return QStringList{QStringLiteral("19"), packageName, identifier, text}.join(sep);
}

void TLNotification::showIcon() {
    for (const QPointer<QLabel>& view : std::as_const(iconViews_)) {
        if (view && !iconImage.isNull()) {
            view->setPixmap(QPixmap::fromImage(iconImage));
        }
    }
}

void TLNotification::setIconView(QLabel* view) {
    if (!view) {
        return;
    }
    if (!iconImage.isNull()) {
        view->setPixmap(QPixmap::fromImage(iconImage));
    }
    iconViews_.removeAll(nullptr);
    if (!iconViews_.contains(view)) {
        iconViews_.append(view);
    }
}

void TLNotification::setThumbNailView(QLabel* view) {
    thumbNailView_ = view;
}

void TLNotification::downloadProcessIcon(const QUrl& url) {
    NotiSharedOperationQueue::shared().enqueue(
        url, kIconTries, this, token_,
        [this](const QByteArray& body) {
            const QImage image = QImage::fromData(body);
            if (!image.isNull()) {
                setIconImage(image);
            }
        },
        phoneUrlResolver());
}

void TLNotification::fetchThumbNail(const QString& address) {
    const auto url = phoneImageUrl(address);
    if (!url) {
        VYN_LOG("thumbnail address of %s does not point at the phone; not fetched", qPrintable(packageName));
        return;
    }
    NotiSharedOperationQueue::shared().enqueue(
        *url, 1, this, token_,
        [this](const QByteArray& body) {
            thumbNail = QImage::fromData(body);
            if (!thumbNail.isNull() && thumbNailView_) {
                thumbNailView_->setPixmap(QPixmap::fromImage(thumbNail));
            }
            emit thumbNailChanged();
        },
        phoneUrlResolver());
}
