#include "widgets/AnimationViews.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPainter>
#include <QThread>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "foundation/VynDeskLogger.h"
#include "widgets/SkinImage.h"
#include "widgets/ViewUtil.h"

namespace {

QImage frameImage(const QString& name, qreal ratio) {
    return SkinImage::named(name, ratio);
}

// A frame is decoded the first time it is drawn: the windows built at start hold their
// animations from the first moment, and most of them are never shown in a run, so decoding every
// frame up front cost the launch its longest step and the idle process their memory.
const QImage& drawnFrame(std::vector<std::optional<QImage>>& frames, const QStringList& names, int index,
                         qreal ratio) {
    std::optional<QImage>& frame = frames[size_t(index)];
    if (!frame) {
        frame = frameImage(names.value(index), ratio);
    }
    return *frame;
}

int decodedCount(const std::vector<std::optional<QImage>>& frames) {
    return int(std::count_if(frames.begin(), frames.end(), [](const auto& f) { return f.has_value(); }));
}

// Draws `image` scaled to fit `area`, centred, keeping its aspect.
void drawFitted(QPainter& painter, const QRectF& area, const QImage& image) {
    if (image.isNull() || area.isEmpty()) {
        return;
    }
    const QSizeF size = SkinImage::pointSize(image).scaled(area.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                             size.width(), size.height()),
                      image);
}

}  // namespace

// --- TLKSequenceImageView ------------------------------------------------------------------

TLKSequenceImageView::TLKSequenceImageView(QWidget* parent) : QWidget(parent) {
    connect(&timer_, &QTimer::timeout, this, &TLKSequenceImageView::advance);
}

// The last d characters of the first name (d = digits of the count) are the start number; each
// frame is the prefix and the number padded with zeros to d digits. "launch_sync_00" with 4
// frames: d 1, prefix "launch_sync_0", frames launch_sync_00 .. launch_sync_03.
QStringList TLKSequenceImageView::sequenceNames(const QString& firstName, int quantity) {
    QStringList names;
    if (quantity <= 0) {
        return names;
    }
    const int digits = int(QString::number(quantity).size());
    if (firstName.size() < digits) {
        return names;
    }
    const QString prefix = firstName.left(firstName.size() - digits);
    const int start = firstName.right(digits).toInt();
    for (int n = start; n < start + quantity; ++n) {
        names << prefix + QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0'));
    }
    return names;
}

void TLKSequenceImageView::loadingSequenceImagesWithFileNameAndQuantityAndDurationHidden(
    const QString& fileName, int quantity, double duration, bool hidden) {
    names_ = sequenceNames(fileName, quantity);
    images_.assign(size_t(names_.size()), std::nullopt);
    duration_ = duration;
    isHidden_ = hidden;
    frame_ = 0;
    setHidden(hidden);
}

void TLKSequenceImageView::startCycling() {
    if (isHidden_) {
        show();
    }
    frame_ = 0;
    if (!images_.empty()) {
        // One pass through every frame per `duration`; at least one millisecond per frame.
        const double perFrame = duration_ > 0 ? duration_ * 1000.0 / double(images_.size()) : 1000.0 / 30;
        timer_.start(std::max(1, int(std::lround(perFrame))));
    }
    update();
}

void TLKSequenceImageView::stopCycling() {
    timer_.stop();
    if (isHidden_) {
        hide();
    }
    update();
}

void TLKSequenceImageView::advance() {
    if (!images_.empty()) {
        frame_ = (frame_ + 1) % int(images_.size());
    }
    update();
}

void TLKSequenceImageView::paintEvent(QPaintEvent*) {
    if (!timer_.isActive() || images_.empty()) {
        return;
    }
    QPainter painter(this);
    drawFitted(painter, QRectF(rect()), drawnFrame(images_, names_, frame_, devicePixelRatioF()));
}

int TLKSequenceImageView::decodedImageCount() const {
    return decodedCount(images_);
}

// --- CyclingImageView ----------------------------------------------------------------------

CyclingImageView::CyclingImageView(QWidget* parent) : QWidget(parent) {
    connect(&frameTimer_, &QTimer::timeout, this, [this] {
        if (!frames_.empty()) {
            frame_ = (frame_ + 1) % int(frames_.size());
        }
        update();
    });
}

QStringList CyclingImageView::cyclingNames(const QString& base) {
    QStringList names;
    if (base.contains(QLatin1String("vyn_live_connecting_"))) {
        for (int i = 0; i <= 104; ++i) {
            names << base + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        }
    } else {
        for (int i = 257; i <= 392; ++i) {
            names << base + QString::number(i);
        }
    }
    return names;
}

void CyclingImageView::startCycling(const QString& base) {
    names_ = cyclingNames(base);
    if (base.contains(QLatin1String("vyn_live_connecting_"))) {
        VYN_LOG("Cycle Image Name contains vyn_live_connecting_, actual is %s", qPrintable(base));
    } else {
        VYN_LOG("Cycle Image Name is %s", qPrintable(base));
    }
    frames_.assign(size_t(names_.size()), std::nullopt);
    frame_ = 0;
    show();
    frameTimer_.start(std::max(1, int(std::lround(kFramePassSeconds * 1000.0 / double(frames_.size())))));
    update();
}

void CyclingImageView::stopCycling() {
    if (QThread::currentThread() != thread()) {
        VYN_LOG("Not main thread, running in main thread");
        QMetaObject::invokeMethod(this, &CyclingImageView::stopOnMainThread, Qt::QueuedConnection);
        return;
    }
    stopOnMainThread();
}

void CyclingImageView::stopOnMainThread() {
    frameTimer_.stop();
    frames_.clear();
    rotating_ = false;
    if (rotation_) {
        rotation_->stop();
        rotation_->deleteLater();
        rotation_ = nullptr;
    }
    hide();
}

void CyclingImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void CyclingImageView::refreshAnimation() {
    if (!rotation_) {
        rotation_ = new QVariantAnimation(this);
        rotation_->setEasingCurve(QEasingCurve::Linear);
        rotation_->setDuration(int(kQuarterTurnSeconds * 1000));
        connect(rotation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            displayedAngle_ = value.toDouble();
            update();
        });
        // Each finished quarter turn starts the next one, until stopCycling.
        connect(rotation_, &QVariantAnimation::finished, this, [this] {
            if (rotating_) {
                refreshAnimation();
            }
        });
    }
    rotating_ = true;
    rotation_->stop();
    rotation_->setStartValue(double(currentAngle_));
    rotation_->setEndValue(double(currentAngle_) - 90.0);
    currentAngle_ -= 90;
    rotation_->start();
}

void CyclingImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (frameTimer_.isActive() && !frames_.empty()) {
        // The frame loop shows its frames 16 x 16 points at the view's origin.
        drawFitted(painter, QRectF(0, 0, 16, 16), drawnFrame(frames_, names_, frame_, devicePixelRatioF()));
        return;
    }
    if (image_.isNull()) {
        return;
    }
    // Counter-clockwise angles on screen (y up) turn clockwise in Qt's y-down painter: a
    // falling angle turns the image clockwise, as the quarter turns should.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(-displayedAngle_);
    painter.translate(-width() / 2.0, -height() / 2.0);
    drawFitted(painter, QRectF(rect()), image_);
}

int CyclingImageView::decodedFrameCount() const {
    return decodedCount(frames_);
}

// --- image transforms ----------------------------------------------------------------------

QImage ImageTransforms::imageFromRect(const QImage& image, const QRectF& rect) {
    const QSize size(int(std::lround(rect.width())), int(std::lround(rect.height())));
    if (size.isEmpty()) {
        return QImage();
    }
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    const QSizeF points = SkinImage::pointSize(image);
    // The rectangle is measured from the bottom left; the image's top-left rectangle:
    const QRectF source = Flip::rect(rect, points.height());
    painter.drawImage(QPointF(-source.x(), -source.y()), image);
    return result;
}

QImage ImageTransforms::rotateCapturedImageWithDegree(const QImage& image, double degrees) {
    if (image.isNull()) {
        return QImage();
    }
    // On screen (y up) a positive angle turns counter-clockwise; Qt's y-down painter turns the
    // other way, so the angle is negated here and nowhere else.
    QTransform turn;
    turn.rotate(-degrees);
    const QRectF bounds = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(image.size())));
    const QSize size(int(std::lround(bounds.width())), int(std::lround(bounds.height())));
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.rotate(-degrees);
    painter.translate(-image.width() / 2.0, -image.height() / 2.0);
    painter.drawImage(QPointF(0, 0), image);
    return result;
}
