// The phone-screen window's toolbar and commands: the mode switch, pinning, capture, the shared
// address, side-by-side, the tool box, transparency, quick input and the side keys.
#include "screenshare/PTLWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "foundation/Localized.h"
#include "foundation/Settings.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/PTLFullScreenWindowController.h"
#include "screenshare/PTLWindowGeometry.h"
#include "screenshare/PTLWindowHelpers.h"
#include "screenshare/PTLWindowNotifications.h"
#include "screenshare/QuickInputWindowController.h"
#include "screenshare/SkinContentView.h"
#include "screenshare/SkinOverlays.h"

using ptlwindow::post;
using ptlwindow::primaryHeight;

// ---- Toolbar and commands ----

void PTLWindowController::changeLoomWireModetoKMS() {
    ptlWindowHost().switchMode();
}

void PTLWindowController::changeSkinAlwaysOnTopState(bool on) {
    alwaysOnTop_ = on;
    if (QWindow* w = window_->windowHandle(); w && window_->isVisible()) {
        w->setFlag(Qt::WindowStaysOnTopHint, on);
    } else {
        window_->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    }
    pinButton_->setCellState(on ? MTButtonStateSelected : MTButtonStateNormal);
    settings().setValue(QStringLiteral("PTL_AWAYS_ON_TOP"), on);
    post(PTLNote::PTL_AllwaysOnTop, {}, {{QStringLiteral("PTL_AllwaysOnTop"), on}});
}

void PTLWindowController::didClickCaptureButton() {
    if (state_ == PTLWindowStateConnected) {
        post(PTLNote::CaptureSCR_Req);
    }
    if (boundView_) {
        boundView_->deleteLater();
    }
    boundView_ = CapturingView::flashOver(skin_, skin_->ptlView()->geometry());
}

void PTLWindowController::didClickShareUrlButton() {
    shareUrlButton_->setCellState(MTButtonStateNormal);
    post(PTLNote::SHARED_URLS);
}

void PTLWindowController::didClickSideBySideButton() {
    QString flag;
    auto& s = ptlWindowHost();
    if (sideBySideEnable_) {
        sideBySideEnable_ = false;
        sidebysideButton_->setCellState(MTButtonStateNormal);
        sidebysideButton_->setToolTip(localized("TLK_OPT_ENABLE_PRESENTATION_MODE"));
        s.fullScreenSetPresentation(false);
        flag = QStringLiteral("false");
    } else {
        sideBySideEnable_ = true;
        sidebysideButton_->setCellState(MTButtonStateSelected);
        post(PTLNote::TLPTLMouseUpNotification, std::any(this),
             {{PTLNote::kMouseXRatioKey, 0.0}, {PTLNote::kMouseYRatioKey, 0.0}});
        sidebysideButton_->setToolTip(localized("TLK_OPT_DISABLE_PRESENTATION_MODE"));
        s.fullScreenSetPresentation(true);
        flag = QStringLiteral("true");
    }
    post(PTLNote::UPDATE_PRESENTATIONSMODE_STATE, std::any(int(sideBySideEnable_)));
    post(PTLNote::REMOVE_BLACK_SCREEN_RQ, std::any(flag));
    s.setSupportCallWithPresentationMode(sideBySideEnable_);
}

void PTLWindowController::openToolBarBox() {
    toolBarToggle_ = !toolBarToggle_;
    if (toolBarToggle_ && isSupportAddThisApp_) {
        ptlWindowHost().postRequestMessageOpeningApp();
    }
    if (!toolBox_) {
        toolBox_ = new NewToolBoxView;
        toolBox_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        toolBox_->setToolBoxViewDelegate(this);
    }
    if (!toolBarToggle_) {
        toolBox_->hide();
        if (transparencyView_) {
            transparencyView_->hide();
        }
        return;
    }
    // Scaled with the skin, never above the design size.
    toolBox_->updateRatioWhenResize(skin_->ratios().ratio);
    if (skin_->isSupportSideBySide()) {
        toolBox_->updateWhenResize();
    } else {
        toolBox_->updateWhenResizeNotSupportSideBySide();
    }
    toolBox_->alwaysOnTopView()->setIsSelected(alwaysOnTop_);
    toolBox_->rotateScreenView()->setIsSelected(currentRotateDegree_ == 0);
    toolBox_->sideBySideView()->setIsSelected(sideBySideEnable_);
    const bool connected = state_ == PTLWindowStateConnected;
    for (int t :
         {int(ItemToolBoxView::Rotate), int(ItemToolBoxView::Capture), int(ItemToolBoxView::SideBySide)}) {
        toolBox_->item(t)->setViewState(connected ? ItemToolBoxView::Normal : ItemToolBoxView::Disabled);
    }
    // Drops from the tool-bar button, its right edge on the button's.
    QToolButton* b = skin_->toolBarButton();
    const QPoint below = b->mapToGlobal(QPoint(b->width(), b->height()));
    toolBox_->move(below.x() - toolBox_->width(), below.y());
    toolBox_->show();
    toolBox_->raise();
}

void PTLWindowController::toggleTransparencyView() {
    if (!transparencyView_) {
        transparencyView_ = new WinTransparencyView(window_.get(), settings());
        transparencyView_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
    if (transparencyView_->isVisible()) {
        transparencyView_->hide();
        return;
    }
    transparencyView_->initSliderView(std::min(1.0, skin_->ratios().ratio));
    if (toolBox_) {
        const QRect item = toolBox_->windowTransparency()->geometry();
        transparencyView_->move(toolBox_->mapToGlobal(QPoint(toolBox_->width(), item.top())));
    }
    transparencyView_->show();
    transparencyView_->raise();
}

void PTLWindowController::handleMouseUpEvent(ItemToolBoxView* item, int viewType) {
    switch (viewType) {
        case ItemToolBoxView::AlwaysOnTop:
            changeSkinAlwaysOnTopState(!alwaysOnTop_);
            item->setIsSelected(alwaysOnTop_);
            return;  // the box stays open: the item shows the new state
        case ItemToolBoxView::WindowTransparency:
            toggleTransparencyView();
            return;
        case ItemToolBoxView::Rotate:
            rotateSkinWindow();
            break;
        case ItemToolBoxView::Capture:
            didClickCaptureButton();
            break;
        case ItemToolBoxView::SideBySide:
            didClickSideBySideButton();
            break;
        default:
            return;
    }
    if (toolBarToggle_) {
        openToolBarBox();  // a command closes the box
    }
}

void PTLWindowController::willCloseQuickInputIfExist() {
    if (quickInputWindow_ && quickInputWindow_->isOpen()) {
        quickInputWindow_->close();
    }
    quickInputWindow_.reset();
}

void PTLWindowController::didClickQuickInputBtn() {
    if (quickInputWindow_ && quickInputWindow_->isOpen()) {
        quickInputWindow_->close();
        quickInputWindow_.reset();
        return;
    }
    quickInputWindow_ = std::make_unique<QuickInputWindowController>();
    connect(quickInputWindow_.get(), &QuickInputWindowController::closed, this, [this] {
        // The close button: the window is forgotten once its click has been handled.
        QTimer::singleShot(0, this, [this] {
            if (quickInputWindow_ && !quickInputWindow_->isOpen()) {
                quickInputWindow_.reset();
            }
        });
    });
    quickInputWindow_->setIsOpen(true);
    QWidget* q = quickInputWindow_->window();
    const double ph = primaryHeight();
    const QRect skinGlobal(skin_->mapToGlobal(QPoint(0, 0)), skin_->size());
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPointF originBL =
        ptlgeom::quickInputOrigin(ptlgeom::flip(QRectF(skinGlobal), ph), QSizeF(q->size()),
                                  screen ? screen->geometry().width() : 0, currentRotateDegree_ == 1);
    // The origin is the window's lower-left corner measured from the bottom. Beside a window
    // near a screen edge it can fall off the screen; it opens inside its screen's visible area.
    const QRectF beside(QPointF(originBL.x(), ph - originBL.y() - q->height()), QSizeF(q->size()));
    QScreen* at = QGuiApplication::screenAt(skinGlobal.center());
    if (at == nullptr) {
        at = screen;
    }
    const QRectF placed = at ? ptlgeom::keepInside(beside, QRectF(at->availableGeometry())) : beside;
    q->move(placed.topLeft().toPoint());
    quickInputWindow_->showWindow();
}

void PTLWindowController::minimizeSkinWindow() {
    willCloseQuickInputIfExist();
    window_->showMinimized();
}

void PTLWindowController::maximizeSkinWindow() {
    willCloseQuickInputIfExist();
    window_->hide();
    ptlWindowHost().fullScreenShowWindow();
    skin_->updateTipView();
    if (PTLFullScreenWindowController::hasInstance()) {
        PTLFullScreenWindowController::sharedInstance().backgroundView()->update();
    }
}

void PTLWindowController::postSideKey(int key, bool down) {
    static const QString* names[2][3][2] = {
        {{&PTLNote::TLPTLMenuButtonDownNotification, &PTLNote::TLPTLMenuButtonUpNotification},
         {&PTLNote::TLPTLHomeButtonDownNotification, &PTLNote::TLPTLHomeButtonUpNotification},
         {&PTLNote::TLPTLBackButtonDownNotification, &PTLNote::TLPTLBackButtonUpNotification}},
        {{&PTLNote::MENU_BUTTON_DOWN_NEWPTL, &PTLNote::MENU_BUTTON_UP_NEWPTL},
         {&PTLNote::HOME_BUTTON_DOWN_NEWPTL, &PTLNote::HOME_BUTTON_UP_NEWPTL},
         {&PTLNote::BACK_BUTTON_DOWN_NEWPTL, &PTLNote::BACK_BUTTON_UP_NEWPTL}}};
    const auto info = ptlWindowHost().mConnectionInfo();
    const int type = info ? info->ptlType : (connectionInfo_ ? connectionInfo_->ptlType : 0);
    if (type != 1 && type != 2) {
        return;
    }
    post(*names[type - 1][key][down ? 0 : 1]);
}

void PTLWindowController::updateToolItemsWithSourceWorkingSate(bool phoneInUse) {
    auto& s = ptlWindowHost();
    if (phoneInUse) {
        s.shouldDisableRotateMenuItem(true);
        s.fullScreenSetButtonsEnabled(false);
    } else {
        s.shouldDisableRotateMenuItem(isAutoRotating_);
        s.fullScreenSetButtonsEnabled(true);
    }
}

void PTLWindowController::changePTLViewStateOncalling() {
    const bool offHook = ptlWindowHost().isOffHooked();
    skin_->sourceWorkingView()->setLabel(localized(offHook ? "TLK_CURRENTLY_IN_CALL" : "TLK_CLICK_TO_USE"));
    skin_->sourceWorkingView()->update();
    for (MTButton* b : {captureButton_, modeButton_, sidebysideButton_}) {
        b->setEnabled(!offHook);
    }
}

void PTLWindowController::setToolBarSwitchModeToolTip() {
    const QString mode = localized("TLK_KEYBOARD_SHARING_MODE");
    const QString shortcut = ptlWindowHost().currentShortCutString();
    modeButton_->setToolTip(shortcut.isEmpty() ? mode : QStringLiteral("%1 (%2)").arg(mode, shortcut));
}
