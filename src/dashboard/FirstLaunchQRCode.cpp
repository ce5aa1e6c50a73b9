#include "dashboard/FirstLaunchQRCode.h"

#include <QEvent>
#include <QLabel>

#include "connectivity/FirstLauchPortConnection.h"
#include "dashboard/FirstLaunchViewController.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/VynDeskLogger.h"
#include "widgets/LoomWireViewBase.h"

// Arms the listener when the page comes on the screen and stops it when the page leaves it
// (its window hidden or closed, or another page shown).
class FirstLaunchQRCode::PageVisibility : public QObject {
public:
    explicit PageVisibility(FirstLaunchQRCode& code) : code_(code) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            code_.armIfOnScreen();
        } else if (event->type() == QEvent::Hide) {
            code_.listener_.stop();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    FirstLaunchQRCode& code_;
};

FirstLaunchQRCode::FirstLaunchQRCode(FirstLaunchViewController& view,
                                     LoomWireMainWindowController& controller, WifiInterface& wifi,
                                     FirstLauchPortConnection& listener, LocalInterfaces& interfaces)
    : view_(view),
      controller_(controller),
      listener_(listener),
      interfaces_(interfaces),
      generator_(*this, &wifi, interfaces),
      pageVisibility_(std::make_unique<PageVisibility>(*this)) {
    listener_.setView(this);
    if (QWidget* page = view_.view()) {
        page->installEventFilter(pageVisibility_.get());
    }
    observers_.add(DashboardNotification::NETWORK_CHANGED, [this](const Notification&) {
        QMetaObject::invokeMethod(
            &mainThread_, [this] { networkChanged(); }, Qt::AutoConnection);
    });
}

FirstLaunchQRCode::~FirstLaunchQRCode() {
    if (QWidget* page = view_.view()) {
        page->removeEventFilter(pageVisibility_.get());
    }
    observers_.clear();
    listener_.stop();
    listener_.setView(nullptr);
}

void FirstLaunchQRCode::show() {
    // A code drawn anew, and a listener armed anew for it.
    shown_ = true;
    lastName_.clear();
    generator_.getStringAndUpdateQRImage();
    armIfOnScreen();
}

bool FirstLaunchQRCode::onScreen() const {
    const QWidget* page = view_.view();
    return page && page->isVisible();
}

void FirstLaunchQRCode::armIfOnScreen() {
    if (!shown_ || !onScreen()) {
        listener_.stop();
        return;
    }
    const QList<QHostAddress> addresses = QRcodeGenerator::pairingAddresses(interfaces_.addresses());
    if (addresses.isEmpty()) {
        listener_.stop();
        return;
    }
    listener_.startBroadcast(addresses);
}

void FirstLaunchQRCode::hide() {
    shown_ = false;
    listener_.stop();
}

void FirstLaunchQRCode::networkChanged() {
    if (!shown_) {
        return;
    }
    // The generator draws only a text that differs from the last one drawn: an unchanged network
    // leaves the code, and the listener (which may be serving the phone that scanned it), alone.
    const QString before = lastName_;
    generator_.getStringAndUpdateQRImage();
    if (lastName_ == before) {
        return;
    }
    VYN_LOG("The network changed: the QR code is drawn again");
    armIfOnScreen();
}

void FirstLaunchQRCode::setQrCodeImage(const QImage& image) {
    view_.setQrCodeImage(image);
}

void FirstLaunchQRCode::setQrCodeImageAlpha(double alpha) {
    view_.setQrCodeImageAlpha(alpha);
}

void FirstLaunchQRCode::setQrCodeErrorImageHidden(bool hidden) {
    view_.qrCodeErrorImage()->setHidden(hidden);
}

void FirstLaunchQRCode::enableOtherContentOfConnectionTab() {
    view_.enableOtherContentOfConnectionTab();
}

void FirstLaunchQRCode::dimOtherContentOfConnectionTab() {
    view_.dimOtherContentOfConnectionTab();
}

void FirstLaunchQRCode::willConnectByQRImage(const QVariantMap& info) {
    controller_.willConnectByQRImage(info);
}
