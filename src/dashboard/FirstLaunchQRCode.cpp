#include "dashboard/FirstLaunchQRCode.h"

#include <QLabel>

#include "connectivity/FirstLauchPortConnection.h"
#include "dashboard/FirstLaunchViewController.h"
#include "dashboard/LoomWireMainWindowController.h"

FirstLaunchQRCode::FirstLaunchQRCode(FirstLaunchViewController& view,
                                     LoomWireMainWindowController& controller, WifiInterface& wifi,
                                     FirstLauchPortConnection& listener, LocalInterfaces& interfaces)
    : view_(view),
      controller_(controller),
      listener_(listener),
      interfaces_(interfaces),
      generator_(*this, &wifi, interfaces) {
    listener_.setView(this);
}

FirstLaunchQRCode::~FirstLaunchQRCode() {
    listener_.stop();
    listener_.setView(nullptr);
}

void FirstLaunchQRCode::show() {
    // A code drawn anew, and a listener armed anew for it.
    lastName_.clear();
    generator_.getStringAndUpdateQRImage();
    const QList<QHostAddress> addresses = QRcodeGenerator::pairingAddresses(interfaces_.addresses());
    if (addresses.isEmpty()) {
        listener_.stop();
        return;
    }
    listener_.startBroadcast(addresses);
}

void FirstLaunchQRCode::hide() {
    listener_.stop();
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
