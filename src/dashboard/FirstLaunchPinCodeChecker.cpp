#include "dashboard/FirstLaunchPinCodeChecker.h"

#include "dashboard/CustomPinTextField.h"
#include "dashboard/FirstLaunchViewController.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "widgets/MTButton.h"

FirstLaunchPinCodeChecker::FirstLaunchPinCodeChecker(FirstLaunchViewController& view,
                                                     LoomWireMainWindowController& controller,
                                                     FirstLaunchActions& actions, LocalInterfaces& interfaces)
    : view_(view), controller_(controller), actions_(actions), checker_(*this, interfaces) {}

QString FirstLaunchPinCodeChecker::editPinText() const {
    return view_.editPinText()->text();
}

QString FirstLaunchPinCodeChecker::editSecondPinText() const {
    return view_.editSecondPinText()->text();
}

void FirstLaunchPinCodeChecker::setEditPinText(const QString& text) {
    view_.editPinText()->setText(text);
}

void FirstLaunchPinCodeChecker::setEditSecondPinText(const QString& text) {
    view_.editSecondPinText()->setText(text);
}

bool FirstLaunchPinCodeChecker::btnPinConnectEnabled() const {
    return view_.btnPinConnect()->isEnabled();
}

void FirstLaunchPinCodeChecker::setBtnPinConnectEnabled(bool enabled) {
    view_.btnPinConnect()->setEnabled(enabled);
}

bool FirstLaunchPinCodeChecker::btnPinConnectInFindDevicePopUpEnabled() const {
    return view_.btnPinConnectInFindDevicePopUp()->isEnabled();
}

void FirstLaunchPinCodeChecker::setBtnPinConnectInFindDevicePopUpEnabled(bool enabled) {
    view_.btnPinConnectInFindDevicePopUp()->setEnabled(enabled);
}

void FirstLaunchPinCodeChecker::setPinCodeDescription(const QString& text, const QColor& colour) {
    view_.setPinCodeDescription(text, colour);
}

void FirstLaunchPinCodeChecker::clearFirstResponder() {
    view_.clearFirstResponder();
}

QVariantMap FirstLaunchPinCodeChecker::recentlyDeviceInfo() const {
    return controller_.recentlyDeviceInfo();
}

QVariantList FirstLaunchPinCodeChecker::deviceLists() const {
    return view_.deviceLists();
}

bool FirstLaunchPinCodeChecker::isDashBoardAppear() const {
    return actions_.isDashBoardAppear();
}

void FirstLaunchPinCodeChecker::willConnectByPinCode(const QVariantMap& info) {
    controller_.willConnectByPinCode(info);
}

void FirstLaunchPinCodeChecker::willConnectByQRImage(const QVariantMap& info) {
    controller_.willConnectByQRImage(info);
}

void FirstLaunchPinCodeChecker::enableOtherContentOfConnectionTab() {
    view_.enableOtherContentOfConnectionTab();
}

void FirstLaunchPinCodeChecker::dimOtherContentOfConnectionTab() {
    view_.dimOtherContentOfConnectionTab();
}
