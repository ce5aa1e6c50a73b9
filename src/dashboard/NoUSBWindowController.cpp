#include "dashboard/NoUSBWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <cmath>

#include "dashboard/StartWindowsHost.h"
#include "foundation/Bundle.h"
#include "foundation/Localized.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "screenshare/PTLUtil.h"
#include "widgets/AnimationViews.h"

namespace {

const QString kAppName = QStringLiteral("Torvane Vyn");

QRectF noUsbVisibleFrame() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? QRectF(screen->availableGeometry()) : QRectF();
}

QLabel* noUsbText(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The font manager's weights (0 to 15, 5 regular, 9 bold) on Qt's scale.
QFont::Weight noUsbWeight(int weight) {
    if (weight <= 3) {
        return QFont::Light;
    }
    if (weight <= 5) {
        return QFont::Normal;
    }
    if (weight <= 8) {
        return QFont::DemiBold;
    }
    return weight <= 11 ? QFont::Bold : QFont::Black;
}

}  // namespace

NoUSBWindowController::NoUSBWindowController(Settings& settings, StartWindowsHost* host, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings), host_(host) {
    setObjectName(QStringLiteral("NoUSBWindowController"));
    disconnectContainerView_ = new QWidget(this);
    disconnectContainerView_->setObjectName(QStringLiteral("disconnectContainerView"));
    textTop_ = noUsbText(disconnectContainerView_, "textTop");
    textBottom_ = noUsbText(disconnectContainerView_, "textBottom");
    connectingView_ = new QWidget(this);
    connectingView_->setObjectName(QStringLiteral("connectingView"));
    loadingContainer_ = new QWidget(connectingView_);
    loadingContainer_->setObjectName(QStringLiteral("loadingContainer"));
    loadingBackGroundView_ = new QLabel(loadingContainer_);
    loadingBackGroundView_->setObjectName(QStringLiteral("loadingBackGroundView"));
    loadingBackGroundView_->setScaledContents(true);
    cyclingImageView_ = new CyclingImageView(loadingContainer_);
    cyclingImageView_->setObjectName(QStringLiteral("cyclingImageView"));
    connectingLabel_ = noUsbText(connectingView_, "connectingLabel");

    // What loading the window does.
    windowMovewCounter_ = 0;
    setWindowTitle(kAppName);
    textTop_->setText(localized(
        QStringLiteral("PC_VYN_BODY_CONNECT_YOUR_PHONE_TO_YOUR_COMPUTER_USING_A_USB_CABLE"),
        QStringLiteral("To start Torvane Vyn, connect your phone to your computer using a USB cable.")));
    textBottom_->setText(localized(
        QStringLiteral(
            "PC_VYN_BODY_IF_THIS_MESSAGE_CONTINUES_TO_APPEAR_EVEN_THOUGH_YOUR_PHONE_IS_CONNECTED_TRY_"
            "DISCONNECTING_AND_RECONNECTING_THE_CABLE_OR_REINSTALLING_THE_USB_DRIVER"),
        QStringLiteral("If this message continues to appear even though your phone is connected, try "
                       "disconnecting and reconnecting the cable or reinstalling the USB driver.")));
    connectingLabel_->setText(localized(QStringLiteral("PC_VYN_BODY_PS_IS_GETTING_READY_TO_START"),
                                        QStringLiteral("%s is getting ready to start."))
                                  .replace(QStringLiteral("%s"), kAppName));
    VYN_LOG("Window load start");
    initializeWindowSize();
    setVisibleLoadingView(false);
}

QRectF NoUSBWindowController::defaultContentFrame(const QRectF& visible) {
    const double vw = visible.width();
    const double vh = visible.height();
    QSizeF size;
    // The comparison is made in single precision, as the stored frames are.
    if (float(0.8 * vw) > float(0.8 * vh) * 16.0f / 9.0f) {
        size = QSizeF(0.8 * vh * 16.0 / 9.0, 0.8 * vh);
    } else {
        size = QSizeF(0.8 * vw, 0.8 * vw * 9.0 / 16.0);
    }
    return QRectF(QPointF(visible.x() + (vw - size.width()) / 2, visible.y() + (vh - size.height()) / 2),
                  size);
}

QFont NoUSBWindowController::setDynamicFontWeightType(double windowWidth, double screenWidth, int weight,
                                                      int type) {
    const int p = screenWidth > 0 ? int(windowWidth / screenWidth * 100) : 0;
    double size = 6.0;
    if (type == 1) {
        if (p >= 61 && p <= 100) {
            size = 15.0;
        } else if (p >= 51 && p <= 60) {
            size = 14.0;
        } else if (p >= 43 && p <= 50) {
            size = 12.0;
        } else if (p >= 32 && p <= 42) {
            size = 10.0;
        }
    } else {
        if (p >= 53 && p <= 100) {
            size = 18.0;
        } else if (p >= 45 && p <= 52) {
            size = 14.0;
        } else if (p >= 38 && p <= 44) {
            size = 12.0;
        } else if (p >= 29 && p <= 37) {
            size = 10.0;
        }
    }
    QFont font;
    // The family the window was drawn for, then the desktop's own where it is not installed.
    font.setFamilies({QStringLiteral("Apple SD Gothic Neo"), QFont().family()});
    font.setWeight(noUsbWeight(weight));
    font.setPointSizeF(size);
    return font;
}

QRectF NoUSBWindowController::loadingContainerFrame(const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    // 60 points above the centre, measured from the top here.
    return QRectF((w - w / 1.6) / 2, (h - h / 1.6) / 2 - 60.0, w / 1.6, h / 1.6);
}

void NoUSBWindowController::initializeWindowSize() {
    VYN_LOG("RCD %s", "start");
    VYN_LOG("RCD %s",
            QThread::currentThread() == thread() ? "This is the Main Thread" : "This is not the Main Thread");
    VYN_LOG("RCD %s", "Start getting frame size from system saved data");
    if (isFrameSaved()) {
        VYN_LOG("RCD %s", "is frame saved");
        setGeometry(getSavedWindowFrame().toRect());
        return;
    }
    VYN_LOG("RCD %s", "Set default size to ptl window");
    const QRectF visible = noUsbVisibleFrame();
    const QRectF content = defaultContentFrame(visible);
    VYN_LOG("RCD %s", content.width() < 0.8 * visible.width() ? "width is minimum" : "width is not minimum");
    VYN_LOG("RCD %s", "Set Frame start");
    VYN_LOG("RCD VISIBLE SCREEN X: %f Y %f", visible.x(), visible.y());
    // The title bar sits above the content, which keeps the centred rectangle.
    setGeometry(content.toRect());
    const double titleBar = frameGeometry().height() - geometry().height();
    VYN_LOG("RCD self.window setFrame %f %f %f %f ratio: %f", content.x(), content.y(), content.width(),
            content.height() + titleBar, content.width() / content.height());
    saveWindowFrame(QRectF(geometry()));
}

void NoUSBWindowController::showWindow() {
    show();
    raise();
    if (isFrameSaved()) {
        setGeometry(getSavedWindowFrame().toRect());
    } else {
        saveWindowFrame(QRectF(geometry()));
    }
}

void NoUSBWindowController::windowDidResize() {
    const double screenWidth = noUsbVisibleFrame().width();
    textTop_->setFont(setDynamicFontWeightType(width(), screenWidth, 15, 0));
    textBottom_->setFont(setDynamicFontWeightType(width(), screenWidth, 5, 1));
    disconnectContainerView_->setGeometry(rect());
    connectingView_->setGeometry(rect());
    const int textWidth = int(width() * 0.8);
    textTop_->setGeometry((width() - textWidth) / 2, height() / 3 - 40, textWidth, 80);
    textBottom_->setGeometry((width() - textWidth) / 2, height() * 2 / 3 - 40, textWidth, 80);
    saveWindowFrame(QRectF(geometry()));
}

void NoUSBWindowController::windowDidMove() {
    VYN_LOG("windowDidMove");
    // The first move is the window being placed when it opens.
    if (windowMovewCounter_ < 2) {
        ++windowMovewCounter_;
        if (windowMovewCounter_ < 2) {
            return;
        }
    }
    const QRectF f(geometry());
    VYN_LOG("%f %f %f %f", f.x(), f.y(), f.width(), f.height());
    saveWindowFrame(f);
}

void NoUSBWindowController::windowShouldClose() {
    settings_.setValue(QStringLiteral("IS_DOCK_VIEW_HIDE"), 1);
    const int count = host_ ? host_->changeWindowCount(false) : 0;
    VYN_LOG("[DockerWindowStatus] window Count = %d ", count);
    VYN_LOG("[DockerWindowStatus] dockerIconActionStatus Changed");
    NotificationCenter::defaultCenter().post(
        QStringLiteral("dockerIconActionStatus"), {},
        {{QStringLiteral("usbStatus"), 1}, {QStringLiteral("actionStatus"), 0}});
    saveWindowFrame(QRectF(geometry()));
}

void NoUSBWindowController::okButtonClicked() {
    windowShouldClose();
    okClosing_ = true;
    close();
    okClosing_ = false;
}

void NoUSBWindowController::closeEvent(QCloseEvent* event) {
    if (!okClosing_) {
        VYN_LOG("window close start");
        windowShouldClose();
    }
    VYN_LOG("Closed");
    saveWindowFrame(QRectF(geometry()));
    windowMovewCounter_ = 0;
    event->accept();
}

void NoUSBWindowController::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (isVisible()) {
        windowDidMove();
    }
}

void NoUSBWindowController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    windowDidResize();
}

void NoUSBWindowController::saveWindowFrame(const QRectF& frame) {
    if (isFullScreen()) {
        VYN_LOG("[NoUSBWindow] Not Saving as this is in full screen FULL SCREEN");
        return;
    }
    VYN_LOG("[NoUSBWindow] start %f %f %f %f", frame.x(), frame.y(), frame.width(), frame.height());
    PTLUtil::sharedInstance().saveWindowFrame(frame);
}

bool NoUSBWindowController::isFrameSaved() const {
    VYN_LOG("isFrame saved");
    return PTLUtil::sharedInstance().isFrameSaved();
}

QRectF NoUSBWindowController::getSavedWindowFrame() const {
    return PTLUtil::sharedInstance().getSavedWindowFrame();
}

void NoUSBWindowController::setVisibleDisconnectView(bool visible) {
    for (QWidget* w :
         {disconnectContainerView_, static_cast<QWidget*>(textTop_), static_cast<QWidget*>(textBottom_)}) {
        w->setVisible(visible);
    }
}

void NoUSBWindowController::setVisibleLoadingView(bool visible) {
    if (!visible) {
        cyclingImageView_->stopCycling();
    }
    for (QWidget* w :
         {connectingView_, static_cast<QWidget*>(cyclingImageView_), static_cast<QWidget*>(connectingLabel_),
          static_cast<QWidget*>(loadingBackGroundView_), loadingContainer_}) {
        w->setVisible(visible);
    }
}

void NoUSBWindowController::startLoading() {
    setVisibleDisconnectView(false);
    setVisibleLoadingView(true);
    connectingView_->setAutoFillBackground(true);
    QPalette pal = connectingView_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    connectingView_->setPalette(pal);
    loadingBackGroundView_->setPixmap(
        QPixmap::fromImage(Bundle::mainBundleEx().imageNamed(QStringLiteral("vyn_live_connecting_bg"))));
    cyclingImageView_->startCycling(QStringLiteral("vyn_live_connecting_"));

    const QSizeF container(disconnectContainerView_->size());
    const QRectF frame = loadingContainerFrame(container);
    loadingContainer_->setGeometry(frame.toRect());
    loadingBackGroundView_->setGeometry(QRect(QPoint(0, 0), loadingContainer_->size()));
    cyclingImageView_->setGeometry(QRect(QPoint(0, 0), loadingContainer_->size()));
    // The label's top sits 120 points below the animation's foot.
    const int labelHeight = 30;
    connectingLabel_->setGeometry(0, int(frame.bottom() + 120.0) - labelHeight, int(container.width()),
                                  labelHeight);
}

void NoUSBWindowController::stopLoading() {
    setVisibleDisconnectView(true);
    setVisibleLoadingView(false);
    cyclingImageView_->stopCycling();
}
