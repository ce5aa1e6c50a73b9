#include "transfer/MTTransferNoticePopups.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <cmath>

#include "transfer/MTFileTransferProgressPopups.h"
#include "transfer/MTFileTransferSelectOptionPopupController.h"
#include "transfer/TransferPopupServices.h"
#include "widgets/ConfirmationPopups.h"
#include "widgets/LoomWireMainWindow.h"
#include "widgets/MLPopupManager.h"
#include "widgets/SkinImage.h"

namespace {

QString okTitle() {
    return MLPopupWindowController::localizedKey(QStringLiteral("TLK_OK"));
}

QLabel* iconView(QWidget* parent, const char* name, const QRect& frame) {
    auto* icon = new QLabel(parent);
    icon->setObjectName(QString::fromLatin1(name));
    icon->setGeometry(frame);
    icon->setScaledContents(true);
    icon->setPixmap(QPixmap::fromImage(SkinImage::named(QStringLiteral("popup_icon_error"))));
    return icon;
}

}  // namespace

// ---- another transfer is running ----

MTFileTransferInterruptedByOtherDragDropPopup::MTFileTransferInterruptedByOtherDragDropPopup()
    : MLPopupWindowController(kDefaultStyle) {
    resize(426, 140);
    setWindowTitle(QStringLiteral("Torvane Vyn"));
    iconView(this, "popIcon", QRect(24, 24, 32, 32));
    messageString_ = PopupControls::plainLabel(this, "messageString");
    messageString_->setGeometry(72, 24, 330, 54);
    // Fixed English, as the notice has always read.
    messageString_->setText(
        QStringLiteral("You cannot send these files because another file transfer is already in progress"));
    btnClose_ = PopupControls::closeIcon(this, "btnClose");
    btnClose_->setGeometry(426 - 26, 6, 20, 20);
    okButton_ = PopupControls::gradientButton(this, okTitle(), "okButton");
    okButton_->setGeometry(426 - 24 - 96, 140 - 44, 96, 28);
    connect(okButton_, &MTButton::clicked, this,
            &MTFileTransferInterruptedByOtherDragDropPopup::didClickOKButton);
    connect(btnClose_, &MTButton::clicked, this,
            &MTFileTransferInterruptedByOtherDragDropPopup::didClickCloseButton);
    QPointer<MTFileTransferInterruptedByOtherDragDropPopup> self(this);
    observers_.add(PopupNotification::CLOSE_CHANGE_MODE_POPUP, [self](const Notification&) {
        if (self) {
            self->didClickCloseButton();
        }
    });
    TransferPopupServices::instance().setIsInteruptPopup(true);
}

MTFileTransferInterruptedByOtherDragDropPopup::~MTFileTransferInterruptedByOtherDragDropPopup() {
    if (!dismissed_) {
        TransferPopupServices::instance().setIsInteruptPopup(false);
    }
}

MTFileTransferInterruptedByOtherDragDropPopup* MTFileTransferInterruptedByOtherDragDropPopup::showOnce(
    LoomWireMainWindow* mainWindow) {
    if (TransferPopupServices::instance().isInteruptPopup()) {
        return nullptr;
    }
    auto* popup = new MTFileTransferInterruptedByOtherDragDropPopup();
    popup->mainWindow_ = mainWindow;
    if (mainWindow) {
        mainWindow->addModalChildWindow(popup);
    }
    popup->showWindow();
    return popup;
}

void MTFileTransferInterruptedByOtherDragDropPopup::windowDidLoad() {
    MLPopupWindowController::windowDidLoad();
    counted_ = true;
    TransferPopupServices::instance().changeWindowCount(true);
}

void MTFileTransferInterruptedByOtherDragDropPopup::didClickOKButton() {
    dismiss();
}

void MTFileTransferInterruptedByOtherDragDropPopup::didClickCloseButton() {
    dismiss();
}

void MTFileTransferInterruptedByOtherDragDropPopup::dismiss() {
    if (dismissed_) {
        return;
    }
    closePopup();
    if (counted_) {
        counted_ = false;
        TransferPopupServices::instance().changeWindowCount(false);
    }
    NotificationCenter::defaultCenter().post(
        PopupNotification::dockerIconActionStatus, {},
        {{QStringLiteral("usbStatus"), 1}, {QStringLiteral("actionStatus"), 0}});
}

void MTFileTransferInterruptedByOtherDragDropPopup::closePopup() {
    if (isClosed()) {
        return;
    }
    dismissed_ = true;
    TransferPopupServices::instance().setIsInteruptPopup(false);
    observers_.clear();
    if (mainWindow_) {
        mainWindow_->removeChildModalWindow(this);
    }
    MLPopupWindowController::closePopup();
}

void MTFileTransferInterruptedByOtherDragDropPopup::closeEvent(QCloseEvent* event) {
    if (!isClosed()) {
        event->accept();
        dismiss();
        return;
    }
    MLPopupWindowController::closeEvent(event);
}

// ---- side by side ----

MTSideBySideTransferFilePopup::MTSideBySideTransferFilePopup() : MLPopupWindowController(kDefaultStyle) {
    resize(400, 130);
    imgIcon_ = iconView(this, "imgIcon", QRect(24, 24, 32, 32));
    contentText_ = PopupControls::plainLabel(this, "contentText");
    contentText_->setGeometry(72, 24, 304, 54);
    contentText_->setText(localizedKey(QStringLiteral("TLK_PRESENTATION_CANNOT_TRANSFER")));
    okButton_ = PopupControls::gradientButton(this, okTitle(), "sBSTransferFileOkButton");
    okButton_->setGeometry(400 - 24 - 96, 130 - 44, 96, 28);
    closeButton_ = PopupControls::closeIcon(this, "closeButton");
    closeButton_->setGeometry(400 - 26, 6, 20, 20);
    closeButton_->setToolTip(localizedKey(QStringLiteral("TLK_BUTTON_CLOSE")));
    connect(okButton_, &MTButton::clicked, this, &MTSideBySideTransferFilePopup::didClickOK);
    connect(closeButton_, &MTButton::clicked, this, &MTSideBySideTransferFilePopup::didClickOK);
}

// ---- the transfer-error notice ----

MTFileTransferStopPopupController::MTFileTransferStopPopupController()
    : MLPopupWindowController(kDefaultStyle) {
    setWindowTitle(localizedKey(QStringLiteral("PC_VYN_BODY_FILE_TRANSFER_ERROR")));
    popIcon_ = iconView(this, "popIcon", QRect(36, 72, 32, 32));
    messageString_ = PopupControls::plainLabel(this, "messageString");
    footerView_ = new QWidget(this);
    footerView_->setObjectName(QStringLiteral("footerView"));
    btnClose_ = PopupControls::closeIcon(this, "btnClose");
    okButton_ = PopupControls::gradientButton(footerView_, okTitle(), "okButton");
    connect(okButton_, &MTButton::clicked, this, &MTFileTransferStopPopupController::didClickOKButton);
    connect(btnClose_, &MTButton::clicked, this, &MTFileTransferStopPopupController::didClickCloseButton);
    updateFrame();
}

void MTFileTransferStopPopupController::setMessage(const QString& message) {
    message_ = message;
    messageString_->setText(message);
    updateFrame();
}

void MTFileTransferStopPopupController::updateFrame() {
    const double w = QFontMetrics(messageString_->font()).horizontalAdvance(message_);
    const int lines = int(std::floor(w / 320 + 1));
    const int height = 18 * lines + 105;
    setFixedSize(426, height);
    // Laid out from the bottom, as the notice always was: the message 55 above the bottom, the
    // icon above the message's first line, the footer along the bottom.
    messageString_->setGeometry(72, height - 55 - (18 * lines + 18), 320, 18 * lines + 18);
    popIcon_->move(36, height - (18 * lines + 54) - popIcon_->height());
    footerView_->setGeometry(0, height - 44, 426, 44);
    okButton_->setGeometry(426 - 24 - 96, 8, 96, 28);
    btnClose_->setGeometry(426 - 26, 6, 20, 20);
}

// ---- registration ----

void registerTransferPopupClasses() {
    MLPopupManager::registerPopupClass(MLPopupManager::kDownloadPopup,
                                       [] { return new MTFileTransferDownloadPopupController(); });
    MLPopupManager::registerPopupClass(MLPopupManager::kUploadPopup,
                                       [] { return new MTFileTransferUploadPopupController(); });
    MLPopupManager::registerPopupClass(QStringLiteral("MTSideBySideTransferFilePopup"),
                                       [] { return new MTSideBySideTransferFilePopup(); });
    MLPopupManager::registerPopupClass(QStringLiteral("MTFileTransferStopPopupController"),
                                       [] { return new MTFileTransferStopPopupController(); });
}
