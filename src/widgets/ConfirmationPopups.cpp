#include "widgets/ConfirmationPopups.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "foundation/VynDeskLogger.h"
#include "widgets/LoomWireViewBase.h"
#include "widgets/MLPopupManager.h"
#include "widgets/SkinImage.h"
#include "widgets/ViewUtil.h"
#include "widgets/WidgetsServices.h"

namespace {

PopupServices& services() {
    return PopupServices::instance();
}

bool isReturn(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// A running transfer keeps the mode items blocked when a confirmation closes.
void keepTransferBlock() {
    if (services().isTranferWorkingPopup()) {
        ViewUtil::OnFileTransferworking(true);
        if (QWidget* mode = WidgetsServices::instance().modeButton()) {
            mode->setEnabled(false);
        }
    }
}

// Closes the popup when `name` is posted, on the popup's thread (the poster's may be another),
// unless it has gone by then.
void closeWhenPosted(NotificationObserverSet& observers, const QString& name,
                     MLPopupWindowController* popup) {
    observers.add(name, [popup](const Notification&) {
        QPointer<MLPopupWindowController> self(popup);
        QMetaObject::invokeMethod(
            popup,
            [self] {
                if (self) {
                    self->closePopup();
                }
            },
            Qt::AutoConnection);
    });
}

// The common frame of a confirmation: 400 x 150, text at the top left beside the icon area,
// Cancel and OK at the bottom right, the close icon at the top right.
constexpr int kWidth = 400;
constexpr int kHeight = 150;

void placeStandard(QWidget* window, QLabel* text, MTButton* cancel, MTButton* ok, MTButton* close) {
    window->setFixedSize(kWidth, kHeight);
    text->setGeometry(72, 28, kWidth - 72 - 24, 64);
    if (cancel) {
        cancel->setGeometry(kWidth - 24 - 90 - 10 - 90, kHeight - 24 - 28, 90, 28);
    }
    if (ok) {
        ok->setGeometry(kWidth - 24 - 90, kHeight - 24 - 28, 90, 28);
    }
    if (close) {
        close->setGeometry(kWidth - 8 - 20, 8, 20, 20);
    }
}

}  // namespace

// ---- shared controls ----

MTButton* PopupControls::gradientButton(QWidget* parent, const QString& title, const char* objectName) {
    auto* button = new MTButton(parent);
    auto cell = std::make_unique<MTGradientRectButton>();
    cell->setGradientRectType(1);
    cell->setTitle(title);
    button->setCell(std::move(cell));
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAccessibleName(title);
    return button;
}

MTButton* PopupControls::closeIcon(QWidget* parent, const char* objectName) {
    auto* button = new MTButton(parent);
    auto cell = std::make_unique<MTDashBoardButtonCell>();
    cell->setDashBoardType(3);
    button->setCell(std::move(cell));
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

QLabel* PopupControls::plainLabel(QWidget* parent, const char* objectName) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

namespace {
QString confirmTitle() {
    return MLPopupWindowController::localizedKey(QStringLiteral("TLK_Confirm"));
}
QString cancelTitle() {
    return MLPopupWindowController::localizedKey(QStringLiteral("TLK_CANCEL"));
}
}  // namespace

// ---- quit confirmation ----

MTPopUpWindowController::MTPopUpWindowController(int style) : MLPopupWindowController(style) {
    doNotShowButton_ = new MTCheckBox(this);
    doNotShowButton_->setObjectName(QStringLiteral("doNotShowButton"));
    cancelButton_ = PopupControls::gradientButton(this, cancelTitle(), "cancelButton");
    okButton_ = PopupControls::gradientButton(this, confirmTitle(), "okButton");
    quitPopupInfoString_ = PopupControls::plainLabel(this, "quitPopupInfoString");
    quitPopupInfoString_->setText(localizedKey(QStringLiteral("TLK_TRAY_QUIT_LOOMWIRE")));
    closeIcon_ = PopupControls::closeIcon(this, "closeIcon");
    placeStandard(this, quitPopupInfoString_, cancelButton_, okButton_, closeIcon_);
    doNotShowButton_->setGeometry(72, kHeight - 24 - 22, 16, 16);
    auto* boxLabel = PopupControls::plainLabel(this, "doNotShowLabel");
    boxLabel->setText(localized(QStringLiteral("TLK_DO_NOT_SHOW_AGAIN"), QStringLiteral("Do not ask again")));
    boxLabel->setGeometry(92, kHeight - 24 - 23, 110, 18);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    connect(okButton_, &MTButton::clicked, this, &MTPopUpWindowController::okButtonPressed);
    connect(cancelButton_, &MTButton::clicked, this, &MTPopUpWindowController::cancelPressed);
    connect(closeIcon_, &MTButton::clicked, this, &MTPopUpWindowController::cancelPressed);
    connect(this, &TLWindow::cancelOperation, this, &MTPopUpWindowController::cancelPressed);
}

void MTPopUpWindowController::windowDidLoad() {
    ViewUtil::OnConnectionWorking(true);
    services().setIsLoomWireExitPopup(true);
    MLPopupWindowController::windowDidLoad();
}

void MTPopUpWindowController::keyPressEvent(QKeyEvent* event) {
    if (isReturn(event)) {
        okButtonPressed();
        return;
    }
    MLPopupWindowController::keyPressEvent(event);
}

void MTPopUpWindowController::okButtonPressed() {
    // The setting says what the box shows: ticked, the next quit asks no more; clear (also an
    // untouched box), the next quit asks again.
    PopupServices& s = services();
    s.setUserDefault(QString::fromLatin1(kDoNotShowKey), doNotShowButton_->checked());
    s.synchronizeUserDefaults();
    closePopup();
    s.controllerSafeTerminate();
}

void MTPopUpWindowController::cancelPressed() {
    closePopup();
}

void MTPopUpWindowController::closePopup() {
    if (isClosed()) {
        return;
    }
    services().setIsLoomWireExitPopup(false);
    if (!services().isConnectionModeExitPopup()) {
        ViewUtil::OnConnectionWorking(false);
    }
    keepTransferBlock();
    MLPopupWindowController::closePopup();
}

// ---- close the phone window ----

MTClosePTLWindowController::MTClosePTLWindowController(int style) : MLPopupWindowController(style) {
    txtLabel_ = PopupControls::plainLabel(this, "txtLabel");
    txtLabel_->setText(localizedKey(QStringLiteral("TLK_QUIT_PTL")));
    btnCancel_ = PopupControls::gradientButton(this, cancelTitle(), "btnCancel");
    btnOk_ = PopupControls::gradientButton(this, confirmTitle(), "btnOk");
    placeStandard(this, txtLabel_, btnCancel_, btnOk_, nullptr);
    connect(btnOk_, &MTButton::clicked, this, [this] {
        services().setMainState(3);
        closePopup();
    });
    connect(btnCancel_, &MTButton::clicked, this, [this] { closePopup(); });
}

// ---- leave the mode / change the connection method ----

const QString MTDisconnectionPopupWindowController::kChangeConnectionText = QStringLiteral(
    "\uB514\uBC14\uC774\uC2A4\uC640 PC\uAC04 \uC5F0\uACB0 \uBC29\uBC95\uC744 \uBCC0\uACBD\uD558\uAE30 "
    "\uC704\uD574 VynDesk\uB97C \uC885\uB8CC \uD569\uB2C8\uB2E4. \uACC4\uC18D \uC9C4\uD589 \uD558\uC2DC"
    "\uACA0\uC2B5\uB2C8\uAE4C?");

MTDisconnectionPopupWindowController::MTDisconnectionPopupWindowController(int style)
    : MLPopupWindowController(style) {
    closeWhenPosted(observers_, PopupNotification::CLOSE_DISCONNECT_POPUP, this);
    services().setIsDisconnectPopup(true);
    popupInformationString_ = PopupControls::plainLabel(this, "popupInformationString");
    cancelButton_ = PopupControls::gradientButton(this, cancelTitle(), "cancelButton");
    okButton_ = PopupControls::gradientButton(this, confirmTitle(), "okButton");
    closeButtonKMS_ = PopupControls::closeIcon(this, "closeButtonKMS");
    placeStandard(this, popupInformationString_, cancelButton_, okButton_, closeButtonKMS_);
    updateText();
    connect(okButton_, &MTButton::clicked, this, [this] {
        services().setMainState(3);
        services().closeIndicatorWindow();
        closePopup();
    });
    connect(cancelButton_, &MTButton::clicked, this, [this] { closePopup(); });
    connect(closeButtonKMS_, &MTButton::clicked, this, [this] { closePopup(); });
    connect(this, &TLWindow::cancelOperation, this, [this] { closePopup(); });
}

void MTDisconnectionPopupWindowController::updateText() {
    if (isConnectModeChanged_) {
        popupInformationString_->setText(localizedKey(kChangeConnectionText));
    } else {
        popupInformationString_->setText(localizedKey(
            services().mainState() == 2 ? QStringLiteral("TLK_QUIT_KMS") : QStringLiteral("TLK_QUIT_PTL")));
    }
}

void MTDisconnectionPopupWindowController::setIsConnectModeChanged(bool changed) {
    if (changed == isConnectModeChanged_) {
        return;
    }
    isConnectModeChanged_ = changed;
    updateText();
    const int delta = changed ? 20 : -20;
    setFixedSize(width(), height() + delta);
    for (MTButton* button : {okButton_, cancelButton_}) {
        button->move(button->x(), button->y() + delta);
    }
}

void MTDisconnectionPopupWindowController::windowDidLoad() {
    MLPopupWindowController::windowDidLoad();
    ViewUtil::OnConnectionWorking(true);
    services().setIsConnectionModeExitPopup(true);
}

void MTDisconnectionPopupWindowController::keyPressEvent(QKeyEvent* event) {
    if (isReturn(event)) {
        okButton_->click();
        return;
    }
    MLPopupWindowController::keyPressEvent(event);
}

void MTDisconnectionPopupWindowController::closePopup() {
    if (isClosed()) {
        return;
    }
    services().setIsConnectionModeExitPopup(false);
    if (!services().isLoomWireExitPopup()) {
        ViewUtil::OnConnectionWorking(false);
    }
    keepTransferBlock();
    observers_.clear();
    services().setIsDisconnectPopup(false);
    MLPopupWindowController::closePopup();
}

// ---- change mode ----

MTChangeModePopupControllerWindowController::MTChangeModePopupControllerWindowController(int style)
    : MLPopupWindowController(style) {
    messageTextField_ = PopupControls::plainLabel(this, "messageTextField");
    cancelButton_ = PopupControls::gradientButton(this, cancelTitle(), "cancelButton");
    okButton_ = PopupControls::gradientButton(this, confirmTitle(), "okButton");
    closeButton_ = PopupControls::closeIcon(this, "closeButton");
    placeStandard(this, messageTextField_, cancelButton_, okButton_, closeButton_);
    updateText();
    closeWhenPosted(observers_, PopupNotification::CLOSE_CHANGE_MODE_POPUP, this);
    services().setIsChangeModePopUp(true);
    connect(okButton_, &MTButton::clicked, this, [this] {
        const int state = services().mainState();
        if (state == 1) {
            services().setUserDefault(QStringLiteral("SHOW_CHANGE_MODE_POPUP"), false);
        } else if (state == 2) {
            services().setUserDefault(QStringLiteral("SHOW_CHANGE_MODE_POPUP_KMS_MODE"), false);
        }
        closePopup();
        services().switchMode();
    });
    connect(cancelButton_, &MTButton::clicked, this, [this] {
        closePopup();
        services().setCanClickPTL(true);
    });
    connect(closeButton_, &MTButton::clicked, this, [this] { closePopup(); });
}

void MTChangeModePopupControllerWindowController::updateText() {
    const int state = services().mainState();
    messageTextField_->setText(state == 1   ? localizedKey(QStringLiteral("TLK_SWITCH_PTL_TO_KMS"))
                               : state == 2 ? localizedKey(QStringLiteral("TLK_SWITCH_KMS_TO_PTL"))
                                            : QString());
}

void MTChangeModePopupControllerWindowController::windowDidLoad() {
    MLPopupWindowController::windowDidLoad();
    updateText();
    if (services().activateFullScreen()) {
        const QWidget* full = services().fullScreenWindow();
        const QScreen* screen = full ? full->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect g = screen->geometry();
            move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
        }
    }
}

bool MTChangeModePopupControllerWindowController::forwardsKey(const QKeyEvent* event) const {
    const Qt::KeyboardModifiers filtered =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return !services().isRegisteredShortCut(event->key(), filtered);
}

void MTChangeModePopupControllerWindowController::keyPressEvent(QKeyEvent* event) {
    if (forwardsKey(event)) {
        NotificationCenter::defaultCenter().post(PopupNotification::PTL_SEND_KEY_DOWN,
                                                 static_cast<QObject*>(this),
                                                 {{"KeyDownScanCode", event->nativeScanCode()},
                                                  {"key", event->key()},
                                                  {"modifiers", int(event->modifiers())}});
        return;
    }
    MLPopupWindowController::keyPressEvent(event);
}

void MTChangeModePopupControllerWindowController::keyReleaseEvent(QKeyEvent* event) {
    if (forwardsKey(event)) {
        NotificationCenter::defaultCenter().post(PopupNotification::PTL_SEND_KEY_UP,
                                                 static_cast<QObject*>(this),
                                                 {{"KeyUpScanCode", event->nativeScanCode()},
                                                  {"key", event->key()},
                                                  {"modifiers", int(event->modifiers())}});
        return;
    }
    MLPopupWindowController::keyReleaseEvent(event);
}

void MTChangeModePopupControllerWindowController::closePopup() {
    if (isClosed()) {
        return;
    }
    services().setIsChangeModePopUp(false);
    observers_.clear();
    MLPopupWindowController::closePopup();
}

// ---- resolution change ----

MTStopWhenChangeResolutionWindowController::Layout
MTStopWhenChangeResolutionWindowController::layoutForTextWidth(double textWidth) {
    const int lines = int(textWidth / 320) + 1;
    const double h = 18.0 * lines;
    Layout layout;
    layout.window = QSizeF(426, h + 85);
    layout.reasonText = QRectF(72, 35, 320, h + 18);
    layout.icon = QPointF(36, h + 34);
    layout.footer = QPointF(0, 0);
    return layout;
}

MTStopWhenChangeResolutionWindowController::MTStopWhenChangeResolutionWindowController(int style)
    : MLPopupWindowController(style) {
    txtReasonText_ = PopupControls::plainLabel(this, "txtReasonText");
    QString text = localized(QStringLiteral("TLK_PTL_RESOLUTION_CHANGE_TEXT"), QString());
    if (text.isEmpty()) {
        text = QStringLiteral("TLK_PTL_RESOLUTION_CHANGE_TEXT");
    }
    txtReasonText_->setText(text);
    btnClose_ = PopupControls::closeIcon(this, "btnClose");
    QString ok = localized(QStringLiteral("TLK_OK"), QString());
    footerView_ = new QWidget(this);
    footerView_->setObjectName(QStringLiteral("footerView"));
    btnOk_ =
        PopupControls::gradientButton(footerView_, ok.isEmpty() ? QStringLiteral("TLK_OK") : ok, "btnOk");
    imageIcon_ = new QLabel(this);
    imageIcon_->setObjectName(QStringLiteral("imageIcon"));
    imageIcon_->setPixmap(QPixmap::fromImage(SkinImage::named(QStringLiteral("popup_icon_orange"))));
    imageIcon_->setScaledContents(true);
    applyLayout();
    setAttribute(Qt::WA_TranslucentBackground, false);
    connect(btnOk_, &MTButton::clicked, this, [this] { closePopup(); });
    connect(btnClose_, &MTButton::clicked, this, [this] { closePopup(); });
}

void MTStopWhenChangeResolutionWindowController::applyLayout() {
    const double textWidth = QFontMetricsF(txtReasonText_->font()).horizontalAdvance(txtReasonText_->text());
    const Layout l = layoutForTextWidth(textWidth);
    const double height = l.window.height();
    setFixedSize(l.window.toSize());
    txtReasonText_->setGeometry(Flip::rect(l.reasonText, height).toRect());
    imageIcon_->setGeometry(Flip::rect(QRectF(l.icon, QSizeF(24, 24)), height).toRect());
    footerView_->setGeometry(Flip::rect(QRectF(l.footer, QSizeF(426, 32)), height).toRect());
    btnOk_->setGeometry(426 - 24 - 90, 2, 90, 28);
    btnClose_->setGeometry(426 - 8 - 20, 8, 20, 20);
}

// ---- side-by-side call notice ----

MTSideBySideOutGoingCallPopup::MTSideBySideOutGoingCallPopup(int style) : MLPopupWindowController(style) {
    imgIcon_ = new QLabel(this);
    imgIcon_->setObjectName(QStringLiteral("imgIcon"));
    imgIcon_->setGeometry(24, 28, 32, 32);
    const QImage icon = SkinImage::named(QStringLiteral("popup_icon_orange"), devicePixelRatioF());
    imgIcon_->setPixmap(QPixmap::fromImage(icon).scaled(imgIcon_->size() * devicePixelRatioF(),
                                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    contenttext_ = PopupControls::plainLabel(this, "contenttext");
    contenttext_->setText(QStringLiteral("Can't make call while Side-by-side screen control enable!"));
    sBSOkButton_ = PopupControls::gradientButton(this, localizedKey(QStringLiteral("TLK_OK")), "sBSOkButton");
    placeStandard(this, contenttext_, nullptr, sBSOkButton_, nullptr);
    connect(sBSOkButton_, &MTButton::clicked, this, [this] { closePopup(); });
}

// ---- auto-connect phone ----

MTAutoConnectDevicePopUpController::MTAutoConnectDevicePopUpController(int style)
    : MLPopupWindowController(style) {
    setWindowTitle(localizedKey(QStringLiteral("TLK_SETTINGS_AUTO_CONNECT_DEVICE")));
    titleComentsLabel_ = PopupControls::plainLabel(this, "titleComentsLabel");
    deviceName_ = PopupControls::plainLabel(this, "deviceName");
    macAddress_ = PopupControls::plainLabel(this, "macAddress");
    deviceNameValue_ = PopupControls::plainLabel(this, "deviceNameValue");
    macAddressValue_ = PopupControls::plainLabel(this, "macAddressValue");
    for (QLabel* value : {deviceNameValue_, macAddressValue_}) {
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
        value->setPalette(palette);
    }
    registerOrRemoveButtonOutlet_ = new MTButton(this);
    registerOrRemoveButtonOutlet_->setObjectName(QStringLiteral("registerOrRemoveButtonOutlet"));
    auto action = std::make_unique<MTRoundRectButtonCell>();
    action->setRoundRectType(0);
    registerOrRemoveButtonOutlet_->setCell(std::move(action));
    cancelButton_ = new MTButton(this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    auto cancel = std::make_unique<MTRoundRectButtonCell>();
    cancel->setRoundRectType(1);
    cancel->setTitle(cancelTitle());
    cancelButton_->setCell(std::move(cancel));
    deviceName_->setText(localizedKey(QStringLiteral("TLK_SETTINGS_DEVICE_NAME")));
    macAddress_->setText(localizedKey(QStringLiteral("TLK_SETTINGS_MAC_ADDRESS")));
    setFixedSize(kWidth, 190);
    titleComentsLabel_->setGeometry(24, 20, kWidth - 48, 48);
    deviceName_->setGeometry(24, 76, 120, 20);
    deviceNameValue_->setGeometry(150, 76, kWidth - 174, 20);
    macAddress_->setGeometry(24, 100, 120, 20);
    macAddressValue_->setGeometry(150, 100, kWidth - 174, 20);
    cancelButton_->setGeometry(kWidth - 24 - 100 - 10 - 100, 190 - 24 - 28, 100, 28);
    registerOrRemoveButtonOutlet_->setGeometry(kWidth - 24 - 100, 190 - 24 - 28, 100, 28);
    loadRegisterState();
    connect(registerOrRemoveButtonOutlet_, &MTButton::clicked, this,
            &MTAutoConnectDevicePopUpController::didClickRegisterOrRemove);
    connect(cancelButton_, &MTButton::clicked, this, [this] { closePopup(); });
}

void MTAutoConnectDevicePopUpController::loadRegisterState() {
    PopupServices& s = services();
    QString message;
    QString action;
    if (s.userDefault(QStringLiteral("RegisterAutoConnectDeviceSettings")).toBool()) {
        name_ = s.userDefault(QStringLiteral("RegisterDeivceName")).toString();
        address_ = s.userDefault(QStringLiteral("RegisterDeviceMacAddress")).toString();
        message = localizedKey(QStringLiteral("TLK_SETTINGS_REMOVE_WIFI_AUTO_CONNCET_DEVICE_MESSAGE"));
        action = localizedKey(QStringLiteral("TLK_SETTING_REMOVE"));
    } else {
        name_ = s.userFriendlyDisplayName();
        address_ = s.peerMacAddress();
        message = localizedKey(QStringLiteral("TLK_SETTINGS_REGISTER_WIFI_AUTO_CONNCET_DEVICE_MESSAGE"));
        action = localizedKey(QStringLiteral("TLK_SETTING_REGISTER"));
    }
    titleComentsLabel_->setText(message);
    registerOrRemoveButtonOutlet_->cell()->setTitle(action);
    registerOrRemoveButtonOutlet_->setAccessibleName(action);
    deviceNameValue_->setText(name_);
    macAddressValue_->setText(address_);
}

void MTAutoConnectDevicePopUpController::setAddressWithStatusTarget(const QString& address, QObject* target,
                                                                    const char* method) {
    address_ = address;
    target_ = target;
    method_ = method ? QByteArray(method) : QByteArray();
}

void MTAutoConnectDevicePopUpController::windowDidLoad() {
    // Styled like every popup by the main controller, not by the base placement.
    hide();
    placeByStyle();
    orderFrontAsKey();
}

void MTAutoConnectDevicePopUpController::didClickRegisterOrRemove() {
    PopupServices& s = services();
    const QString title = registerOrRemoveButtonOutlet_->cell()->title();
    if (title == localizedKey(QStringLiteral("TLK_SETTING_REMOVE"))) {
        isRegistered_ = false;
        s.setUserDefault(QStringLiteral("RegisterAutoConnectDeviceSettings"), false);
        s.removeUserDefault(QStringLiteral("RegisterDeivceName"));
        s.removeUserDefault(QStringLiteral("RegisterDeviceMacAddress"));
        s.removeUserDefault(QStringLiteral("RegisterAutoConnectDeviceSettings"));
    } else if (title == localizedKey(QStringLiteral("TLK_SETTING_REGISTER"))) {
        isRegistered_ = true;
        s.setUserDefault(QStringLiteral("RegisterAutoConnectDeviceSettings"), true);
        s.setUserDefault(QStringLiteral("RegisterDeivceName"), name_);
        s.setUserDefault(QStringLiteral("RegisterDeviceMacAddress"), address_);
    }
    s.synchronizeUserDefaults();
    if (target_ && !method_.isEmpty()) {
        QMetaObject::invokeMethod(target_, method_.constData());
    }
    closePopup();
}

QStringList MTAutoConnectDevicePopUpController::findSeparatedStringArray(const QString& pattern,
                                                                         const QString& name,
                                                                         const QString& address) {
    const QString separator = QStringLiteral("-|-");
    return MLPopupWindowController::formatWithObjects(pattern, {separator, name + separator, address})
        .split(separator);
}

// ---- modal confirm base ----

SNotificationPopupController::SNotificationPopupController(QWidget* parent) : QDialog(parent) {
    setFixedSize(360, 150);
    content_ = new LoomWireViewBase(this);
    content_->setGeometry(rect());
    content_->setBorderWithImageFileName(QStringLiteral("call_popup_bg"));
    notifyLabel_ = PopupControls::plainLabel(content_, "notifyLabel");
    notifyLabel_->setGeometry(24, 28, 312, 64);
    okButton_ = PopupControls::gradientButton(content_, MLPopupWindowController::localizedKey("TLK_Confirm"),
                                              "okButton");
    cancelButton_ = new MTButton(content_);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->cell()->setTitle(MLPopupWindowController::localizedKey("TLK_CANCEL"));
    closeButton_ = PopupControls::closeIcon(content_, "closeButton");
    cancelButton_->setGeometry(360 - 24 - 90 - 10 - 90, 150 - 24 - 28, 90, 28);
    okButton_->setGeometry(360 - 24 - 90, 150 - 24 - 28, 90, 28);
    closeButton_->setGeometry(360 - 8 - 20, 8, 20, 20);
    setAttribute(Qt::WA_TranslucentBackground, true);
    connect(okButton_, &MTButton::clicked, this, &SNotificationPopupController::finishWithOne);
    connect(closeButton_, &MTButton::clicked, this, &SNotificationPopupController::finishWithOne);
}

void SNotificationPopupController::finishWithOne() {
    hide();
    done(1);
}

int SNotificationPopupController::runModal() {
    return exec();
}

void SNotificationPopupController::setPosition(const QWidget* mainWindow) {
    const QScreen* screen = mainWindow ? mainWindow->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect visible = screen->availableGeometry();
    move(visible.x() + visible.width() / 2 - width() / 2, visible.y() + visible.height() / 2 - height() / 2);
}

// ---- the popups of this module, by class name ----

void registerStandardPopupClasses() {
    MLPopupManager::registerPopupClass("MTPopUpWindowController",
                                       [] { return new MTPopUpWindowController(); });
    MLPopupManager::registerPopupClass("MTClosePTLWindowController",
                                       [] { return new MTClosePTLWindowController(); });
    MLPopupManager::registerPopupClass("MTDisconnectionPopupWindowController", [] {
        return new MTDisconnectionPopupWindowController(MLPopupWindowController::kDefaultStyle);
    });
    MLPopupManager::registerPopupClass("MTChangeModePopupControllerWindowController", [] {
        return new MTChangeModePopupControllerWindowController(MLPopupWindowController::kDefaultStyle);
    });
    MLPopupManager::registerPopupClass("MTStopWhenChangeResolutionWindowController",
                                       [] { return new MTStopWhenChangeResolutionWindowController(); });
    MLPopupManager::registerPopupClass("MTSideBySideOutGoingCallPopup",
                                       [] { return new MTSideBySideOutGoingCallPopup(); });
    MLPopupManager::registerPopupClass("MTAutoConnectDevicePopUpController",
                                       [] { return new MTAutoConnectDevicePopUpController(); });
}
