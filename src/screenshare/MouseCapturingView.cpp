#include "screenshare/MouseCapturingView.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QFileInfo>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>

#include "foundation/Bundle.h"
#include "foundation/VynDeskLogger.h"
#include "platform/XdsDragSource.h"
#include "screenshare/MouseCursorHelper.h"
#include "screenshare/PTLWindowHost.h"
#include "screenshare/PTLWindowImages.h"
#include "screenshare/PTLWindowNotifications.h"

namespace {
constexpr double kMoveIntervalMs = 30;
constexpr int kScrollStep = 9;
constexpr int kControlScanCode = 29;
}  // namespace

MouseCapturingView::MouseCapturingView(QWidget* parent) : QWidget(parent) {
    host_ = &defaultHost_;
    clock_ = [] { return std::fabs(QDateTime::currentMSecsSinceEpoch() / 1000.0); };
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setFocusPolicy(Qt::NoFocus);
    dragImage_ = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    dragImage_.fill(Qt::transparent);
    observers_.add(PTLNote::DRAGSTART, [this](const Notification& n) {
        getNumberOfDragItem(n.userInfo.value(QStringLiteral("item_count")).toString());
    });
    observers_.add(PTLNote::UpdateMouseCursor, [this](const Notification& n) {
        updateMouseCursor(n.userInfo.value(QStringLiteral("cursorType")).toInt(),
                          n.userInfo.value(QStringLiteral("nightMode")).toBool());
    });
    observers_.add(PTLNote::ALREADY_FILE_TRANSFERRING_POPUP,
                   [](const Notification&) { ptlWindowHost().showAlreadyFileTransferPopup(); });
}

MouseCapturingView::~MouseCapturingView() = default;

void MouseCapturingView::startCapturingMouse() {
    capturing_ = true;
    setMouseTracking(true);
}

void MouseCapturingView::setDisableMode(bool on) {
    disableMode_ = on;
    update();
}

QPointF MouseCapturingView::mouseLocationRatio(const QPointF& p) const {
    const double w = width(), h = height();
    if (w <= 0 || h <= 0) {
        return {};
    }
    if (host_->turned()) {
        // The picture's top-left corner sits at the surface's top-right corner.
        return QPointF(p.y() / h, 1.0 - p.x() / w);
    }
    return QPointF(p.x() / w, p.y() / h);
}

bool MouseCapturingView::isMovingOutSideOfView(const QPointF& r) {
    return r.x() >= 1 || r.x() <= 0 || r.y() >= 1 || r.y() < 0;
}

bool MouseCapturingView::shouldSentMouseMove() {
    const double now = clock_();
    if ((now - startTime_) * 1000 < kMoveIntervalMs) {
        return false;
    }
    startTime_ = now;
    return true;
}

void MouseCapturingView::post(const QString& name, const QPointF& ratio) {
    postPlain(name, {{PTLNote::kMouseXRatioKey, ratio.x()}, {PTLNote::kMouseYRatioKey, ratio.y()}});
}

void MouseCapturingView::postPlain(const QString& name, const QVariantMap& info) {
    NotificationCenter::defaultCenter().post(name, std::any(this), info);
}

bool MouseCapturingView::filesOverMirror() const {
    if (ptlWindowHost().dragDropIsDragging()) {
        VYN_LOG("Drop view is dragging, pointer input dropped");
        return true;
    }
    return false;
}

void MouseCapturingView::clearQuickInput() {
    if (!ptlWindowHost().quickInputIsTyping()) {
        ptlWindowHost().quickInputClearText();
    }
}

void MouseCapturingView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF local = event->position();
    const QPointF ratio = mouseLocationRatio(local);
    if (event->buttons() & Qt::LeftButton) {
        dragged(local, ratio);
        return;
    }
    if (event->buttons() != Qt::NoButton || !capturing_) {
        return;
    }
    if (filesOverMirror() || isMovingOutSideOfView(ratio) || !shouldSentMouseMove()) {
        return;
    }
    post(PTLNote::TLPTLMouseMoveNotification, ratio);
}

void MouseCapturingView::dragged(const QPointF& local, const QPointF& ratio) {
    if (filesOverMirror()) {
        return;
    }
    const bool out = isMovingOutSideOfView(ratio);
    if (out && isDragInView_) {
        postPlain(PTLNote::SendDragPullMessage);
        isDragInView_ = false;
        isSentDragPull_ = true;
    }
    if (out && isStart_) {
        isStart_ = false;
        dragFilesOut(ratio);
        return;
    }
    if (!rect().contains(local.toPoint()) && bDragStart_) {
        bDragStart_ = false;
        postPlain(PTLNote::TLPTLMouseDragStartNotification);
    }
    if (!out && !isSentDragPull_) {
        if (!shouldSentMouseMove()) {
            return;
        }
        post(PTLNote::TLPTLMouseMoveNotification, ratio);
    }
}

void MouseCapturingView::dragFilesOut(const QPointF& ratio) {
    // The phone's files are promised to a file manager by X Direct Save; the drag image sits
    // under the pointer, its centre 46 pixels from the image's corner.
    QPointer<MouseCapturingView> self(this);
    XdsDragSource::exec(this, dragImage_, QPoint(46, 46), QStringLiteral("Torvane Vyn"),
                        [self](const std::optional<QUrl>& uri) {
                            if (self) {
                                self->dropDestinationDecided(uri);
                            }
                        });
    // The drag took the release: the press the phone still holds ends here.
    leftUp(ratio);
}

void MouseCapturingView::dropDestinationDecided(const std::optional<QUrl>& uri) {
    const QString folder = uri ? QFileInfo(uri->toLocalFile()).absolutePath() : QString();
    VYN_LOG("Drag out of the phone ended, destination folder: %s", qPrintable(folder));
    isTransfer_ = !folder.isEmpty() && !folder.startsWith(QLatin1String("/var/"));
    if (isTransfer_) {
        isTransfer_ = false;
        postPlain(PTLNote::TLPTLDropDestinationDecided,
                  {{QStringLiteral("drop_destination"), QUrl::fromLocalFile(folder)}});
        return;
    }
    auto& host = ptlWindowHost();
    host.idcFileShareFinishMessageWithInfo(QStringLiteral("-1"));
    host.setIsTransferor(false);
    host.setTransferingFileDownload(false);
}

void MouseCapturingView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!capturing_) {
        return;
    }
    const QPointF ratio = mouseLocationRatio(mapFromGlobal(QCursor::pos()));
    if (ratio.y() < 0) {
        post(PTLNote::TLPTLMouseMoveNotification, QPointF(ratio.x(), 0.0));
    }
}

void MouseCapturingView::mousePressEvent(QMouseEvent* event) {
    const QPointF ratio = mouseLocationRatio(event->position());
    switch (event->button()) {
        case Qt::LeftButton:
            leftDown(ratio);
            break;
        case Qt::RightButton:
            rightDown(ratio);
            break;
        default:
            postPlain(PTLNote::TLPTLMouseMiddleDownNotification);
            break;
    }
    event->accept();
}

void MouseCapturingView::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF ratio = mouseLocationRatio(event->position());
    switch (event->button()) {
        case Qt::LeftButton:
            leftUp(ratio);
            break;
        case Qt::RightButton:
            rightUp(ratio);
            break;
        default:
            postPlain(PTLNote::TLPTLMouseMiddleUpNotification);
            break;
    }
    event->accept();
}

void MouseCapturingView::leftDown(const QPointF& ratio) {
    if (host_->mouseRightClickStatus()) {
        // A right press whose release never arrived: release it first.
        host_->setMouseRightClickStatus(false);
        sendEventRightMouseUp(ratio);
    }
    if (filesOverMirror()) {
        return;
    }
    startTime_ = 0;
    if (ptlWindowHost().fullScreenHidesControls() || host_->isShowTip()) {
        return;
    }
    if (ptlWindowHost().showMoreDrop()) {
        ptlWindowHost().closeMoreDrop();
    }
    isDragInView_ = true;
    post(PTLNote::TLPTLMouseDownNotification, ratio);
}

void MouseCapturingView::leftUp(const QPointF& ratio) {
    if (filesOverMirror()) {
        return;
    }
    startTime_ = 0;
    if (ptlWindowHost().fullScreenHidesControls()) {
        ptlWindowHost().fullScreenShowControls();
    } else {
        if (host_->isShowTip()) {
            return;
        }
        isDragInView_ = bDragStart_ = isStart_ = isSentDragPull_ = false;
        post(PTLNote::TLPTLMouseUpNotification, ratio);
    }
    clearQuickInput();
}

void MouseCapturingView::rightDown(const QPointF& ratio) {
    if (filesOverMirror()) {
        return;
    }
    host_->setMouseRightClickStatus(true);
    if (ptlWindowHost().fullScreenHidesControls() || host_->isShowTip()) {
        return;
    }
    if (ptlWindowHost().showMoreDrop()) {
        ptlWindowHost().closeMoreDrop();
    }
    post(PTLNote::TLPTLMouseRightDownNotification, ratio);
}

void MouseCapturingView::rightUp(const QPointF& ratio) {
    if (filesOverMirror()) {
        return;
    }
    host_->setMouseRightClickStatus(false);
    sendEventRightMouseUp(ratio);
}

void MouseCapturingView::sendEventRightMouseUp(const QPointF& ratio) {
    if (ptlWindowHost().fullScreenHidesControls()) {
        ptlWindowHost().fullScreenShowControls();
    } else {
        if (host_->isShowTip()) {
            return;
        }
        post(PTLNote::TLPTLMouseRightUpNotification, ratio);
    }
    clearQuickInput();
}

void MouseCapturingView::contextMenuEvent(QContextMenuEvent* event) {
    // A secondary click on the mirror is the phone's; the frame's menu opens only on the frame.
    event->accept();
}

void MouseCapturingView::wheelEvent(QWheelEvent* event) {
    const QPointF ratio = mouseLocationRatio(event->position());
    const bool momentum = event->phase() == Qt::ScrollMomentum;
    const bool continuous = !event->pixelDelta().isNull() || event->phase() != Qt::NoScrollPhase;
    int d1 = 0, d2 = 0;
    if (continuous) {
        const QPoint d = event->pixelDelta().isNull() ? event->angleDelta() / 8 : event->pixelDelta();
        d1 = d.y();
        d2 = d.x();
    } else {
        d1 = event->angleDelta().y();
        d2 = event->angleDelta().x();
    }
    scrollWheel(d1, d2, continuous, momentum, ratio);
    event->accept();
}

void MouseCapturingView::scrollWheel(int d1, int d2, bool continuous, bool momentum, const QPointF& ratio) {
    if (continuous) {
        if (momentum) {
            return;
        }
        scrollDeltaYSum_ += d1;
        scrollDeltaXSum_ += d2;
        while (scrollDeltaYSum_ > kScrollStep) {
            scrollDeltaYSum_ -= kScrollStep;
            post(PTLNote::KMSMouseEventTypeScrollUp, ratio);
        }
        while (scrollDeltaYSum_ < -kScrollStep) {
            scrollDeltaYSum_ += kScrollStep;
            post(PTLNote::KMSMouseEventTypeScrollDown, ratio);
        }
        while (scrollDeltaXSum_ > kScrollStep) {
            scrollDeltaXSum_ -= kScrollStep;
            post(PTLNote::KMSMouseEventTypeScrollLeft, ratio);
        }
        while (scrollDeltaXSum_ < -kScrollStep) {
            scrollDeltaXSum_ += kScrollStep;
            post(PTLNote::KMSMouseEventTypeScrollRight, ratio);
        }
        return;
    }
    const bool newPtl = host_->ptlType() == 2;
    if (d1 > 0) {
        post(newPtl ? PTLNote::SCROLL_UP_NEWPTL : PTLNote::KMSMouseEventTypeScrollUp, ratio);
    } else if (d1 < 0) {
        post(newPtl ? PTLNote::SCROLL_DOWN_NEWPTL : PTLNote::KMSMouseEventTypeScrollDown, ratio);
    }
    if (d2 > 0) {
        post(newPtl ? PTLNote::SCROLL_LEFT_NEWPTL : PTLNote::KMSMouseEventTypeScrollLeft, ratio);
    } else if (d2 < 0) {
        post(newPtl ? PTLNote::SCROLL_RIGHT_NEWPTL : PTLNote::KMSMouseEventTypeScrollRight, ratio);
    }
}

void MouseCapturingView::magnify(int phase, double deltaZ, const QPointF& ratio) {
    switch (phase) {
        case 0:
            postPlain(PTLNote::PTL_SEND_KEY_DOWN_WITH_SCANCODE,
                      {{QStringLiteral("ScanCode"), kControlScanCode}});
            zoom_ = 0;
            break;
        case 1:
            zoom_ += get_pseudo_deltaY(deltaZ, 5, 80);
            if (zoom_ > kScrollStep) {
                while (zoom_ > kScrollStep) {
                    zoom_ -= kScrollStep;
                    post(PTLNote::KMSMouseEventTypeScrollUp, ratio);
                }
            } else {
                while (zoom_ < -kScrollStep) {
                    zoom_ += kScrollStep;
                    post(PTLNote::KMSMouseEventTypeScrollDown, ratio);
                }
            }
            break;
        case 2:
            postPlain(PTLNote::PTL_SEND_KEY_UP_WITH_SCANCODE,
                      {{QStringLiteral("ScanCode"), kControlScanCode}});
            break;
        default:
            break;
    }
}

bool MouseCapturingView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        const QPointF ratio = mouseLocationRatio(g->position());
        switch (g->gestureType()) {
            case Qt::BeginNativeGesture:
                magnify(0, 0, ratio);
                break;
            // Qt reports the change of scale; a thousandth of the scale stands for one unit of
            // the gesture's depth delta.
            case Qt::ZoomNativeGesture:
                magnify(1, g->value() * 1000.0, ratio);
                break;
            case Qt::EndNativeGesture:
                magnify(2, 0, ratio);
                break;
            default:
                break;
        }
        return true;
    }
    return QWidget::event(event);
}

void MouseCapturingView::paintEvent(QPaintEvent* event) {
    // Transparent: the video shows through. Only a surface in disable mode draws (nothing of
    // its own, like its base class).
    if (disableMode_) {
        QWidget::paintEvent(event);
    }
}

void MouseCapturingView::getNumberOfDragItem(const QString& count) {
    ptlWindowHost().setTransferingFileDownload(true);
    countItem_ = count;
    QImage countImage(250, 250, QImage::Format_ARGB32_Premultiplied);
    countImage.fill(Qt::transparent);
    {
        QPainter p(&countImage);
        p.setPen(Qt::white);
        struct Size {
            int points, x, y;
        };
        const Size s = count.size() == 1   ? Size{20, 45, 49}
                       : count.size() == 2 ? Size{16, 42, 52}
                       : count.size() == 3 ? Size{12, 41, 54}
                                           : Size{10, 40, 54};
        QFont font(QStringLiteral("Helvetica"));
        font.setPixelSize(s.points);
        p.setFont(font);
        // Drawn at the baseline position measured from the image's bottom, as the design does.
        p.drawText(QPointF(s.x, 250 - s.y), count);
    }
    const QImage icon = ptlimages::named(ptlimages::kFileIcon);
    const QImage badge = ptlimages::named(ptlimages::kFileBadge);
    dragImage_ = QImage(icon.width() + 14, icon.height() + 14, QImage::Format_ARGB32_Premultiplied);
    dragImage_.fill(Qt::transparent);
    QPainter p(&dragImage_);
    const int h = dragImage_.height();
    p.drawImage(QPointF(0, h - icon.height()), icon);
    p.drawImage(QPointF(55, h - 65 - badge.height()), badge);
    p.drawImage(QPointF(20, h - 20 - countImage.height()), countImage);
    isStart_ = true;
}

void MouseCapturingView::updateMouseCursor(int type, bool night) {
    MouseCursorHelper::sharedInstance().setCursorTypeWithMode(type, night);
    if (filesOverMirror()) {
        return;
    }
    const int t = (type >= 1000 && type <= 1021) ? type : (type == 0 ? 0 : 1000);
    setCursor(MouseCursorHelper::createCursorWithType(t));
}
