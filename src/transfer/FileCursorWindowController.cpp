#include "transfer/FileCursorWindowController.h"

#include <QCursor>
#include <QPainter>

namespace {

QPixmap fileIcon() {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(6, 3, 28, 34), 3, 3);
    return pixmap;
}

QPixmap pressEffect() {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(25, 121, 171, 120));
    p.drawEllipse(QRectF(4, 4, 32, 32));
    return pixmap;
}

}  // namespace

FileCursorWindowController& FileCursorWindowController::sharedInstance() {
    static FileCursorWindowController instance;
    return instance;
}

FileCursorWindowController::FileCursorWindowController() {
    dragTimer_.setInterval(20);
    connect(&dragTimer_, &QTimer::timeout, this, &FileCursorWindowController::positionAtCursorCenter);
    effectTimer_.setSingleShot(true);
    effectTimer_.setInterval(3000);
    connect(&effectTimer_, &QTimer::timeout, this, &FileCursorWindowController::closeWindow);
}

FileCursorWindowController::~FileCursorWindowController() {
    delete window_;
}

void FileCursorWindowController::ensureWindow() {
    if (window_) {
        return;
    }
    window_ = new QLabel;
    window_->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::ToolTip |
                            Qt::WindowTransparentForInput);
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->resize(40, 40);
}

void FileCursorWindowController::showWithImage(const QPixmap& image) {
    ensureWindow();
    window_->setPixmap(image);
    dragTimer_.stop();
    effectTimer_.stop();
    positionAtCursorCenter();
    window_->show();
    window_->raise();
}

void FileCursorWindowController::startDrag() {
    showWithImage(fileIcon());
    dragTimer_.start();
    fileDragState_ = FileDragFollowing;
}

void FileCursorWindowController::showSkinBottomButtonEffect() {
    showWithImage(pressEffect());
    effectTimer_.start();
}

void FileCursorWindowController::positionAtCursorCenter() {
    if (!window_) {
        return;
    }
    const QPoint pointer = QCursor::pos();
    currentRect_ = QRect(pointer - QPoint(window_->width() / 2, window_->height() / 2), window_->size());
    window_->setGeometry(currentRect_);
}

void FileCursorWindowController::closeWindow() {
    dragTimer_.stop();
    effectTimer_.stop();
    if (window_) {
        window_->clear();
        window_->hide();
    }
    fileDragState_ = FileDragClosed;
}

bool FileCursorWindowController::isDraggingFile() const {
    return window_ && window_->isVisible() && dragTimer_.isActive();
}
