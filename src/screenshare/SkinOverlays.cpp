#include "screenshare/SkinOverlays.h"

#include "widgets/AnimationViews.h"

#include <QFont>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include "foundation/Bundle.h"
#include "foundation/ForwardWaiter.h"
#include "foundation/Localized.h"
#include "foundation/NotificationCenter.h"
#include "screenshare/PTLWindowGeometry.h"
#include "screenshare/PTLWindowHost.h"
#include "screenshare/PTLWindowImages.h"
#include "screenshare/PTLWindowNotifications.h"
#include "screenshare/SkinContentView.h"

namespace {

QString withAppName(const char* key, const char* fallback) {
    QString text = localized(key, fallback);
    return text.replace(QLatin1String("%s"), QLatin1String("Torvane Vyn"))
        .replace(QLatin1String("%@"), QLatin1String("Torvane Vyn"));
}

const QColor kBackground(32, 34, 40);

}  // namespace

TurnableOverlay::TurnableOverlay(QWidget* parent) : QWidget(parent) {}

void TurnableOverlay::setTurned(bool turned) {
    turned_ = turned;
    update();
}

QSizeF TurnableOverlay::logicalSize() const {
    return turned_ ? QSizeF(height(), width()) : QSizeF(width(), height());
}

void TurnableOverlay::beginTurned(QPainter& p) const {
    if (turned_) {
        p.translate(width(), 0);
        p.rotate(90);
    }
}

TLConnectingView::TLConnectingView(QWidget* parent) : TurnableOverlay(parent) {
    connectingText_ =
        withAppName("PC_VYN_BODY_PS_IS_GETTING_READY_TO_START", "%s is getting ready to start.");
    tapStartText_ = localized("PC_VYN_BODY_TAP_START_NOW_ON_YOUR_PHONE", "Tap Start now on your phone.");
    cyclingImageView_ = new CyclingImageView(this);
    cyclingImageView_->hide();
    closeButton_ = new QPushButton(localized("TLK_BUTTON_CLOSE"), this);
    closeButtonWhenRotate_ = new QPushButton(localized("TLK_BUTTON_CLOSE"), this);
    for (QPushButton* b : {closeButton_, closeButtonWhenRotate_}) {
        b->setToolTip(localized("TLK_BUTTON_CLOSE"));
        b->hide();
        connect(b, &QPushButton::clicked, this, &TLConnectingView::closeDidClick);
    }
}

void TLConnectingView::startCycling() {
    placeAnimation();
    cyclingImageView_->show();
    cyclingImageView_->startCycling(QStringLiteral("vyn_live_connecting_"));
}

void TLConnectingView::stopCycling() {
    cyclingImageView_->stopCycling();
}

bool TLConnectingView::isCycling() const {
    return cyclingImageView_->isCycling();
}

int TLConnectingView::currentFrame() const {
    return cyclingImageView_->currentFrame();
}

QRectF TLConnectingView::spinRect() const {
    const QSizeF s = logicalSize();
    const double unit = std::max(1.0, std::min(s.width(), s.height()) / 6);
    return QRectF(s.width() / 2 - unit / 2, s.height() / 2 - unit, unit, unit);
}

void TLConnectingView::placeAnimation() {
    QRectF r = spinRect();
    if (turned()) {
        r = QRectF(width() - r.y() - r.height(), r.x(), r.height(), r.width());
    }
    cyclingImageView_->setGeometry(r.toRect());
}

void TLConnectingView::resizeEvent(QResizeEvent* event) {
    TurnableOverlay::resizeEvent(event);
    placeAnimation();
}

void TLConnectingView::setTapStartVisible(bool on) {
    tapStartVisible_ = on;
    update();
}

void TLConnectingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    beginTurned(p);
    const QSizeF s = logicalSize();
    const QImage logo = ptlimages::named(ptlimages::kLoadingLogo);
    const QRectF spin = spinRect();
    const double unit = spin.width();
    if (!logo.isNull()) {
        p.drawImage(spin.adjusted(unit * 0.3, unit * 0.3, -unit * 0.3, -unit * 0.3), logo);
    }
    QFont font = p.font();
    font.setPixelSize(std::max(8, int(unit / 4)));
    p.setFont(font);
    const QRectF textRect(0, spin.bottom() + unit * 0.2, s.width(), unit / 2);
    if (loadingShadow_) {
        p.setPen(Qt::black);
        p.drawText(textRect.translated(1, 1), Qt::AlignCenter, connectingText_);
    }
    p.setPen(Qt::white);
    p.drawText(textRect, Qt::AlignCenter, connectingText_);
    if (tapStartVisible_) {
        p.drawText(textRect.translated(0, unit / 2), Qt::AlignCenter, tapStartText_);
    }
}

PauseResumeView::PauseResumeView(SkinContentView* skin, QWidget* parent)
    : TurnableOverlay(parent), skin_(skin) {
    text_ = withAppName("PC_VYN_BODY_CLICK_TO_RETURN_TO_PS", "Click to return to %s.");
    setFocusPolicy(Qt::ClickFocus);
}

void PauseResumeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    beginTurned(p);
    const QSizeF s = logicalSize();
    QFont font = p.font();
    // Between 5 and 20 points, following the overlay's height.
    font.setPixelSize(int(std::clamp(s.height() / 25.0, 5.0, 20.0)));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(QPointF(0, 0), s), Qt::AlignCenter, text_);
}

void PauseResumeView::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

void PauseResumeView::mouseReleaseEvent(QMouseEvent*) {
    if (ptlWindowHost().isEnteringFullScreen()) {
        ptlWindowHost().setIsEnteringFullScreen(false);  // the click that entered full screen
        return;
    }
    hideThisWindow();
}

void PauseResumeView::keyReleaseEvent(QKeyEvent*) {
    hideThisWindow();
}

void PauseResumeView::hideThisWindow() {
    ptlWindowHost().setIsVynShowing(true);
    NotificationCenter::defaultCenter().post(PTLNote::sendDummyEventForResume, std::any(this));
    if (skin_) {
        skin_->hidePauseView();
    }
}

NoUsbDisconnectedView::NoUsbDisconnectedView(QWidget* parent) : TurnableOverlay(parent) {
    textTop_ = localized("PC_VYN_BODY_CONNECT_YOUR_PHONE_TO_YOUR_COMPUTER_USING_A_USB_CABLE",
                         "To start Torvane Vyn, connect your phone to your computer using a USB cable.");
    textBottom_ = localized(
        "PC_VYN_BODY_IF_THIS_MESSAGE_CONTINUES_TO_APPEAR_EVEN_THOUGH_YOUR_PHONE_IS_CONNECTED_TRY_"
        "DISCONNECTING_AND_"
        "RECONNECTING_THE_CABLE_OR_REFER_TO_THE_SOLUTIONS_IN_THE_VYN_FAQ_BELOW_AND_TRY_AGAIN",
        "If this message continues to appear even though your phone is connected, try disconnecting and "
        "reconnecting the cable or refer to the solutions in the Vyn FAQ below and try again.");
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    more_ = new QPushButton(localized("PC_VYN_VYN_FAQ", "Vyn FAQ"), this);
    more_->setFlat(true);
    more_->setCursor(Qt::PointingHandCursor);
    more_->setStyleSheet(
        QStringLiteral("color: rgb(243,108,63); text-decoration: underline; background: "
                       "rgb(251,251,251); border: none;"));
    connect(ok_, &QPushButton::clicked, this, &NoUsbDisconnectedView::okClicked);
    observers_.add(ForwardPortHeldNotification, [this](const Notification&) {
        QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::AutoConnection);
    });
}

QString NoUsbDisconnectedView::textTop() const {
    const QList<int> held = ForwardWaiter::heldPorts();
    if (held.isEmpty()) {
        return textTop_;
    }
    return localized("TLK_PTL_PORT_HELD",
                     "Port %1 is held by another program on this computer, so the phone cannot connect. "
                     "Close that program (ss -ltnp 'sport = :%1' names it): the phone then connects by "
                     "itself.")
        .arg(held.first());
}

QString NoUsbDisconnectedView::supportUrl(const QString& service, const QString& country,
                                          const QString& language, const QString& faqId) {
    return service + QStringLiteral("/csweb/auth/gosupport.do?") + QStringLiteral("serviceCd=qvyn") +
           QStringLiteral("&targetUrl=/faq/searchFaq.do") + QStringLiteral("&chnlCd=WEB") +
           QStringLiteral("&_common_country=%1").arg(country.toUpper()) +
           QStringLiteral("&_common_lang=%1").arg(language) + QStringLiteral("&r_faq_id=") + faqId;
}

void NoUsbDisconnectedView::updateSize() {
    const int w = width(), h = height();
    more_->setGeometry(w / 2 - 60, h * 3 / 4, 120, std::max(16, h / 16));
    ok_->setGeometry(w / 2 - 40, h * 3 / 4 + std::max(20, h / 12), 80, std::max(20, h / 14));
    update();
}

void NoUsbDisconnectedView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    updateSize();
}

void NoUsbDisconnectedView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(std::max(8, height() / 24));
    p.setFont(font);
    p.drawText(QRectF(width() * 0.1, height() * 0.2, width() * 0.8, height() * 0.2),
               Qt::AlignCenter | Qt::TextWordWrap, textTop());
    font.setPixelSize(std::max(7, height() / 34));
    p.setFont(font);
    p.drawText(QRectF(width() * 0.1, height() * 0.42, width() * 0.8, height() * 0.3),
               Qt::AlignCenter | Qt::TextWordWrap, textBottom_);
}

SourceWorkingView::SourceWorkingView(QWidget* parent) : TurnableOverlay(parent) {
    label_ = localized("TLK_CLICK_TO_USE");
}

QString SourceWorkingView::keyForState(int state) {
    switch (state) {
        case 0:
        case 2:
            return QStringLiteral("TLK_CLICK_TO_USE");
        case 1:
            return QStringLiteral("TLK_INCOMING_CALL_ON_PTL");
        case 3:
            return QStringLiteral(
                "TLK_BODY_YOU_HAVE_AN_INCOMING_CALL_CALLS_CANNOT_BE_ANSWERED_VIA_LOOMWIRE_MSG");
        case 4:
            return QStringLiteral("TLK_TXT_PHONE_CURRENTLY_IN_CALL");
        case 5:
            return QStringLiteral("TLK_CURRENTLY_IN_CALL");
        case 6:
            return QStringLiteral("TLK_NOTSUPPORT_CF_CANNOT_MAKE_CALL");
        case 7:
            return QStringLiteral("TLK_MOBILE_DEVICE_CURRENTLY_IN_USE");
        case 8:
            return QStringLiteral("TLK_RUNTIME_PERMISSION_DESCRIPTION");
        default:
            return {};
    }
}

QString SourceWorkingView::label() {
    const QString key = keyForState(sourceWorkingState_);
    if (!key.isEmpty()) {
        label_ = localized(key);
    }
    return label_;
}

QRectF SourceWorkingView::logoFrame(double W, double H, bool landscape) {
    if (landscape) {
        return QRectF(W / 12.67, H / 2 + (H / 5.45) / 2.1, H / 5.45, W / 9.4);
    }
    return QRectF(W / 2 - (W / 2.2) / 2.1, H / 21.5, W / 2.2, H / 11);
}

void SourceWorkingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Drawn upright in whatever shape the window has: this is text for the user to read, not
    // part of the phone's turned picture.
    const QSizeF s = size();
    const QString text = label();
    QFont font = p.font();
    font.setPointSize(13);
    p.setFont(font);
    p.setPen(Qt::black);
    const double inset = s.width() * 64.0 / 380.0;
    p.drawText(QRectF(inset, 0, s.width() - 2 * inset, s.height()), Qt::AlignCenter | Qt::TextWordWrap, text);
    const QImage logo = ptlimages::named(ptlimages::kPhoneInUseLogo);
    if (!logo.isNull()) {
        const QRectF bl = logoFrame(s.width(), s.height(), false);
        p.drawImage(ptlgeom::flip(bl, s.height()), logo);
    }
}

void SourceWorkingView::mousePressEvent(QMouseEvent* e) {
    e->accept();
    emit handleMouseDownEvent();
}

OverlayButton::OverlayButton(QWidget* parent) : QWidget(parent) {
    const char* names[3] = {"ptl_close_nor", "ptl_close_over", "ptl_close_press"};
    for (int i = 0; i < 3; ++i) {
        images_[i] = Bundle::mainBundleEx().imageNamed(QString::fromLatin1(names[i]));
    }
}

void OverlayButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.drawImage(QPointF(0, 0), images_[state_]);
}

void OverlayButton::enterEvent(QEnterEvent*) {
    state_ = 1;
    update();
}

void OverlayButton::leaveEvent(QEvent*) {
    state_ = 0;
    update();
}

void OverlayButton::mousePressEvent(QMouseEvent*) {
    state_ = 2;
    update();
}

void OverlayButton::mouseReleaseEvent(QMouseEvent*) {
    state_ = 0;
    update();
    emit clickedCloseButton();
}
