#include "widgets/MLPopupWindowController.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include "foundation/Bundle.h"

MLPopupWindowController::MLPopupWindowController(int showedWindowStyle, QWidget* parent)
    : TLWindow(parent, Qt::Dialog), showedWindowStyle_(showedWindowStyle) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Popups set their own sizes; the window manager must not offer to resize them.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
}

MLPopupWindowController::~MLPopupWindowController() = default;

QString MLPopupWindowController::localized(const QString& key, const QString& fallback) {
    return Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(key, fallback,
                                                                      QStringLiteral("Popups"));
}

namespace {

QString filledPlaces(const QString& format, const QStringList& arguments, const QRegularExpression& place) {
    QString out;
    qsizetype from = 0;
    int next = 0;
    auto it = place.globalMatch(format);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(format).mid(from, m.capturedStart() - from);
        if (m.captured(0) == QLatin1String("%%")) {
            out += QLatin1Char('%');
        } else {
            const int index = m.captured(1).isEmpty() ? next++ : m.captured(1).toInt() - 1;
            out += arguments.value(index);
        }
        from = m.capturedEnd();
    }
    out += QStringView(format).mid(from);
    return out;
}

}  // namespace

QString MLPopupWindowController::formatWithObjects(const QString& format, const QStringList& arguments) {
    static const QRegularExpression place(QStringLiteral("%(?:(\\d+)\\$)?@|%%"));
    return filledPlaces(format, arguments, place);
}

QString MLPopupWindowController::formatWithArguments(const QString& format, const QStringList& arguments) {
    static const QRegularExpression place(QStringLiteral("%(?:(\\d+)\\$)?([dsi@])|%%"));
    return filledPlaces(format, arguments, place);
}

void MLPopupWindowController::setLevel(PopupWindowLevel level) {
    level_ = level;
    const bool onTop = level != PopupWindowLevel::Normal;
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == onTop) {
        return;
    }
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) {
        show();  // changing a top-level window's flags hides it
    }
}

void MLPopupWindowController::showWindow() {
    PopupServices& services = PopupServices::instance();
    if (services.isFullScreenWindowVisible()) {
        services.clickReturnSize();
    }
    if (loaded_) {
        orderFrontAsKey();
        return;
    }
    loadWindowIfNeeded();
}

void MLPopupWindowController::loadWindowIfNeeded() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    if (!testAttribute(Qt::WA_Resized)) {
        adjustSize();
    }
    windowDidLoad();
}

void MLPopupWindowController::windowDidLoad() {
    placeByStyle();
    orderFrontAsKey();
}

void MLPopupWindowController::placeByStyle() {
    PopupServices& services = PopupServices::instance();
    const QSize size = frameGeometry().size().expandedTo(this->size());
    auto centreOnReference = [&] { move(services.getCenterOrigin(size)); };
    if (showedWindowStyle_ & kStyleCentreOnReference) {
        centreOnReference();
    } else if (showedWindowStyle_ & kStyleCentreOnMouseScreen) {
        const QPoint mouse = QCursor::pos();
        const QScreen* under = nullptr;
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->geometry().contains(mouse)) {
                under = screen;
                break;
            }
        }
        if (under) {
            const QRect g = under->geometry();
            move(g.x() + (g.width() - size.width()) / 2, g.y() + (g.height() - size.height()) / 2);
        } else {
            centreOnReference();
        }
    }
    if (showedWindowStyle_ & kStyleRecentLevel) {
        setLevel(services.getRecentlyShowedWindowLevel());
    }
}

void MLPopupWindowController::orderFrontAsKey() {
    show();
    raise();
    activateWindow();
}

void MLPopupWindowController::closePopup() {
    if (closed_) {
        return;
    }
    closed_ = true;
    QWidget::close();
    if (!ignoreNotify_ && popupDelegate_) {
        popupDelegate_->popupWillClose(this);
    }
    emit popupClosed(this);
    // The popup's reference to itself ends with its close.
    deleteLater();
}

void MLPopupWindowController::closeEvent(QCloseEvent* event) {
    // The window's own close button (or anything else that closes the window) closes the popup
    // through its own close, so its bookkeeping always runs.
    event->accept();
    if (!closed_) {
        closePopup();
    }
}

void MLPopupWindowController::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !ignoreNotify_ && popupDelegate_) {
        popupDelegate_->popupBecomeKeyWindow(this);
    }
    TLWindow::changeEvent(event);
}
