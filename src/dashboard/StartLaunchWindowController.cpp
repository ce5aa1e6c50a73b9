#include "dashboard/StartLaunchWindowController.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "dashboard/StartWindowsHost.h"
#include "foundation/Bundle.h"
#include "foundation/Localized.h"
#include "foundation/VynDeskLogger.h"
#include "widgets/AnimationViews.h"
#include "widgets/MTButton.h"
#include "widgets/SkinImage.h"

namespace {

QImage startImage(QPainter& painter, const char* name) {
    return SkinImage::named(QLatin1String(name), painter.device()->devicePixelRatioF());
}

QLabel* startLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

MTButton* startButton(QWidget* parent, const char* name, std::unique_ptr<MTButtonCell> cell) {
    auto* b = new MTButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setCell(std::move(cell));
    return b;
}

}  // namespace

// --- the title strip ------------------------------------------------------------------------

StartLaunchView::StartLaunchView(QWidget* parent) : QWidget(parent) {
    textField_ = startLabel(this, "textField");
    auto more = std::make_unique<MTDashBoardButtonCell>();
    more->setDashBoardType(0);
    moreButton_ = startButton(this, "moreButton", std::move(more));
    minimizeButton_ = startButton(this, "minimizeButton", std::make_unique<MTButtonCell>());
    closeButton_ = startButton(this, "closeButton", std::make_unique<MTButtonCell>());
    auto* row = new QHBoxLayout(this);
    row->addWidget(textField_, 1);
    row->addWidget(moreButton_);
    row->addWidget(minimizeButton_);
    row->addWidget(closeButton_);
}

QRectF StartLaunchView::titleFrameRect(const QSizeF& size) {
    // The frame is laid out from the bottom edge: three points up is three above the top here.
    return QRectF(2.0, -3.0, size.width(), size.height());
}

void StartLaunchView::paintEvent(QPaintEvent*) {
    VYN_LOG("w = %f, h = %f", double(width()), double(height()));
    QPainter painter(this);
    SkinImage::drawThreePartImage(painter, titleFrameRect(QSizeF(size())),
                                  startImage(painter, "dash_title_frame_01.png"),
                                  startImage(painter, "dash_title_frame_02.png"),
                                  startImage(painter, "dash_title_frame_03.png"), false);
}

// --- the border -----------------------------------------------------------------------------

std::array<StartLaunchDrawView::Edge, 4> StartLaunchDrawView::edges(const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    return {{{QRectF(0, 0, 3.0, h), "dash_title_frame_04.png", true},
             {QRectF(0, h, w, 3.0), "dash_title_frame_04_top.png", false},
             {QRectF(w - 1.0, 0, 3.0, h), "dash_title_frame_05.png", true},
             {QRectF(0, 0, w, 3.0), "dash_title_frame_07.png", false}}};
}

void StartLaunchDrawView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (const Edge& edge : edges(QSizeF(size()))) {
        // All three parts of each edge are the same image.
        const QImage part = startImage(painter, edge.image);
        SkinImage::drawThreePartImage(painter, edge.rect, part, part, part, edge.vertical);
    }
}

// --- the window -----------------------------------------------------------------------------

StartLaunchWindowController::StartLaunchWindowController(StartWindowsHost* host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host) {
    setObjectName(QStringLiteral("StartLaunchWindowController"));
    startLaunchView_ = new StartLaunchView(this);
    startLaunchView_->setObjectName(QStringLiteral("startLaunchView"));
    startLaunchDrawView_ = new StartLaunchDrawView(this);
    startLaunchDrawView_->setObjectName(QStringLiteral("startLaunchDrawView"));
    auto* body = new QVBoxLayout(startLaunchDrawView_);
    firstLaunchImageView_ = startLabel(startLaunchDrawView_, "firstLaunchImageView");
    firstLaunchImageView_->setPixmap(
        QPixmap::fromImage(Bundle::mainBundleEx().imageNamed(QStringLiteral("first_launch_img_outside"))));
    availableImageView_ = startLabel(startLaunchDrawView_, "availableImageView");
    availableTextField_ = startLabel(startLaunchDrawView_, "availableTextField");
    connectMobileDeviceTextField_ = startLabel(startLaunchDrawView_, "connectMobileDeviceTextField");
    doEverythingTextField_ = startLabel(startLaunchDrawView_, "doEverythingTextField");
    toStartLoomWireTextField_ = startLabel(startLaunchDrawView_, "toStartLoomWireTextField");
    openLoomWireTextField_ = startLabel(startLaunchDrawView_, "openLoomWireTextField");
    scanningTextField_ = startLabel(startLaunchDrawView_, "scanningTextField");
    helpAndScanButtonView_ = new QWidget(startLaunchDrawView_);
    helpAndScanButtonView_->setObjectName(QStringLiteral("helpAndScanButtonView"));
    connectingView_ = new QWidget(startLaunchDrawView_);
    connectingView_->setObjectName(QStringLiteral("connectingView"));
    cycleConnectingImage_ = new CyclingImageView(connectingView_);
    cycleConnectingImage_->setObjectName(QStringLiteral("cycleConnectingImage"));
    cycleConnectingImage_->setFixedSize(32, 32);
    connectingViewLabel_ = startLabel(connectingView_, "connectingViewLabel");
    auto* connecting = new QVBoxLayout(connectingView_);
    connecting->addWidget(cycleConnectingImage_, 0, Qt::AlignHCenter);
    connecting->addWidget(connectingViewLabel_);
    for (QWidget* w : std::initializer_list<QWidget*>{
             firstLaunchImageView_, availableImageView_, availableTextField_, connectMobileDeviceTextField_,
             doEverythingTextField_, toStartLoomWireTextField_, openLoomWireTextField_, scanningTextField_,
             helpAndScanButtonView_, connectingView_}) {
        body->addWidget(w);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(startLaunchView_);
    layout->addWidget(startLaunchDrawView_, 1);

    // What loading the window does: a white, see-through window that follows the pointer.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setMouseTracking(true);
    for (QWidget* w : std::initializer_list<QWidget*>{availableTextField_, availableImageView_,
                                                      scanningTextField_, toStartLoomWireTextField_,
                                                      openLoomWireTextField_, connectingView_}) {
        w->hide();
    }
    for (QWidget* w : {connectMobileDeviceTextField_, doEverythingTextField_, firstLaunchImageView_}) {
        w->show();
    }
}

StartLaunchWindowController& StartLaunchWindowController::sharedInstance() {
    static StartLaunchWindowController* instance = new StartLaunchWindowController;
    return *instance;
}

void StartLaunchWindowController::connectingToDevice() {
    helpAndScanButtonView_->hide();
    doEverythingTextField_->hide();
    toStartLoomWireTextField_->hide();
    cycleConnectingImage_->startCycling(QStringLiteral("Loading_00"));
    connectingView_->show();
}

void StartLaunchWindowController::closeStartLaunchWindowWithNotification(const QVariantMap& userInfo) {
    connectingToDevice();
    if (host_) {
        host_->setRecentlyShowedWindowFrame(this, QRectF(geometry()));
    }
    const QString name = userInfo.value(QStringLiteral("MenuBarDeviceNameKey")).toString();
    QString text = localized(QStringLiteral("TLK_TRAY_TOOLTIP_USB"),
                             QStringLiteral("Connected to %@ via USB."), QStringLiteral("MenuBarController"));
    connectingViewLabel_->setText(text.replace(QStringLiteral("%@"), name));
    QTimer::singleShot(kCloseDelayMs, this, [this] { close(); });
}
