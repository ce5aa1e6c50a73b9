#include "phoneevents/TLBubblePopupButtonCell.h"

#include <QPainterPath>
#include <cmath>

namespace {

QColor rgb(int r, int g, int b, double alpha = 1.0) {
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(alpha));
}

}  // namespace

std::optional<QColor> TLBubblePopupButtonCell::backgroundColor(int type, int state) {
    struct Family {
        QColor normal, over, pressed;
        std::optional<QColor> disabled;
    };
    const QColor grey = rgb(196, 196, 196);
    if (type == Grey) {
        return grey;  // the same plate in every state
    }
    std::optional<Family> family;
    switch (type) {
        case Red:
            family = Family{rgb(219, 48, 48), rgb(219, 48, 48, 0.3), rgb(175, 38, 38), std::nullopt};
            break;
        case Green:
            family = Family{rgb(75, 174, 80), rgb(75, 174, 80, 0.3), rgb(60, 139, 64), grey};
            break;
        case Orange:
            family = Family{rgb(248, 158, 0), rgb(248, 158, 0, 0.3), rgb(221, 135, 22), grey};
            break;
        default:
            return std::nullopt;
    }
    switch (state) {
        case MTButtonStateNormal:
            return family->normal;
        case MTButtonStateOver:
            return family->over;
        case MTButtonStatePressed:
            return family->pressed;
        case MTButtonStateDisabled:
            return family->disabled;
        default:
            return std::nullopt;
    }
}

std::optional<QColor> TLBubblePopupButtonCell::titleColorForState(int state) {
    switch (state) {
        case MTButtonStateNormal:
        case MTButtonStatePressed:
        case MTButtonStateDisabled:
            return rgb(250, 250, 250);
        case MTButtonStateOver:
            return QColor(Qt::black);
        default:
            return std::nullopt;
    }
}

TLBubblePopupButtonCell::TitlePlacement TLBubblePopupButtonCell::titlePlacement(const QRectF& frame,
                                                                                const QSizeF& textSize) {
    const double y = std::floor(frame.y() + (frame.height() - textSize.height()) / 2);
    if (textSize.width() > frame.width() - 10) {
        return {QRectF(frame.x() + 10, y, frame.width() - 12, textSize.height()), true};
    }
    const double x = std::floor(frame.x() + (frame.width() - textSize.width()) / 2);
    return {QRectF(x, y, textSize.width(), textSize.height()), false};
}

void TLBubblePopupButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    const int state = buttonState();
    lastBackground_ = backgroundColor(bubblePopupButtonType_, state);
    lastTitle_ = titleColorForState(state);
    if (lastBackground_) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(frame.x() + 2, frame.y() + 2, frame.width() - 3, frame.height() - 3), 2.0,
                             2.0);
        painter.fillPath(plate, *lastBackground_);
        painter.restore();
    }
    if (title().isEmpty() || !lastTitle_) {
        return;
    }
    const QFont font = systemFont(13);
    const TitlePlacement place = titlePlacement(frame, measure(title(), font));
    if (place.truncated) {
        drawText(painter, place.rect, title(), font, *lastTitle_, Qt::AlignLeft | Qt::AlignVCenter, true);
        return;
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(*lastTitle_);
    painter.drawText(place.rect, Qt::AlignCenter | Qt::TextWrapAnywhere, title());
    painter.restore();
}

std::optional<QString> TLBlockIconButtonCell::getImageNameWithState() const {
    switch (buttonState()) {
        case MTButtonStateNormal:
            return QString();
        case MTButtonStateOver:
            return QStringLiteral("_over");
        case MTButtonStatePressed:
            return QStringLiteral("_press");
        default:
            return std::nullopt;
    }
}

QString TLBlockIconButtonCell::imageFileNameWithState() const {
    const std::optional<QString> suffix = getImageNameWithState();
    return suffix ? QLatin1String(kImageBase) + *suffix : QString();
}

QStringList TLBlockIconButtonCell::allImageNames() const {
    const QString base = QLatin1String(kImageBase);
    return {base, base + "_over", base + "_press"};
}

void TLBlockIconButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    const QString name = imageFileNameWithState();
    if (name.isEmpty()) {
        return;
    }
    // Qt's painter is flipped already: the image lands upright at the cell's size.
    drawImage(painter, QRectF(0, 0, frame.width(), frame.height()), imageFor(painter, name));
}
