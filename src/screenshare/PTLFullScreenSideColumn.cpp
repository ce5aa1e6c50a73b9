// The full-screen mode's side column: its buttons, their places, tool tips and states, the side
// keys they send, and hiding the column when the pointer leaves it.
#include "screenshare/PTLFullScreenWindowController.h"

#include <QCursor>

#include "foundation/Localized.h"
#include "screenshare/CapturingView.h"
#include "screenshare/PTLFullScreenGeometry.h"
#include "screenshare/PTLFullScreenHelpers.h"
#include "screenshare/PTLWindowGeometry.h"
#include "screenshare/PTLWindowHelpers.h"
#include "screenshare/PTLWindowHost.h"
#include "screenshare/PTLWindowNotifications.h"
#include "screenshare/SkinContentView.h"
#include "widgets/MTButton.h"

namespace {

using ptlfullscreen::phoneWindow;
using ptlwindow::post;

int streamType() {
    if (const auto info = ptlWindowHost().mConnectionInfo()) {
        return info->ptlType;
    }
    auto* w = phoneWindow();
    return w && w->connectionInfo() ? w->connectionInfo()->ptlType : 0;
}

// The side keys' notifications: [type 1 or 2][menu, home, back][down, up].
const QString* const kSideKeyNotes[2][3][2] = {
    {{&PTLNote::TLPTLMenuButtonDownNotification, &PTLNote::TLPTLMenuButtonUpNotification},
     {&PTLNote::TLPTLHomeButtonDownNotification, &PTLNote::TLPTLHomeButtonUpNotification},
     {&PTLNote::TLPTLBackButtonDownNotification, &PTLNote::TLPTLBackButtonUpNotification}},
    {{&PTLNote::MENU_BUTTON_DOWN_NEWPTL, &PTLNote::MENU_BUTTON_UP_NEWPTL},
     {&PTLNote::HOME_BUTTON_DOWN_NEWPTL, &PTLNote::HOME_BUTTON_UP_NEWPTL},
     {&PTLNote::BACK_BUTTON_DOWN_NEWPTL, &PTLNote::BACK_BUTTON_UP_NEWPTL}}};

void postSideKey(int key, bool down) {
    const int type = streamType();
    if (type == 1 || type == 2) {
        post(*kSideKeyNotes[type - 1][key][down ? 0 : 1]);
    }
}

bool containsIfEnabled(const QWidget* b, const QPoint& p) {
    return b->isEnabled() && b->geometry().contains(p);
}

}  // namespace

using ptlfullscreen::kButtonSide;
using ptlfullscreen::setCellType;
using ptlfullscreen::skin;

// ---- the side column ----

void PTLFullScreenWindowController::setToolTipIfEnabled(MTButton* b, const char* key) {
    b->setToolTip(b->isEnabled() ? localized(key) : QString());
}

void PTLFullScreenWindowController::initializeFullScreenButtons() {
    auto* w = phoneWindow();
    auto* s = skin();
    setToolTipIfEnabled(fullHideButton_, "TLK_HIDE_MENU_PTL");
    setToolTipIfEnabled(fullBackButton_, "TLK_BACK");
    setToolTipIfEnabled(returnSizeButton_, "TLK_RETURN_PREVIOUS");
    setToolTipIfEnabled(fullRotateButton_, "TLK_SIDEMENU_ROTATION");
    setToolTipIfEnabled(fullHomeButton_, "TLK_HOME");
    setToolTipIfEnabled(fullCaptureButton_, "TLK_SIDEMENU_CAPTURE");
    initButtonsLocation();
    fullSizeBySizeButton_->setEntered(true);
    window_->setMouseTracking(true);

    const bool menuKey = w && w->hasHardwareMenuKey();
    setCellType(fullMenuButton_, menuKey ? 3 : 4);
    setToolTipIfEnabled(fullMenuButton_, menuKey ? "TLK_MENU" : "TLK_RECENT_APPS");
    setCellType(returnSizeButton_, 0);
    setCellType(fullRotateButton_, currentRotateDegree_ == 1 ? 2 : 1);
    if (w && w->isAutoRotate()) {
        fullRotateButton_->setEnabled(false);
        fullRotateButton_->setToolTip(QString());
    } else if (w && w->state() == PTLWindowStateConnected) {
        fullRotateButton_->setEnabled(true);
        fullRotateButton_->setToolTip(localized("TLK_SIDEMENU_ROTATION"));
    }
    setCellType(fullHomeButton_, 5);
    setCellType(fullBackButton_, 6);
    setCellType(fullHideButton_, 7);
    setCellType(fullCaptureButton_, 8);
    if (s && s->isSupportSideBySide()) {
        setCellType(fullSizeBySizeButton_, 9);
        setPresentationLook(w && w->sideBySideEnable());
    }
    fullSizeBySizeButton_->setVisible(s && s->isSupportSideBySide() && !isHide_);
    setCellType(fullMobileHotspotButton_, 11);
    fullMobileHotspotButton_->hide();
    if (s && s->hasHardwareKeys()) {
        for (MTButton* b : {fullBackButton_, fullHomeButton_, fullMenuButton_}) {
            b->show();
        }
    } else {
        for (MTButton* b : {fullBackButton_, fullHomeButton_, fullMenuButton_}) {
            b->hide();
            b->setEnabled(false);
        }
    }
    fullHideButton_->show();
    for (QWidget* b : std::initializer_list<QWidget*>{
             returnSizeButton_, fullRotateButton_, fullCaptureButton_, fullSizeBySizeButton_,
             fullSendURLButton_, fullHideButton_, fullBackButton_, fullHomeButton_, fullMenuButton_}) {
        b->raise();
    }
}

void PTLFullScreenWindowController::setPresentationLook(bool on) {
    auto* w = phoneWindow();
    const bool usable =
        fullSizeBySizeButton_->isEnabled() && (!w || w->state() != PTLWindowStateSourceWorking);
    fullSizeBySizeButton_->setCellState(usable ? (on ? 3 : 0) : 4);
    fullSizeBySizeButton_->setToolTip(
        localized(on ? "TLK_OPT_DISABLE_PRESENTATION_MODE" : "TLK_OPT_ENABLE_PRESENTATION_MODE"));
}

void PTLFullScreenWindowController::initButtonsLocation() {
    const double W = mainDisplayRect_.width(), H = mainDisplayRect_.height();
    auto* s = skin();
    const fullgeom::ColumnOrigins o = fullgeom::columnOrigins(W, H, s && s->isSupportSideBySide());
    auto place = [H](QWidget* b, const QPointF& origin) {
        b->setGeometry(ptlgeom::flip(QRectF(origin, QSizeF(kButtonSide, kButtonSide)), H).toRect());
    };
    place(returnSizeButton_, o.returnSize);
    place(fullRotateButton_, o.rotate);
    place(fullCaptureButton_, o.capture);
    place(fullSizeBySizeButton_, o.sideBySide);
    place(fullSendURLButton_, o.sendUrl);
    place(fullMobileHotspotButton_, o.hotspot);
    place(fullHideButton_, o.hide);
    place(fullBackButton_, o.back);
    place(fullHomeButton_, o.home);
    place(fullMenuButton_, o.menu);
    // The quick panel: a strip along the top edge of the picture's side of the screen.
    quickPanelView_->setGeometry(int(W / 2 - 60), 0, 120, 36);
    quickPanelView_->raise();
}

void PTLFullScreenWindowController::fullScreenMouseDown(const QPoint& p) {
    const std::array<MTButton*, 3> keys{fullMenuButton_, fullHomeButton_, fullBackButton_};
    for (int k = 0; k < 3; ++k) {
        if (containsIfEnabled(keys[size_t(k)], p)) {
            postSideKey(k, true);
            return;
        }
    }
    if (!containsIfEnabled(fullCaptureButton_, p)) {
        return;
    }
    if (windowState() == PTLWindowStateConnected) {
        post(PTLNote::CaptureSCR_Req);
    }
    if (boundView_) {
        boundView_->deleteLater();
    }
    boundView_ = CapturingView::flashOver(window_, controllView_->geometry());
    boundView_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PTLFullScreenWindowController::fullScreenMouseUp(const QPoint& p) {
    const std::array<MTButton*, 3> keys{fullMenuButton_, fullHomeButton_, fullBackButton_};
    for (int k = 0; k < 3; ++k) {
        if (containsIfEnabled(keys[size_t(k)], p)) {
            postSideKey(k, false);
            return;
        }
    }
    if (containsIfEnabled(fullHideButton_, p)) {
        toggleAllFullButtons();
    }
}

void PTLFullScreenWindowController::toggleAllFullButtons() {
    shouldHideAllFullButtons(true);
    shouldOptimizeRect();
}

void PTLFullScreenWindowController::shouldHideAllFullButtons(bool h) {
    isHide_ = h;
    auto* s = skin();
    auto* w = phoneWindow();
    fullHideButton_->setEnabled(!h);
    fullHideButton_->setVisible(!h);
    for (MTButton* b : {fullBackButton_, fullHomeButton_, fullMenuButton_}) {
        if (s && s->hasHardwareKeys()) {
            b->setEnabled(!h);
            b->setVisible(!h);
        } else {
            b->setEnabled(false);
            b->setVisible(false);
        }
    }
    fullRotateButton_->setEnabled(!h);
    fullRotateButton_->setVisible(!h);
    fullSizeBySizeButton_->setEnabled(!h);
    fullSizeBySizeButton_->setVisible(!h && s && s->isSupportSideBySide());
    if (!h) {
        fullSizeBySizeButton_->setCellState(w && w->sideBySideEnable() ? 3 : 0);
    }
    for (MTButton* b : {returnSizeButton_, fullCaptureButton_}) {
        b->setEnabled(!h);
        b->setVisible(!h);
    }
    if (!h) {
        // Clears the pressed look the hiding release left.
        fullHideButton_->setIsDown(false);
        fullHideButton_->setEntered(false);
    }
}

void PTLFullScreenWindowController::shouldOptimizeRect() {
    if (currentRotateDegree_ == 1 && activateFullScreen_) {
        placeLentViews();
    }
}

void PTLFullScreenWindowController::updateFullScreenButtonState(bool enabled) {
    auto* w = phoneWindow();
    for (QWidget* b : std::initializer_list<QWidget*>{fullRotateButton_, fullSizeBySizeButton_,
                                                      fullCaptureButton_, fullHomeButton_, fullBackButton_,
                                                      fullMenuButton_, fullHideButton_}) {
        b->setEnabled(enabled);
    }
    if (enabled) {
        fullRotateButton_->setToolTip(localized("TLK_SIDEMENU_ROTATION"));
        fullSizeBySizeButton_->setToolTip(localized(w && w->sideBySideEnable()
                                                        ? "TLK_OPT_DISABLE_PRESENTATION_MODE"
                                                        : "TLK_OPT_ENABLE_PRESENTATION_MODE"));
        fullCaptureButton_->setToolTip(localized("TLK_SIDEMENU_CAPTURE"));
        fullHomeButton_->setToolTip(localized("TLK_HOME"));
        fullBackButton_->setToolTip(localized("TLK_BACK"));
        fullMenuButton_->setToolTip(localized(w && w->hasHardwareMenuKey() ? "TLK_MENU" : "TLK_RECENT_APPS"));
        fullHideButton_->setToolTip(localized("TLK_HIDE_MENU_PTL"));
    } else {
        // MTButton keeps its own tip: through its own setter, not QWidget's.
        for (MTButton* b : {fullRotateButton_, fullCaptureButton_, fullHomeButton_, fullBackButton_,
                            fullMenuButton_, fullHideButton_}) {
            b->setToolTip(QString());
        }
        fullSizeBySizeButton_->setToolTip(QString());
    }
}

bool PTLFullScreenWindowController::pointInButtons(const QPoint& p) const {
    if (returnSizeButton_->geometry().contains(p)) {
        return true;
    }
    for (const QWidget* b : std::initializer_list<const QWidget*>{
             fullMenuButton_, fullHomeButton_, fullBackButton_, fullRotateButton_, fullCaptureButton_,
             fullSizeBySizeButton_, fullHideButton_}) {
        if (containsIfEnabled(b, p)) {
            return true;
        }
    }
    return false;
}

bool PTLFullScreenWindowController::pointInBubblePopup(const QPoint& p) const {
    // The bubbles' frames are screen frames: the point is taken to the same (global) space
    // first, so the test holds on a display whose origin is not (0, 0) as well.
    const QPoint global = window_->mapToGlobal(p);
    for (const QRect& frame : ptlWindowHost().bubblePopupFrames()) {
        if (frame.contains(global)) {
            return true;
        }
    }
    return false;
}

void PTLFullScreenWindowController::cursorUpdate(QEvent* event, const QPoint& p) {
    if (!window_->isActiveWindow()) {
        return;
    }
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        window_->setCursor(Qt::ArrowCursor);
        return;
    }
    if (pointInButtons(p) || pointInBubblePopup(p)) {
        window_->setCursor(Qt::PointingHandCursor);
    }
}
