#include "phoneevents/TLExpandableNotificationDBView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "widgets/TLTextView.h"

namespace {

int expandViewState = 0;

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Phone texts: markup stays literal.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// ---- base ----

void TLExpandableNotificationDBView::setExpandableViewState(int state) {
    expandViewState = state;
}

int TLExpandableNotificationDBView::stateExpandView() {
    return expandViewState;
}

TLExpandableNotificationDBView::TLExpandableNotificationDBView(QWidget* parent)
    : QWidget(parent),
      notifyIcon_(new QLabel(this)),
      notifyTitle_(plainLabel(this)),
      notifyTimer_(plainLabel(this)) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    resize(kWidth, kHeadHeight);
    notifyIcon_->setGeometry(12, 8, 32, 32);
    notifyIcon_->setScaledContents(true);
    notifyTitle_->setGeometry(54, 8, 250, 18);
    notifyTimer_->setGeometry(kWidth - 64, 8, 54, 18);
    notifyTimer_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TLExpandableNotificationDBView::setNotify(std::shared_ptr<TLNotification> notification) {
    notify_ = std::move(notification);
    if (!notify_) {
        return;
    }
    notifyTitle_->setText(notify_->title);
    notifyTimer_->setText(notify_->timer);
    notifyIcon_->setPixmap(notify_->iconImage.isNull() ? QPixmap() : QPixmap::fromImage(notify_->iconImage));
}

void TLExpandableNotificationDBView::growBy(int delta) {
    if (delta == 0) {
        return;
    }
    resize(width(), height() + delta);
    if (attachedWindow_) {
        attachedWindow_->resize(width(), height() + 5);
        attachedWindow_->update();
    }
}

void TLExpandableNotificationDBView::mouseReleaseEvent(QMouseEvent* event) {
    if (delegate_ && !delegate_->dashboardReleased() && viewType_ == 0) {
        delegate_->executeAppIsSelected();
    }
    QWidget::mouseReleaseEvent(event);
}

void TLExpandableNotificationDBView::leaveEvent(QEvent* event) {
    if (delegate_ && !delegate_->dashboardReleased()) {
        delegate_->closeExpandableView();
    }
    QWidget::leaveEvent(event);
}

// ---- one notification's description ----

SingleExpandableNotification::SingleExpandableNotification(QWidget* parent)
    : TLExpandableNotificationDBView(parent), descriptionNoti_(new TLTextView(this)) {
    descriptionNoti_->setGeometry(54, kHeadHeight, kWidth - 64, kMinDescriptionHeight);
    descriptionNoti_->setFrameShape(QFrame::NoFrame);
    descriptionNoti_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resize(kWidth, kHeadHeight + kMinDescriptionHeight + 9);
}

void SingleExpandableNotification::setNotify(std::shared_ptr<TLNotification> notification) {
    TLExpandableNotificationDBView::setNotify(notification);
    descriptionNoti_->setPlainText(notification ? notification->description : QString());
    updateFrame();
}

void SingleExpandableNotification::updateFrame() {
    descriptionNoti_->detectAndAddLinks();
    const int h = std::max(kMinDescriptionHeight,
                           static_cast<int>(std::ceil(descriptionNoti_->boundOfString().height())));
    if (h == referenceHeight_) {
        return;
    }
    growBy(h - referenceHeight_);
    descriptionNoti_->resize(descriptionNoti_->width(), h);
    referenceHeight_ = descriptionNoti_->height();
}

// ---- the list of sub-notifications ----

ExpandableTableRowView::ExpandableTableRowView(const QVariantMap& child, QWidget* parent)
    : QWidget(parent), title_(plainLabel(this)), description_(plainLabel(this)), timer_(plainLabel(this)) {
    title_->setText(child.value(TLNotification::kTitle).toString());
    description_->setText(child.value(TLNotification::kDescription).toString());
    timer_->setText(child.value(TLNotification::kTimer).toString());
    title_->setGeometry(0, 0, 90, MultiExpandableNotification::kRowHeight);
    description_->setGeometry(94, 0, 160, MultiExpandableNotification::kRowHeight);
    timer_->setGeometry(258, 0, 50, MultiExpandableNotification::kRowHeight);
    timer_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

MultiExpandableNotification::MultiExpandableNotification(QWidget* parent)
    : TLExpandableNotificationDBView(parent), list_(new QListWidget(this)), summaryNoti_(plainLabel(this)) {
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    summaryNoti_->hide();
    resize(kWidth, kHeadHeight + 9);
    list_->resize(314, 0);
    layoutParts();
}

void MultiExpandableNotification::setNotify(std::shared_ptr<TLNotification> notification) {
    TLExpandableNotificationDBView::setNotify(notification);
    if (!notification) {
        return;
    }
    summaryNoti_->setText(
        notification->summaryText.value_or(QString::number(notification->subNotifies().size())));
    setChildren(notification->subNotifies());
    setHiddenSummaryView(!notification->summaryText.has_value());
}

void MultiExpandableNotification::setChildren(const QList<QVariantMap>& children) {
    children_ = children;
    list_->clear();
    for (const QVariantMap& child : children_) {
        auto* item = new QListWidgetItem(list_);
        item->setSizeHint(QSize(0, kRowHeight));
        list_->setItemWidget(item, new ExpandableTableRowView(child));
    }
    updateFrame();
}

void MultiExpandableNotification::updateFrame() {
    if (children_.isEmpty()) {
        return;
    }
    const int listHeight = kRowHeight * std::min<int>(static_cast<int>(children_.size()), kMaxRows);
    setHiddenSummaryView(summaryHidden_);
    const int delta = listHeight - list_->height();
    growBy(delta);
    list_->resize(list_->width(), listHeight);
}

void MultiExpandableNotification::setHiddenSummaryView(bool hidden) {
    summaryNoti_->setVisible(!hidden);
    summaryNoti_->resize(314, hidden ? 0 : kSummaryHeight);
    if (hidden != summaryHidden_) {
        summaryHidden_ = hidden;
        growBy(hidden ? -kSummaryStep : kSummaryStep);
    }
    layoutParts();
}

void MultiExpandableNotification::layoutParts() {
    // The summary line sits under the head; the list under it.
    summaryNoti_->move(15, kHeadHeight);
    list_->setGeometry(15, kHeadHeight + (summaryHidden_ ? 0 : kSummaryStep), 314, list_->height());
}

// ---- description with its thumbnail ----

ImageExpandableNotification::ImageExpandableNotification(QWidget* parent)
    : TLExpandableNotificationDBView(parent), descriptionNoti_(plainLabel(this)) {
    descriptionNoti_->setWordWrap(true);
    descriptionNoti_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    descriptionNoti_->setGeometry(54, kHeadHeight, kWidth - 64, 32);
    resize(kWidth, kHeadHeight + 32 + kImageBottom);
}

void ImageExpandableNotification::setNotify(std::shared_ptr<TLNotification> notification) {
    QObject::disconnect(thumbNailConnection_);
    TLExpandableNotificationDBView::setNotify(notification);
    descriptionNoti_->setText(notification ? notification->description : QString());
    setNotifyImage(notification ? notification->thumbNail : QImage());
    if (notification) {
        // The thumbnail may still be on its way from the phone.
        TLNotification* n = notification.get();
        thumbNailConnection_ =
            connect(n, &TLNotification::thumbNailChanged, this, [this, n] { setNotifyImage(n->thumbNail); });
    }
}

void ImageExpandableNotification::setNotifyImage(const QImage& image) {
    QSize size = image.isNull() ? QSize(0, 0) : image.size();
    if (size.width() > kMaxImageWidth) {
        size = QSize(kMaxImageWidth,
                     static_cast<int>(std::lround(double(size.height()) / size.width() * kMaxImageWidth)));
    }
    growBy(size.height() - imageSize_.height());
    imageSize_ = size;
    image_ = image;
    update();
}

QRect ImageExpandableNotification::imageFrame() const {
    return QRect(QPoint(kImageX, height() - kImageBottom - imageSize_.height()), imageSize_);
}

void ImageExpandableNotification::paintEvent(QPaintEvent* event) {
    TLExpandableNotificationDBView::paintEvent(event);
    if (image_.isNull()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(imageFrame()), 11, 11);
    p.save();
    p.setClipPath(rounded);
    p.drawImage(imageFrame(), image_);
    p.restore();
    p.setPen(QPen(QColor(179, 179, 179, static_cast<int>(0.3 * 255)), 2.0));
    p.drawPath(rounded);
}
