// The first-launch view's PIN page: the typed PIN, its description line, the controls it dims
// while a PIN is typed, and the find-device pop-up that asks for one.
#include "dashboard/FirstLaunchViewController.h"

#include <QApplication>
#include <QLabel>

#include "dashboard/CustomPinTextField.h"
#include "dashboard/FirstLaunchViewControllerText.h"
#include "dashboard/FirstLaunchViewHelpers.h"
#include "widgets/LoomWireViewBase.h"
#include "widgets/MTButton.h"

namespace {

constexpr double kDimmedAlpha = 0.45;

}  // namespace

using firstlaunch::kHintColour;
using firstlaunch::setOpacity;
using firstlaunch::setTextColour;
using firstlaunch::tlk;

// ---- PIN page ----

QColor FirstLaunchViewController::pinCodeDescriptionColour() const {
    return pinCodeDescription_->palette().color(QPalette::WindowText);
}

void FirstLaunchViewController::setPinCodeDescription(const QString& text, const QColor& colour) {
    pinCodeDescription_->setText(text);
    setTextColour(pinCodeDescription_, colour);
}

void FirstLaunchViewController::clearFirstResponder() {
    if (QWidget* focus = QApplication::focusWidget(); focus == editPinText_ || focus == editSecondPinText_) {
        focus->clearFocus();
    }
}

void FirstLaunchViewController::didClickbtnPinConnect() {
    if (pinCodeChecker_) {
        pinCodeChecker_->decodePin();
    }
}

void FirstLaunchViewController::didClickbtnPinConnectInFindDevicePopUp() {
    if (pinCodeChecker_) {
        pinCodeChecker_->decodePin();
    }
}

void FirstLaunchViewController::controlTextDidChange() {
    if (editPinText_->text().size() == CustomPinTextField::kMaximumLength) {
        editSecondPinText_->setFocus(Qt::OtherFocusReason);
        editSecondPinText_->selectAll();
    }
}

void FirstLaunchViewController::pinFieldClicked() {
    if (pinCodeDescription_->text() == tlk("TLK_SCAN_CONNECTING_OTHER_WAY_PIN_FAIL")) {
        setPinCodeDescription(tlk("TLK_SCAN_CONNECTING_OTHER_WAY_PIN_TEXT"), kHintColour);
    }
}

QList<QWidget*> FirstLaunchViewController::dimmedControls() const {
    return {chooseTypeConnectDescription_,
            qrCodeDescription_,
            pinCodeDescription_,
            pinTitleText_,
            linePinText_,
            linePinText2_,
            lineCenterPinText_,
            btnPinConnect_};
}

void FirstLaunchViewController::dimOtherContentOfConnectionTab() {
    for (QWidget* w : dimmedControls()) {
        setOpacity(w, kDimmedAlpha);
    }
    editPinText_->setEnabled(false);
    editSecondPinText_->setEnabled(false);
}

void FirstLaunchViewController::enableOtherContentOfConnectionTab() {
    for (QWidget* w : dimmedControls()) {
        setOpacity(w, 1.0);
    }
    editPinText_->setEnabled(true);
    editSecondPinText_->setEnabled(true);
}

void FirstLaunchViewController::openFindDevicePopup() {
    if (findDeviceWindow_) {
        return;
    }
    btnPinConnect_->hide();
    fourthSeperate_->hide();
    selectTheDeviceGuideView_->setParent(findDevicesPopupView_);
    selectTheDeviceGuideView_->move(12, 24);
    selectTheDeviceGuideView_->show();

    // A frameless tool window centred over the content view.
    auto* window = new QWidget(contentView_->window(), Qt::Tool | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->resize(findDevicesPopupView_->size());
    findDevicesPopupView_->setParent(window);
    findDevicesPopupView_->move(0, 0);
    findDevicesPopupView_->show();
    const QPoint anchor = contentView_->mapToGlobal(contentView_->rect().center());
    window->move(anchor - QPoint(window->width() / 2, window->height() / 2));
    findDeviceWindow_ = window;
    window->show();
    window->raise();
    window->activateWindow();
    unableFindDevice_->setEnabled(false);
}

void FirstLaunchViewController::closeFindDevicePopup() {
    unableFindDevice_->setEnabled(true);
    if (findDeviceWindow_) {
        QWidget* window = findDeviceWindow_.data();
        findDeviceWindow_ = nullptr;
        window->hide();
        // The popup's views stay this controller's; the guide view returns at the next reload.
        findDevicesPopupView_->hide();
        findDevicesPopupView_->setParent(nullptr);
        if (selectTheDeviceGuideView_->parentWidget() == findDevicesPopupView_) {
            selectTheDeviceGuideView_->hide();
            selectTheDeviceGuideView_->setParent(nullptr);
        }
        window->deleteLater();
    }
    editPinText_->clear();
    editSecondPinText_->clear();
}
