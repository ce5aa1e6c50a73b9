#include "widgets/ScanForOtherDevicesWindowController.h"

#include <QCloseEvent>
#include <QPalette>

#include "mainchannel/CryptoppUtil.h"
#include "widgets/ConfirmationPopups.h"
#include "widgets/MLPopupWindowController.h"
#include "widgets/WidgetsServices.h"

namespace {
constexpr int kWidth = 400;
constexpr int kHeight = 150;
constexpr int kWifi = 2;
}  // namespace

ScanForOtherDevicesWindowController& ScanForOtherDevicesWindowController::sharedInstance() {
    static ScanForOtherDevicesWindowController* window = new ScanForOtherDevicesWindowController();
    return *window;
}

ScanForOtherDevicesWindowController::ScanForOtherDevicesWindowController(QWidget* parent)
    : TLWindow(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setFixedSize(kWidth, kHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    inforTextField_ = PopupControls::plainLabel(this, "inforTextField");
    inforTextField_->setGeometry(24, 28, kWidth - 48, 64);
    okButton_ =
        PopupControls::gradientButton(this, MLPopupWindowController::localizedKey("TLK_OK"), "okButton");
    cancelButton_ = PopupControls::gradientButton(this, MLPopupWindowController::localizedKey("TLK_CANCEL"),
                                                  "cancelButton");
    closeButton_ = PopupControls::closeIcon(this, "closeButton");
    cancelButton_->setGeometry(kWidth - 24 - 90 - 10 - 90, kHeight - 24 - 28, 90, 28);
    okButton_->setGeometry(kWidth - 24 - 90, kHeight - 24 - 28, 90, 28);
    closeButton_->setGeometry(kWidth - 8 - 20, 8, 20, 20);
    connect(okButton_, &MTButton::clicked, this, &ScanForOtherDevicesWindowController::didClickOkButton);
    connect(cancelButton_, &MTButton::clicked, this,
            &ScanForOtherDevicesWindowController::didClickCancelButton);
    connect(closeButton_, &MTButton::clicked, this,
            &ScanForOtherDevicesWindowController::didClickCloseButton);
    connect(this, &TLWindow::cancelOperation, this,
            &ScanForOtherDevicesWindowController::didClickCloseButton);
}

bool ScanForOtherDevicesWindowController::isSamePhoneOverWifi() const {
    PopupServices& services = PopupServices::instance();
    return services.currentConnectionType() == kWifi &&
           services.currentSerialNumber() == CryptoppUtil::generateHashFromMacAddress(serialNumber_);
}

QString ScanForOtherDevicesWindowController::questionText() const {
    if (isSamePhoneOverWifi()) {
        return MLPopupWindowController::localizedKey(QStringLiteral("TLK_SWITCH_CONNECTION_VIA_USB"));
    }
    return MLPopupWindowController::formatWithObjects(
        MLPopupWindowController::localizedKey(QStringLiteral("TLK_SWITCH_CONNECTION_TO_OTHER_DEVICE")),
        {usbDeviceName_});
}

void ScanForOtherDevicesWindowController::showWindow() {
    PopupServices& services = PopupServices::instance();
    if (services.isFullScreenWindowVisible()) {
        services.clickReturnSize();
    }
    inforTextField_->setText(questionText());
    if (!isVisible()) {
        move(services.getCenterOrigin(frameGeometry().size().expandedTo(size())));
    }
    show();
    raise();
    activateWindow();
    isShowWindow_ = true;
}

void ScanForOtherDevicesWindowController::didClickOkButton() {
    PopupServices& services = PopupServices::instance();
    const int type = services.currentConnectionType();
    const bool same = isSamePhoneOverWifi();
    services.closeDashboardWindow();
    services.setUserDefault(QStringLiteral("SwitchToUSBDevice"), true);
    services.setIsSwitchToUSB(true);
    services.setChangeConnectionType(type == kWifi ? (same ? 1 : 2) : 0);
    services.setUserDefault(
        QStringLiteral("CurrentDeviceInfo"),
        QVariantMap{{"DeviceName", usbDeviceName_},
                    {"SerialNumber", CryptoppUtil::generateHashFromMacAddress(serialNumber_)},
                    {"ModelName", modelName_}});
    services.gracefullyStopMainController(1.0);
    closePopup();
}

void ScanForOtherDevicesWindowController::didClickCloseButton() {
    closePopup();
}

void ScanForOtherDevicesWindowController::didClickCancelButton() {
    // A Cancel that did nothing would leave the question with no answer but the close icon.
    closePopup();
}

void ScanForOtherDevicesWindowController::closePopup() {
    isShowWindow_ = false;
    hide();
}

void ScanForOtherDevicesWindowController::closeEvent(QCloseEvent* event) {
    isShowWindow_ = false;
    TLWindow::closeEvent(event);
}
