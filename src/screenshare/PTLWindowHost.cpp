#include "screenshare/PTLWindowHost.h"

#include "foundation/ShortCutRecorderStore.h"

#include "screenshare/PTLFullScreenWindowController.h"
#include "screenshare/PTLUtil.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/QuickInputWindowController.h"
#include "widgets/MTButton.h"

namespace {
PTLWindowHost gNone;
PTLWindowHost* gServices = &gNone;
}  // namespace

PTLWindowHost& ptlWindowHost() {
    return *gServices;
}

void setPTLWindowHost(PTLWindowHost* services) {
    gServices = services ? services : &gNone;
}

bool PTLWindowHost::isRegisteredShortCut(int key, int modifiers) {
    return ShortCutRecorderStore::isRegisteredQtShortCut(key, Qt::KeyboardModifiers(modifiers));
}

void PTLWindowHost::setIsVynShowing(bool on) {
    PTLUtil::sharedInstance().setIsVynShowing(on);
}
void PTLWindowHost::enableScreenSaver() {
    PTLUtil::sharedInstance().enableScreenSaver();
}
void PTLWindowHost::disableScreenSaver() {
    PTLUtil::sharedInstance().disableScreenSaver();
}
void PTLWindowHost::setIsMinimized(bool on) {
    PTLUtil::sharedInstance().setIsMinimized(on);
}
bool PTLWindowHost::isMinimized() {
    return PTLUtil::sharedInstance().isMinimized();
}
void PTLWindowHost::setIsEnteringFullScreen(bool on) {
    PTLUtil::sharedInstance().setIsEnteringFullScreen(on);
}
bool PTLWindowHost::isEnteringFullScreen() {
    return PTLUtil::sharedInstance().isEnteringFullScreen();
}
void PTLWindowHost::setConnectionStatus(int status) {
    PTLUtil::sharedInstance().setConnectionStatus(status);
}
void PTLWindowHost::changeModeToOpenGL() {
    PTLUtil::sharedInstance().changeModeToOpenGL();
}

// ---- the full-screen mode ----

namespace {
PTLFullScreenWindowController* fullScreen() {
    return PTLFullScreenWindowController::hasInstance() ? &PTLFullScreenWindowController::sharedInstance()
                                                        : nullptr;
}
}  // namespace

bool PTLWindowHost::fullScreenActiveAndVisible() {
    auto* f = fullScreen();
    return f && f->activateFullScreen() && f->isWindowVisible();
}
bool PTLWindowHost::fullScreenHidesControls() {
    auto* f = fullScreen();
    return f && f->activateFullScreen() && f->isHide();
}
void PTLWindowHost::fullScreenShowControls() {
    if (auto* f = fullScreen()) {
        f->shouldHideAllFullButtons(false);
        f->shouldOptimizeRect();
    }
}
void PTLWindowHost::fullScreenClose() {
    if (auto* f = fullScreen()) {
        f->close();
    }
}
void PTLWindowHost::fullScreenSetButtonsEnabled(bool enabled) {
    if (auto* f = fullScreen()) {
        f->updateFullScreenButtonState(enabled);
    }
}
void PTLWindowHost::fullScreenSetPresentation(bool on) {
    if (auto* f = fullScreen()) {
        f->setPresentationLook(on);
    }
}
void PTLWindowHost::fullScreenRotateWhenAuto(bool enableButton) {
    if (auto* f = fullScreen()) {
        f->fullRotateWhenAuto();
        f->fullRotateButton()->setEnabled(enableButton);
    }
}
bool PTLWindowHost::fullScreenIsKeyWindow() {
    auto* f = fullScreen();
    return f && f->isKeyWindow();
}
void PTLWindowHost::fullScreenDidRotate() {
    if (auto* f = fullScreen(); f && f->rotating()) {
        f->didFullRatate();
    }
}
void PTLWindowHost::fullScreenShowWindow() {
    PTLFullScreenWindowController::sharedInstance().showWindow();
}

// ---- the quick input window ----

bool PTLWindowHost::quickInputIsTyping() {
    if (!PTLWindowController::hasInstance()) {
        return false;
    }
    auto* q = PTLWindowController::sharedInstance()->quickInputWindow();
    return q && q->isTyping();
}
void PTLWindowHost::quickInputClearText() {
    if (!PTLWindowController::hasInstance()) {
        return;
    }
    if (auto* q = PTLWindowController::sharedInstance()->quickInputWindow()) {
        q->inputTextView()->clear();
    }
}
