#include "kms/KMSActualScreen.h"

QRectF kmsFlippedRect(const QRectF& rect, qreal referenceHeight) {
    return QRectF(rect.x(), referenceHeight - (rect.y() + rect.height()), rect.width(), rect.height());
}

QString kmsRectText(const QRectF& rect) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

KMSVirtualScreen::KMSVirtualScreen(const std::shared_ptr<const KMSActualScreen>& actualScreen,
                                   QSizeF virtualScreenSize, int relativePosition)
    : actualScreen_(actualScreen), size_(virtualScreenSize), relativePosition_(relativePosition) {
    recalculate();
}

void KMSVirtualScreen::recalculate() {
    if (const auto actual = actualScreen_.lock()) {
        actualFrame_ = actual->frame();
        actualName_ = actual->name();
    }
    const QRectF& a = actualFrame_;
    const qreal w = a.height() / (size_.height() / size_.width());
    const qreal h = a.height();
    if (relativePosition_ == Right) {
        frame_ = QRectF(a.x() + a.width(), a.y(), w, h);
    } else if (relativePosition_ == Left) {
        frame_ = QRectF(a.x() - w, a.y(), w, h);
    }
}

QRectF KMSVirtualScreen::boundaryRect() const {
    if (relativePosition_ == Right) {
        return QRectF(frame_.x(), frame_.y(), 1.0, frame_.height());
    }
    return QRectF(frame_.x() + frame_.width() - 1, frame_.y(), 1.0, frame_.height());
}

QPointF KMSVirtualScreen::insidePoint(QPointF point) const {
    auto clamp = [](qreal v, qreal limit) { return v < 0 ? 0.0 : (v >= limit ? limit - 1 : v); };
    return QPointF(clamp(point.x(), size_.width()), clamp(point.y(), size_.height()));
}

std::shared_ptr<const KMSActualScreen> KMSVirtualScreen::actualScreenForPoint(QPointF p,
                                                                              QPointF* location) const {
    const qreal w = size_.width(), h = size_.height();
    if (p.x() >= 0 && p.x() < w && p.y() >= 0 && p.y() < h) {
        return nullptr;
    }
    const QRectF& a = actualFrame_;
    const qreal y = a.y() + (p.y() / h) * a.height();
    if (p.x() < 0 && relativePosition_ == Right) {
        if (location) {
            *location = QPointF(a.x() + a.width() - 1, y);
        }
        return actualScreen_.lock();
    }
    if (p.x() >= w && relativePosition_ == Left) {
        if (location) {
            *location = QPointF(a.x(), y);
        }
        return actualScreen_.lock();
    }
    return nullptr;
}

QString KMSVirtualScreen::relativePositionString() const {
    if (relativePosition_ == Left) {
        return QStringLiteral("Left");
    }
    if (relativePosition_ == Right) {
        return QStringLiteral("Right");
    }
    return {};
}

QString KMSVirtualScreen::description() const {
    return QStringLiteral("%1 of %2, virtualScreenSize:{%3, %4}, frame:%5")
        .arg(relativePositionString(), actualName_)
        .arg(size_.width())
        .arg(size_.height())
        .arg(kmsRectText(frame_));
}

std::shared_ptr<KMSActualScreen> KMSActualScreen::create(const QString& name, QRectF frame) {
    return std::shared_ptr<KMSActualScreen>(new KMSActualScreen(name, frame));
}

void KMSActualScreen::setFrame(QRectF frame) {
    frame_ = frame;
    recalculate();
}

void KMSActualScreen::setVirtualScreenSize(QSizeF size) {
    virtualScreenSize_ = size;
    recalculate();
}

void KMSActualScreen::recalculate() {
    if (virtualScreenSize_.width() <= 0 || virtualScreenSize_.height() <= 0) {
        left_.reset();
        right_.reset();
        return;
    }
    placeVirtualScreen(left_, KMSVirtualScreen::Left);
    placeVirtualScreen(right_, KMSVirtualScreen::Right);
}

void KMSActualScreen::placeVirtualScreen(std::shared_ptr<KMSVirtualScreen>& slot, int position) {
    if (slot && slot->virtualScreenSize() == virtualScreenSize_) {
        slot->recalculate();
    } else {
        slot = std::make_shared<KMSVirtualScreen>(shared_from_this(), virtualScreenSize_, position);
    }
}

bool KMSActualScreen::containsLocation(QPointF p) const {
    return p.x() >= frame_.left() && p.x() < frame_.x() + frame_.width() && p.y() > frame_.top() &&
           p.y() <= frame_.y() + frame_.height();
}

std::shared_ptr<KMSVirtualScreen> KMSActualScreen::virtualScreenForLocation(QPointF p, QPointF* entry) const {
    const QRectF& a = frame_;
    const qreal H = virtualScreenSize_.height();
    const qreal y = H * (p.y() - a.y()) / a.height();
    if (p.x() < a.x() && left_) {
        if (entry) {
            *entry = QPointF(virtualScreenSize_.width(), y);
        }
        return left_;
    }
    if (p.x() > a.x() + a.width() && right_) {
        if (entry) {
            *entry = QPointF(0, y);
        }
        return right_;
    }
    return nullptr;
}

QString KMSActualScreen::description() const {
    return QStringLiteral("Actual Screen @ %1").arg(kmsRectText(frame_));
}
