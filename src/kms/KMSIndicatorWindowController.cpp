#include "kms/KMSIndicatorWindowController.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/Localized.h"
#include "foundation/VynDeskLogger.h"
#include "platform/x11input/X11InputBackend.h"
#include "widgets/MTButton.h"

namespace {

constexpr QSize kToastSize(340, 84);
constexpr int kRightMargin = 10;
const QString kBalloonToolTipShowNotification = QStringLiteral("BalloonToolTipShowNotification");

MTButton* dashBoardButton(QWidget* parent, const char* name, int type) {
    auto* b = new MTButton(parent);
    b->setObjectName(QLatin1String(name));
    auto cell = std::make_unique<MTDashBoardButtonCell>();
    cell->setDashBoardType(type);
    b->setCell(std::move(cell));
    b->setFixedSize(20, 20);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

KMSIndicatorView::KMSIndicatorView(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("KMSIndicatorWindowController"));
    setWindowTitle(localized(QStringLiteral("TLK_KEYBOARD_SHARING_MODE")).replace(QLatin1String("&&"), "&"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kToastSize);

    modeImageView_ = new QLabel(this);
    modeImageView_->setObjectName(QStringLiteral("modeImageView"));
    modeImageView_->setFixedSize(96, 56);
    KMSSharing_ = new QLabel(this);
    KMSSharing_->setObjectName(QStringLiteral("KMSSharing"));
    QFont title = KMSSharing_->font();
    title.setBold(true);
    KMSSharing_->setFont(title);
    indicatorInformationString_ = new QLabel(this);
    indicatorInformationString_->setObjectName(QStringLiteral("indicatorInformationString"));
    indicatorInformationString_->setWordWrap(true);
    escapeHint_ = new QLabel(
        QStringLiteral("%1 gives the pointer back").arg(QLatin1String(X11InputBackend::kEscapeChordText)),
        this);
    escapeHint_->setObjectName(QStringLiteral("escapeHint"));
    QFont small = escapeHint_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    escapeHint_->setFont(small);
    for (QLabel* l : {KMSSharing_, indicatorInformationString_, escapeHint_}) {
        l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    }
    exitButton_ = dashBoardButton(this, "exitButton", 3);
    minimizeButton_ = dashBoardButton(this, "minimizeButton", 4);

    auto* texts = new QVBoxLayout;
    texts->addWidget(KMSSharing_);
    texts->addWidget(indicatorInformationString_, 1);
    texts->addWidget(escapeHint_);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(exitButton_);
    buttons->addWidget(minimizeButton_);
    buttons->addStretch();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->addWidget(modeImageView_);
    row->addLayout(texts, 1);
    row->addLayout(buttons);
}

void KMSIndicatorView::fitTitle() {
    // The title stays on one line and whole: the toast widens for a title longer than its
    // design width allows (a long translation, a larger font), never narrower than that width.
    const QMargins m = layout()->contentsMargins();
    const int spacing = std::max(0, layout()->spacing());
    const int needed = m.left() + modeImageView_->width() + spacing + KMSSharing_->sizeHint().width() +
                       spacing + exitButton_->width() + m.right();
    setFixedSize(std::max(kToastSize.width(), needed), kToastSize.height());
}

void KMSIndicatorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40, 230));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

void KMSIndicatorView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized)) {
            emit deminiaturized();
        }
    }
    QWidget::changeEvent(event);
}

KMSIndicatorWindowController::KMSIndicatorWindowController(QObject* parent) : QObject(parent) {
    timerForClose_.setSingleShot(true);
    connect(&timerForClose_, &QTimer::timeout, this, [this] { closeIndicatorWindow(); });
}

KMSIndicatorWindowController::~KMSIndicatorWindowController() {
    delete window_.data();
}

KMSIndicatorWindowController& KMSIndicatorWindowController::sharedInstance() {
    static KMSIndicatorWindowController* instance =
        new KMSIndicatorWindowController(QCoreApplication::instance());
    return *instance;
}

KMSIndicatorView* KMSIndicatorWindowController::window() {
    if (!window_) {
        window_ = new KMSIndicatorView;
        connect(window_->exitButton(), &MTButton::clicked, this, [this] { didClickExitButton(); });
        connect(window_->minimizeButton(), &MTButton::clicked, this, [this] { didClickMinimizeButton(); });
        connect(window_, &KMSIndicatorView::deminiaturized, this, [this] { windowDidDeminiaturize(); });
        observers_.add(kBalloonToolTipShowNotification, [this](const Notification& n) {
            showedBalloonTooltip(n.userInfo.value(kBalloonToolTipShowNotification));
        });
        initIndicatorWhenChangeModeKMS();
    }
    return window_;
}

bool KMSIndicatorWindowController::isVisible() const {
    return window_ && window_->isVisible() && !(window_->windowState() & Qt::WindowMinimized);
}

void KMSIndicatorWindowController::showWindow() {
    KMSIndicatorView* w = window();
    setKMSIndicatorOrigin();
    if (services_->isIncomingCallShowing() || services_->isNotificationPopupShowing()) {
        canShowAffter_ = true;
        return;
    }
    // A toast the user minimised comes back whole when it is shown again.
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    initIndicatorWhenChangeModeKMS();
}

void KMSIndicatorWindowController::close() {
    if (window_) {
        window_->hide();
    }
}

void KMSIndicatorWindowController::initIndicatorWhenChangeModeKMS() {
    KMSIndicatorView* w = window();
    w->indicatorInformationString()->setText(localized(QStringLiteral("TLK_USE_KMS_ON_MOBILE")));
    isHiding_ = false;
    w->KMSSharing()->setText(localized(QStringLiteral("TLK_KEYBOARD_SHARING_MODE"))
                                 .replace(QLatin1String("&&"), QLatin1String("&")));
    w->fitTitle();
    setKMSIndicatorOrigin();
    setModeImage(QStringLiteral("toast_image_1"));
}

void KMSIndicatorWindowController::setKMSIndicatorOrigin() {
    const QScreen* first = QGuiApplication::primaryScreen();
    if (!first || !window_) {
        return;
    }
    // Top-left coordinates: the top edge of the visible area, moved down by a balloon's offset.
    const QRect v = first->availableGeometry();
    const QSize s = window_->size();
    window_->move(v.x() + v.width() - s.width() - kRightMargin, v.y() + balloonToolTipSize_);
}

void KMSIndicatorWindowController::showedBalloonTooltip(const QVariant& value) {
    if (!value.isValid()) {
        balloonToolTipSize_ = 20;
    } else if (value.toInt() == 0) {
        balloonToolTipSize_ = 0;
    } else {
        balloonToolTipSize_ = value.toInt() + 30;
    }
    setKMSIndicatorOrigin();
}

void KMSIndicatorWindowController::showIndicatorWindowAfterEnteringPhone() {
    if (!isHiding_) {
        showWindow();
    }
    stayInPhone_ = true;
    changeModeImageView();
    window()->indicatorInformationString()->setText(localized(QStringLiteral("TLK_KMS_MOVE_TO_MOBILE")));
}

void KMSIndicatorWindowController::showIndicatorWindowAfterLeavingPhone() {
    if (!isHiding_) {
        showWindow();
    }
    stayInPhone_ = false;
    changeModeImageView();
    window()->indicatorInformationString()->setText(localized(QStringLiteral("TLK_KMS_RETURN_TO_PC")));
}

void KMSIndicatorWindowController::showIndicatorWindowWhile() {
    window()->indicatorInformationString()->setText(localized(QStringLiteral("TLK_USE_KMS_ON_MOBILE")));
    setModeImage(QStringLiteral("toast_default"));
    showWindow();
}

void KMSIndicatorWindowController::didChangePhoneDirection(const QString& direction) {
    phoneDirection_ = direction;
    changeModeImageView();
}

void KMSIndicatorWindowController::closeIndicatorWindow() {
    if (window_ && window_->isVisible()) {
        window_->hide();
    }
}

void KMSIndicatorWindowController::triggerCloseTimer(float seconds) {
    timerForClose_.start(int(seconds * 1000));
}

void KMSIndicatorWindowController::invalidateTimer() {
    timerForClose_.stop();
}

QString KMSIndicatorWindowController::findModeImageWithDirectionStayInPhone(const QString& direction,
                                                                            bool stayInPhone) {
    const bool left = direction == QLatin1String("left");
    const QString name = QStringLiteral("toast_image_%1_%2")
                             .arg(stayInPhone ? QLatin1String("2") : QLatin1String("3"))
                             .arg(stayInPhone ? (left ? QLatin1String("1") : QLatin1String("2"))
                                              : (left ? QLatin1String("2") : QLatin1String("1")));
    VYN_LOG("Image = %s", qPrintable(name));
    return name;
}

void KMSIndicatorWindowController::changeModeImageView() {
    // Unset, the side counts as the left one.
    const QString direction = phoneDirection_.isEmpty() ? QStringLiteral("left") : phoneDirection_;
    setModeImage(findModeImageWithDirectionStayInPhone(direction, stayInPhone_));
}

void KMSIndicatorWindowController::setModeImage(const QString& name) {
    modeImageName_ = name;
    KMSIndicatorView* w = window();
    const QImage image = Bundle::mainBundleEx().imageNamed(name);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(w->devicePixelRatioF());
    w->modeImageView()->setPixmap(pixmap);
}

void KMSIndicatorWindowController::didClickExitButton() {
    services_->showDisconnectionPopup();
}

void KMSIndicatorWindowController::didClickMinimizeButton() {
    isHiding_ = true;
    canShowAffter_ = false;
    if (window_) {
        window_->showMinimized();
    }
}

void KMSIndicatorWindowController::windowDidDeminiaturize() {
    isHiding_ = false;
    canShowAffter_ = true;
}
