#include "connectivity/windows/MTHotspotPopUpWindowController.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include "connectivity/InstanceHotspotManager.h"
#include "widgets/ConfirmationPopups.h"
#include "widgets/ViewUtil.h"

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 200;

// Centred on the first screen: half the screen's size less half the window's.
void centreOnFirstScreen(QWidget* window) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return;
    }
    const QRect g = screens.first()->geometry();
    window->move(g.x() + g.width() / 2 - window->width() / 2, g.y() + g.height() / 2 - window->height() / 2);
}

void whiteBackground(QWidget* window) {
    QPalette p = window->palette();
    p.setColor(QPalette::Window, Qt::white);
    window->setPalette(p);
    window->setAutoFillBackground(true);
}

}  // namespace

void CustomHotspotSubView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), panelColour());
}

MTHotspotPopUpWindowController::MTHotspotPopUpWindowController(InstanceHotspotManager* manager)
    : MLPopupWindowController(0), manager_(manager ? *manager : InstanceHotspotManager::sharedInstance()) {
    setFixedSize(kWidth, kHeight);
    subView_ = new CustomHotspotSubView(this);
    subView_->setObjectName(QStringLiteral("SubViewHotspotWindow"));
    subView_->setGeometry(0, kHeight - 64, kWidth, 64);
    titleText_ = PopupControls::plainLabel(this, "titleText");
    titleText_->setGeometry(24, 20, kWidth - 72, 24);
    hotspotNotice_ = PopupControls::plainLabel(this, "hotspotNotice");
    hotspotNotice_->setWordWrap(true);
    hotspotNotice_->setGeometry(24, 52, kWidth - 48, 64);
    okBtn_ = PopupControls::gradientButton(this, localizedKey(QStringLiteral("TLK_Confirm")), "okBtn");
    okBtn_->setGeometry(kWidth - 24 - 90, kHeight - 46, 90, 28);
    cancelBtn_ = PopupControls::gradientButton(this, localizedKey(QStringLiteral("TLK_CANCEL")), "cancelBtn");
    cancelBtn_->setGeometry(kWidth - 24 - 90 - 10 - 90, kHeight - 46, 90, 28);
    // Kept as the window has it: ticked and hidden; its value is not read.
    doNotShowBtn_ = new MTCheckBox(this);
    doNotShowBtn_->setObjectName(QStringLiteral("doNotShowBtn"));
    doNotShowBtn_->setChecked(true);
    doNotShowBtn_->hide();
    doNotShowLabel_ = PopupControls::plainLabel(this, "doNotShowLabel");
    doNotShowLabel_->setText(QStringLiteral("   ") +
                             localizedKey(QStringLiteral("TLK_MENU_DO_NOT_SHOW_AGAIN")));
    doNotShowLabel_->hide();
    closeButton_ = PopupControls::closeIcon(this, "closeButton");
    closeButton_->setGeometry(kWidth - 8 - 20, 8, 20, 20);
    connect(okBtn_, &MTButton::clicked, this, &MTHotspotPopUpWindowController::didClickOkButton);
    connect(cancelBtn_, &MTButton::clicked, this, &MTHotspotPopUpWindowController::didClickCancelButton);
    connect(closeButton_, &MTButton::clicked, this,
            &MTHotspotPopUpWindowController::windowWillCloseByCloseButton);
    connect(this, &TLWindow::cancelOperation, this, &MTHotspotPopUpWindowController::didClickCancelButton);
    updateTexts();
}

MTHotspotPopUpWindowController* MTHotspotPopUpWindowController::sharedInstance() {
    static QPointer<MTHotspotPopUpWindowController> instance;
    if (!instance) {
        instance = new MTHotspotPopUpWindowController();
    }
    return instance;
}

void MTHotspotPopUpWindowController::updateTexts() {
    const int state = manager_.hotspotState();
    if (state == 3) {
        titleText_->setText(localizedKey(QStringLiteral("TLK_INSTANT_HOTSPOT_DISABLE")));
        hotspotNotice_->setText(localizedKey(QStringLiteral("TLK_HOTSPOT_ON")));
    } else if (state == 0) {
        titleText_->setText(localizedKey(QStringLiteral("TLK_INSTANT_HOTSPOT_ENABLE")));
        hotspotNotice_->setText(localizedKey(QStringLiteral("TLK_ENABLE_HOTSPOT_MODIFY")));
    }
}

void MTHotspotPopUpWindowController::windowDidLoad() {
    updateTexts();
    centreOnFirstScreen(this);
    whiteBackground(this);
    setMouseTracking(true);
    ViewUtil::OnConnectionWorking(true);
    MLPopupWindowController::windowDidLoad();
}

void MTHotspotPopUpWindowController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        didClickOkButton();
        return;
    }
    MLPopupWindowController::keyPressEvent(event);
}

void MTHotspotPopUpWindowController::didClickOkButton() {
    // The state when the user decided: a disable that settles at once (no network to go back to)
    // must not be followed by an enable in the same click.
    const int state = manager_.hotspotState();
    if (state == 3) {
        manager_.stop();
    } else if (state == 0) {
        manager_.start();
    }
    closePopup();
}

void MTHotspotPopUpWindowController::didClickCancelButton() {
    closePopup();
}

void MTHotspotPopUpWindowController::windowWillCloseByCloseButton() {
    closePopup();
}

void MTHotspotPopUpWindowController::closePopup() {
    if (isClosed()) {
        return;
    }
    if (isWindowLoaded()) {
        ViewUtil::OnConnectionWorking(false);
    }
    MLPopupWindowController::closePopup();
}

EnableAndDisableHotspotCompletePopupWindowController::EnableAndDisableHotspotCompletePopupWindowController(
    InstanceHotspotManager* manager)
    : MLPopupWindowController(0), manager_(manager ? *manager : InstanceHotspotManager::sharedInstance()) {
    setFixedSize(kWidth, 150);
    enableInfo_ = PopupControls::plainLabel(this, "enableInfo");
    enableInfo_->setGeometry(24, 28, kWidth - 48, 64);
    okButton_ = PopupControls::gradientButton(this, localizedKey(QStringLiteral("TLK_Confirm")), "Okbutton");
    okButton_->setGeometry(kWidth - 24 - 90, 150 - 52, 90, 28);
    cancelButton_ =
        PopupControls::gradientButton(this, localizedKey(QStringLiteral("TLK_CANCEL")), "cancelButton");
    cancelButton_->setGeometry(kWidth - 24 - 90 - 10 - 90, 150 - 52, 90, 28);
    closeButton_ = PopupControls::closeIcon(this, "closeButton");
    closeButton_->setGeometry(kWidth - 8 - 20, 8, 20, 20);
    // A notice only informs: each of its buttons closes it.
    for (MTButton* b : {okButton_, cancelButton_, closeButton_}) {
        connect(b, &MTButton::clicked, this, [this] { closePopup(); });
    }
}

void EnableAndDisableHotspotCompletePopupWindowController::windowDidLoad() {
    whiteBackground(this);
    centreOnFirstScreen(this);
    const int state = manager_.hotspotState();
    if (state == 3) {
        enableInfo_->setText(localized(QStringLiteral("TLK_ENABLE_SUCCESS_HOTSPOT_MODIFY"), QString()));
    } else if (state == 0) {
        enableInfo_->setText(localized(QStringLiteral("TLK_DISABLE_SUCCESS_HOTSPOT_MODIFY"), QString()));
    }
    MLPopupWindowController::windowDidLoad();
}
