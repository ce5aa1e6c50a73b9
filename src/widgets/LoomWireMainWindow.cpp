#include "widgets/LoomWireMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include "widgets/WidgetsServices.h"

TLWindow::TLWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

void TLWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        WidgetsServices::instance().postNotification(QStringLiteral("cancelOperation"), this);
        emit cancelOperation(this);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

LoomWireMainWindow::LoomWireMainWindow(QWidget* parent, Qt::WindowFlags flags) : TLWindow(parent, flags) {
    qApp->installEventFilter(this);
}

LoomWireMainWindow::~LoomWireMainWindow() {
    if (host_) {
        host_->removeChildModalWindow(this);
    }
}

QList<QWidget*> LoomWireMainWindow::modalWindows() const {
    QList<QWidget*> windows;
    for (const auto& w : modalWindows_) {
        if (w) {
            windows.append(w);
        }
    }
    return windows;
}

void LoomWireMainWindow::addModalChildWindow(QWidget* window) {
    if (!window || modalWindows_.contains(window)) {
        return;
    }
    modalWindows_.append(window);
    if (auto* child = qobject_cast<LoomWireMainWindow*>(window)) {
        child->host_ = this;
    }
    window->winId();
    winId();
    if (window->windowHandle() && windowHandle()) {
        window->windowHandle()->setTransientParent(windowHandle());
    }
    // A child destroyed without unregistering must not keep this window blocked.
    connect(window, &QObject::destroyed, this, [this] { modalWindows_.removeAll(nullptr); });
}

void LoomWireMainWindow::removeChildModalWindow(QWidget* window) {
    modalWindows_.removeAll(window);
    modalWindows_.removeAll(nullptr);
    if (auto* child = qobject_cast<LoomWireMainWindow*>(window); child && child->host_ == this) {
        child->host_ = nullptr;
    }
}

void LoomWireMainWindow::makeKeyAndOrderFront() {
    if (!isDisable()) {
        show();
        raise();
        activateWindow();
        return;
    }
    for (QWidget* child : modalWindows()) {
        child->show();
        child->raise();
        child->activateWindow();
    }
}

bool LoomWireMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!isDisable() || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            makeKeyAndOrderFront();
            return true;
        case QEvent::MouseMove:
            if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) {
                makeKeyAndOrderFront();
            }
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::HoverLeave:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TouchBegin:
            return true;
        default:
            return false;
    }
}

void LoomWireMainWindow::closeEvent(QCloseEvent* event) {
    // A closing child unregisters itself, so walk a snapshot.
    const QList<QWidget*> children = modalWindows();
    modalWindows_.clear();
    for (QWidget* child : children) {
        child->close();
    }
    if (host_) {
        host_->removeChildModalWindow(this);
        host_ = nullptr;
    }
    TLWindow::closeEvent(event);
}

void LoomWireMainWindow::moveWindowByDragWithDeltaPoint(const QPoint& delta,
                                                        const QRect& originalWindowFrame) {
    setGeometry(originalWindowFrame.translated(delta));
}

QScreen* LoomWireMainWindow::currentScreen() const {
    return isVisible() || windowHandle() ? screen() : nullptr;
}

QRect LoomWireMainWindow::frameRectToShowAll(const QRect& rect) const {
    QScreen* s = currentScreen();
    if (!s) {
        s = QGuiApplication::primaryScreen();
        if (!s) {
            return rect;
        }
    }
    const QRect visible = s->availableGeometry();
    QRect result = rect;
    if (rect.height() > visible.height()) {
        result.setTop(visible.top());
        result.setHeight(visible.height());
    }
    return result;
}

QRect LoomWireMainWindow::flexibleFrameWithScreen(const QRect& rect, const QScreen* screen) {
    if (!screen) {
        const QScreen* main = QGuiApplication::primaryScreen();
        if (!main) {
            return rect;
        }
        const QRect visible = main->availableGeometry();
        // Bottom right of the main screen's visible frame.
        QRect placed(visible.x() + visible.width() - rect.width(),
                     visible.y() + visible.height() - rect.height(), rect.width(), rect.height());
        if (placed.height() > visible.height()) {
            placed.setTop(visible.top());
            placed.setHeight(visible.height());
        }
        return placed;
    }
    const QRect v = screen->availableGeometry();
    int x = std::max(rect.x(), v.x());
    int y = std::max(rect.y(), v.y());
    if (y + rect.height() > v.y() + v.height()) {
        y = v.y() + v.height() - rect.height();
    }
    if (x + rect.width() > v.x() + v.width()) {
        x = v.x() + v.width() - rect.width();
    }
    return QRect(x, y, rect.width(), rect.height());
}

QRect LoomWireMainWindow::flexibleFrame(const QRect& rect) const {
    return flexibleFrameWithScreen(rect, currentScreen());
}

QRect LoomWireMainWindow::flexibleFrameFromRecord(const QString& record, const QRect& currentFrame) {
    const QStringList parts = record.split(QLatin1Char(' '));
    if (record.isEmpty() || parts.size() < 8) {
        return flexibleFrameWithScreen(currentFrame, nullptr);
    }
    int n[8];
    for (int i = 0; i < 8; ++i) {
        n[i] = int(parts[i].toDouble());  // only the integer part counts
    }
    const QRect frame(n[0], n[1], n[2], n[3]);
    const QRect saved(n[4], n[5], n[6], n[7]);
    for (QScreen* screen : QGuiApplication::screens()) {
        // The saved screen rectangle leaves out the screen's top inset; add it back.
        const int inset = screen->availableGeometry().top() - screen->geometry().top();
        const QRect candidate(saved.x(), saved.y() - inset, saved.width(), saved.height() + inset);
        if (candidate == screen->geometry()) {
            return flexibleFrameWithScreen(frame, screen);
        }
    }
    return flexibleFrameWithScreen(frame, nullptr);
}

QRect LoomWireMainWindow::flexibleFrameAutoString(const QString& autosaveName) const {
    const QString record =
        WidgetsServices::instance().userDefaultString(QStringLiteral("NSWindow Frame %1").arg(autosaveName));
    return flexibleFrameFromRecord(record, geometry());
}

bool LoomWireMainWindow::canResize(int heightDelta) const {
    const QScreen* s = currentScreen();
    return s && geometry().height() + heightDelta <= s->availableGeometry().height();
}

void LoomWireMainWindow::setFrameFlip(const QRect& rect) {
    const QRect current = geometry();
    setGeometry(flexibleFrame(QRect(current.x(), current.y(), rect.width(), rect.height())));
}

void LoomWireMainWindow::updateFrame() {
    setFrameFlip(frameRectToShowAll(geometry()));
}
