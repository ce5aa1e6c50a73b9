#include "dashboard/MenuBarNotice.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "dashboard/LoomWireMainWindowController.h"

namespace {
constexpr int kLabelWidth = 400;
constexpr int kLabelHeight = 40;
constexpr int kFontSize = 16;
}  // namespace

MenuBarNotice::MenuBarNotice(const QString& text)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint),
      label_(new QLabel(this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setProperty(kSkipDockCheckMarker, true);
    setObjectName(QStringLiteral("MenuBarNotice"));

    QFont font = label_->font();
    font.setPixelSize(kFontSize);
    label_->setFont(font);
    label_->setText(text);
    label_->setWordWrap(true);
    label_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label_->setMaximumWidth(kLabelWidth);
    label_->resize(kLabelWidth, kLabelHeight);
    // Sized to fit: as narrow as one line of the text allows, never wider than the frame.
    const QSize hint = label_->sizeHint();
    const int width = std::min(kLabelWidth, hint.width());
    label_->resize(width, std::max(label_->heightForWidth(width), hint.height()));

    auto* layout = new QVBoxLayout(this);
    const int inset = kMargin + kBorderWidth;
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(label_);
    setFixedSize(label_->size() + QSize(2 * inset, 2 * inset));
}

QString MenuBarNotice::text() const {
    return label_->text();
}

QSize MenuBarNotice::labelSize() const {
    return label_->size();
}

QPoint MenuBarNotice::anchorOn(const QScreen* screen) const {
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    return {visible.x() + visible.width() - labelSize().width() / 2 - 10, visible.y()};
}

void MenuBarNotice::showAt(const QPoint& anchor) {
    move(anchor.x() - width() / 2, anchor.y() + kDistance);
    show();
    raise();
}

void MenuBarNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = kBorderWidth / 2.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kCornerRadius, kCornerRadius);
    p.fillPath(path, QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.5f));
    p.setPen(QPen(Qt::white, kBorderWidth));
    p.drawPath(path);
}
