// The session's input routing: pointer, wheel, zoom, side buttons and keys, each to the
// channel that fits the phone's type.
#include <cmath>

#include "foundation/ScanCode.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCServices.h"
#include "screenshare/PTLController.h"
#include "screenshare/PTLDisplayInfo.h"
#include "screenshare/PTLServices.h"
#include "stream/TLRTSPClientOperator.h"

namespace {

// A drag start goes out at x = y = 4294967295 (all bits set).
constexpr int kAllBits = -1;
constexpr double kRepeatSixth = double(1.0f / 6.0f);

double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

double ratio(const QVariantMap& userInfo, const QString& key) {
    return userInfo.value(key).toDouble();
}

int& dumpCount() {
    static int count = 0;
    return count;
}

}  // namespace

QPoint PTLController::scaledPoint(double xRatio, double yRatio, QSizeF size) {
    const double x = clamp01(xRatio) * size.width();
    const double y = clamp01(yRatio) * size.height();
    return QPoint(int(uint32_t(std::trunc(x))), int(uint32_t(std::trunc(y))));
}

QSizeF PTLController::pointerScreenSize() const {
    const auto& info = PTLDisplayInfo::sharedInstance();
    const int w = info.getWidth();
    const int h = info.getHeight();
    if (w != 0 && h != 0) {
        return QSizeF(w, h);
    }
    const QSizeF s = streamScreenSize();
    return QSizeF(std::trunc(s.width()), std::trunc(s.height()));
}

// ---- Pointer ----

void PTLController::sendPTLMouseMove(const QVariantMap& userInfo) {
    const double xr = clamp01(ratio(userInfo, PTLNotification::MouseXRatioKey));
    const double yr = clamp01(ratio(userInfo, PTLNotification::MouseYRatioKey));
    const QPoint p = scaledPoint(xr, yr, pointerScreenSize());
    if (isEnabled()) {
        if (ptlType() == 2) {
            if (eventShare_.sender)
                eventShare_.sender->sendMouseMoveInXY(p.x(), p.y());
        } else if (uibc_.sender) {
            uibc_.sender->sendMouseMoveToXY(p.x(), p.y());
        }
        PTLDisplayInfo::sharedInstance().setLastMousePoint(QPointF(xr, yr));
    }
    // Leaving the mirror at an edge lets go of the phone's pointer.
    if (yr == 1 || xr == 1 || xr == 0 || yr == 0) {
        releasePointerAt(p, false);
    }
}

void PTLController::releasePointerAt(QPoint p, bool right) {
    if (right) {
        if (uibc_.sender && ptlType() != 2)
            uibc_.sender->sendMouseRightUpInXY(p.x(), p.y());
        rightDownOutstanding_ = false;
        return;
    }
    if (ptlType() == 2) {
        if (eventShare_.sender)
            eventShare_.sender->sendMouseUpInXY(p.x(), p.y());
    } else if (uibc_.sender) {
        uibc_.sender->sendMouseUpInXY(p.x(), p.y());
    }
    leftDownOutstanding_ = false;
}

void PTLController::sendPTLMouseDown(const QVariantMap& userInfo) {
    const QPoint p = scaledPoint(ratio(userInfo, PTLNotification::MouseXRatioKey),
                                 ratio(userInfo, PTLNotification::MouseYRatioKey), pointerScreenSize());
    if (ptlType() == 2) {
        if (eventShare_.sender) {
            eventShare_.sender->sendMouseDownInXY(p.x(), p.y());
            leftDownOutstanding_ = true;
        }
    } else if (uibc_.sender) {
        uibc_.sender->sendMouseDownInXY(p.x(), p.y());
        leftDownOutstanding_ = true;
    }
}

void PTLController::sendPTLMouseUp(const QVariantMap& userInfo) {
    dropDestination_.clear();
    // A down that went out gets its up whatever the status, or the phone keeps a finger down.
    if (!isEnabled() && !leftDownOutstanding_) {
        return;
    }
    releasePointerAt(scaledPoint(ratio(userInfo, PTLNotification::MouseXRatioKey),
                                 ratio(userInfo, PTLNotification::MouseYRatioKey), pointerScreenSize()),
                     false);
}

void PTLController::sendPTLMouseRightDown(const QVariantMap& userInfo) {
    if (ptlType() == 2 || !uibc_.sender) {
        return;
    }
    const QPoint p = scaledPoint(ratio(userInfo, PTLNotification::MouseXRatioKey),
                                 ratio(userInfo, PTLNotification::MouseYRatioKey), pointerScreenSize());
    uibc_.sender->sendMouseRightDownInXY(p.x(), p.y());
    rightDownOutstanding_ = true;
}

void PTLController::sendPTLMouseRightUp(const QVariantMap& userInfo) {
    if (!isEnabled() && !rightDownOutstanding_) {
        return;
    }
    releasePointerAt(scaledPoint(ratio(userInfo, PTLNotification::MouseXRatioKey),
                                 ratio(userInfo, PTLNotification::MouseYRatioKey), pointerScreenSize()),
                     true);
}

void PTLController::sendMouseDragStart() {
    if (uibc_.sender) {
        uibc_.sender->sendMouseDownInXY(kAllBits, kAllBits);
        uibc_.sender->sendMouseUpInXY(kAllBits, kAllBits);
    }
}

// ---- Wheel and zoom ----

void PTLController::sendPTLMouseScroll(const QString& direction, const QVariantMap& userInfo) {
    const double xr = ratio(userInfo, PTLNotification::MouseXRatioKey);
    const double yr = ratio(userInfo, PTLNotification::MouseYRatioKey);
    const bool vertical = direction == QStringLiteral("UP") || direction == QStringLiteral("DOWN");
    if (vertical && ptlType() == 2) {
        const QSizeF size = idc() ? idc()->resolution() : QSizeF();
        auto* w = window();
        const bool rotated = w && w->currentRotateDegree() != 0;
        const double x = rotated ? xr * size.height() : xr * size.width();
        const double y = rotated ? yr * size.width() : yr * size.height();
        if (eventShare_.sender) {
            eventShare_.sender->sendMouseWheelEventTypeXY(direction == QStringLiteral("UP") ? 7 : 8, int(x),
                                                          int(y));
        }
        return;
    }
    // No fallback to the stream's size: (0, 0) until the phone reported its display.
    const auto& info = PTLDisplayInfo::sharedInstance();
    const QPoint p = scaledPoint(xr, yr, QSizeF(info.getWidth(), info.getHeight()));
    const QString type = direction == QStringLiteral("UP")     ? IDCMouseEventScrollUp
                         : direction == QStringLiteral("DOWN") ? IDCMouseEventScrollDown
                         : direction == QStringLiteral("LEFT") ? IDCMouseEventScrollLeft
                                                               : IDCMouseEventScrollRight;
    if (idc()) {
        idc()->sendWheelEvent(type, p.x(), p.y());
    }
}

void PTLController::sendPTLZoomingStart(const QVariantMap& userInfo) {
    const double xr = clamp01(ratio(userInfo, PTLNotification::MouseXRatioKey));
    const double yr = clamp01(ratio(userInfo, PTLNotification::MouseYRatioKey));
    const QSizeF size = streamScreenSize();
    auto* w = window();
    const bool rotated = w && w->currentRotateDegree() != 0;
    const double cw = rotated ? size.height() : size.width();
    const double ch = rotated ? size.width() : size.height();
    const double cx = xr * cw;
    const double cy = yr * ch;
    const double deltaY = userInfo.value(QStringLiteral("DeltaY")).toDouble();
    int n = int(std::trunc(deltaY / 5));
    double offset;
    double step;
    if (deltaY > 0) {
        n += 1;
        offset = 50;
        step = 5;
    } else {
        n -= 1;
        offset = 50 + 25 * std::abs(n);
        step = -5;
    }
    wheelUp_ = deltaY <= 0;
    auto clampX = [&](double v) { return std::clamp(v, 0.0, std::max(0.0, size.width() - 1)); };
    auto clampY = [&](double v) { return std::clamp(v, 0.0, std::max(0.0, size.height() - 1)); };
    double ax = clampX(cx + offset), ay = clampY(cy + offset);
    double bx = clampX(cx - offset), by = clampY(cy - offset);
    std::vector<std::array<int, 4>> moves;
    for (int i = 0; i < 5 * std::abs(n); ++i) {
        ax += step;
        ay += step;
        bx -= step;
        by -= step;
        if (by == cy || bx == cx || ax == cx || ay == cy) {
            break;
        }
        ax = clampX(ax);
        ay = clampY(ay);
        bx = clampX(bx);
        by = clampY(by);
        moves.push_back({int(ax), int(ay), int(bx), int(by)});
    }
    // The first three steps use the starting fingers.
    const int a0x = int(clampX(cx + offset)), a0y = int(clampY(cy + offset));
    const int b0x = int(clampX(cx - offset)), b0y = int(clampY(cy - offset));
    if (ptlType() != 2) {
        auto* u = uibc_.sender.get();
        if (!u)
            return;
        u->sendMouseDownPendingZoomInXY(a0x, a0y);
        u->sendDoubleMouseDownPendingZoomInX0Y0X1Y1(a0x, a0y, b0x, b0y);
        u->sendDoubleMouseMovePendingZoomInX0Y0X1Y1(a0x, a0y, b0x, b0y);
        for (const auto& m : moves)
            u->sendDoubleMouseMovePendingZoomInX0Y0X1Y1(m[0], m[1], m[2], m[3]);
        u->sendDoubleMouseUpPendingZoomInX0Y0X1Y1(int(ax), int(ay), int(bx), int(by));
        u->sendMouseUpPendingZoomInXY(int(ax), int(ay));
    } else {
        auto* e = eventShare_.sender.get();
        if (!e)
            return;
        e->sendSingleMouseDownZoomInXY(a0x, a0y);
        e->sendDoubleMouseDownZoomInX0Y0X1Y1(a0x, a0y, b0x, b0y);
        e->sendDoubleMouseMoveZoomInX0Y0X1Y1(a0x, a0y, b0x, b0y);
        for (const auto& m : moves)
            e->sendDoubleMouseMoveZoomInX0Y0X1Y1(m[0], m[1], m[2], m[3]);
        e->sendDoubleMouseUpZoomInX0Y0X1Y1(int(ax), int(ay), int(bx), int(by));
        e->sendSingleMouseUpZoomInXY(int(ax), int(ay));
        e->sendMouseWheelZoomEventTypeXY(wheelUp_ ? 8 : 7, int(ax), int(ay));
    }
}

// ---- Side buttons ----

void PTLController::invalidateButtonTimer() {
    for (auto* id : {&menuTimer_, &homeTimer_, &backTimer_}) {
        if (*id) {
            clock_->cancel(*id);
            *id = 0;
        }
    }
}

void PTLController::startSendHomeButton() {
    if (homeDown_) {
        return;
    }
    homeDown_ = true;
    if (uibc_.sender)
        uibc_.sender->sendHomeButtonDown();
    invalidateButtonTimer();
    homeTimer_ = clock_->schedule(1.0, true, [this] {
        if (uibc_.sender)
            uibc_.sender->sendHomeButtonDown();
    });
}

void PTLController::stopSendHomeButton() {
    homeDown_ = false;
    invalidateButtonTimer();
    if (uibc_.sender)
        uibc_.sender->sendHomeButtonUp();
}

void PTLController::startSendBackButton() {
    if (uibc_.sender)
        uibc_.sender->sendBackButtonDown();
    invalidateButtonTimer();
    backTimer_ = clock_->schedule(kRepeatSixth, true, [this] {
        if (uibc_.sender)
            uibc_.sender->sendBackButtonDown();
    });
}

void PTLController::stopSendBackButton() {
    invalidateButtonTimer();
    if (uibc_.sender)
        uibc_.sender->sendBackButtonUp();
}

static bool hasHardwareMenuKey(const std::shared_ptr<MCConnectionRecord>& record) {
    return record && record->value(QStringLiteral("hasHardwareMenuKey")).toBool();
}

void PTLController::startSendMenuButton() {
    longPressCount_ = 0;
    if (hasHardwareMenuKey(record_)) {
        if (uibc_.sender)
            uibc_.sender->sendMenuButtonDown();
        invalidateButtonTimer();
        menuTimer_ = clock_->schedule(kRepeatSixth, true, [this] {
            if (uibc_.sender)
                uibc_.sender->sendMenuButtonDown();
        });
        return;
    }
    invalidateButtonTimer();
    menuTick();
    menuTimer_ = clock_->schedule(0.5, true, [this] { menuTick(); });
}

void PTLController::menuTick() {
    if (longPressCount_ >= 2) {
        longPress_ = true;
        longPressCount_ = 0;
        if (uibc_.sender) {
            uibc_.sender->sendMenuButtonDown();
            uibc_.sender->sendMenuButtonUp();
        }
    }
    ++longPressCount_;
}

void PTLController::stopSendMenuButton() {
    invalidateButtonTimer();
    if (hasHardwareMenuKey(record_)) {
        if (uibc_.sender)
            uibc_.sender->sendMenuButtonUp();
        return;
    }
    if (!longPress_ && uibc_.sender) {
        uibc_.sender->sendAppSwitchButtonUp();
    }
    longPress_ = false;
}

// ---- Keys ----

int PTLController::getFilteredScanCodeForStateWith(bool pressed, int code) {
    const bool commandAsControl =
        env_.defaults && env_.defaults->value(QStringLiteral("ENABLE_COMMAND_AS_CONTROL")).toBool();
    auto* mc = env_.mainController;
    if (code == kScanLeftMeta)
        cmndPhysical_ = pressed;
    if (code == kScanFn)
        fnPhysical_ = pressed;
    if (code == kScanBackspace) {
        return ((cmndPhysical_ && commandAsControl) || fnPhysical_) ? kScanDelete : kScanBackspace;
    }
    if (code == kScanLeftMeta && commandAsControl) {
        if (mc)
            mc->setIsPressedCtrl(pressed);
        ctrlPressed_ = pressed;
        return kScanLeftControl;
    }
    if (code == kScanRightControl || code == kScanLeftControl) {
        if (mc)
            mc->setIsPressedCtrl(pressed);
        ctrlPressed_ = pressed;
        return code;
    }
    if (code == kScanLeftMeta) {
        if (mc)
            mc->setIsPressedCmnd(pressed);
        cmndPressed_ = pressed;
        return code;
    }
    if (code == kScanRightShift || code == kScanLeftShift) {
        shiftPressed_ = pressed;
    }
    return code;
}

void PTLController::sendKeyToPhone(bool down, int scanCode) {
    NotificationCenter::defaultCenter().post(down ? QStringLiteral("PTL_SEND_KEY_DOWN_WITH_SCANCODE")
                                                  : QStringLiteral("PTL_SEND_KEY_UP_WITH_SCANCODE"),
                                             std::any(this),
                                             QVariantMap{{QStringLiteral("ScanCode"), scanCode}});
}

void PTLController::hidListenerKeyDownForKeyWithScanCode(int scanCode) {
    auto* mc = env_.mainController;
    const PTLKeyWindow key = mc ? mc->keyWindow() : PTLKeyWindow::PhoneScreen;
    if ((mc && !mc->isApplicationActive()) ||
        (key != PTLKeyWindow::TLWindow && key != PTLKeyWindow::PhoneScreen)) {
        return;
    }
    const bool commandAsControl =
        env_.defaults && env_.defaults->value(QStringLiteral("ENABLE_COMMAND_AS_CONTROL")).toBool();
    const int code = getFilteredScanCodeForStateWith(true, scanCode);
    if (scanCode == kScanFn || code == kScanFn) {
        return;
    }
    const bool controlHeld = mc && mc->isControlHeld();
    const bool commandHeld = mc && mc->isCommandHeld();
    if (code == kScanQ && controlHeld && commandHeld) {
        VYN_LOG("the lock-screen keys were pressed: the desktop locks its screen");
        NotificationCenter::defaultCenter().post(QStringLiteral("MAC_LOCKING_FOUND"), std::any(this));
        return;
    }
    if (key == PTLKeyWindow::TLWindow && code != kScanV && code != kScanLeftControl) {
        return;
    }
    if (env_.bundleValue &&
        env_.bundleValue(QStringLiteral("YUV_Dump_Mode")).toString() == QStringLiteral("1")) {
        if (scanCode == kScanF6) {
            if (dumpCount() == 4) {
                if (env_.defaults)
                    env_.defaults->setValue(QStringLiteral("ShouldDumpYUV"), true);
                VYN_LOG("Dumping YUV Data");
                dumpCount() = 1;
            } else {
                ++dumpCount();
            }
        } else {
            dumpCount() = 0;
        }
    }
    sendKeyToPhone(true, code);
    keysSentDown_.insert(scanCode, code);
    if (code == kScanV && (controlHeld || (commandHeld && commandAsControl))) {
        VYN_LOG("#### Paste event happens ####");
        sendKeyToPhone(false, kScanV);
        keysSentDown_.remove(scanCode);
        // The real key-up that follows is not sent again.
        pasteKeyUpSent_ = true;
    }
}

void PTLController::hidListenerKeyUpForKeyWithScanCode(int scanCode) {
    auto* mc = env_.mainController;
    const PTLKeyWindow key = mc ? mc->keyWindow() : PTLKeyWindow::PhoneScreen;
    const auto sentDown = keysSentDown_.constFind(scanCode);
    if ((mc && !mc->isApplicationActive()) ||
        (key != PTLKeyWindow::TLWindow && key != PTLKeyWindow::PhoneScreen)) {
        // Typed into the window, released elsewhere (the mode-change hot key takes the window
        // away while its keys are held): the phone would keep the key held.
        if (sentDown != keysSentDown_.constEnd()) {
            const int sent = *sentDown;
            keysSentDown_.remove(scanCode);
            getFilteredScanCodeForStateWith(false, scanCode);
            sendKeyToPhone(false, sent);
        }
        return;
    }
    keysSentDown_.remove(scanCode);
    const int code = getFilteredScanCodeForStateWith(false, scanCode);
    if (scanCode == kScanFn) {
        return;
    }
    if (key == PTLKeyWindow::TLWindow && code != kScanV && code != kScanLeftControl) {
        return;
    }
    if (code == kScanV && pasteKeyUpSent_) {
        pasteKeyUpSent_ = false;
        return;
    }
    sendKeyToPhone(false, code);
}

void PTLController::keyboardEventListenerKeyDownForKeyWithScanCode(int scanCode) {
    if (!ScanCode::isModifierScanCode(scanCode) && idc()) {
        idc()->sendKeyDown(quint64(scanCode & 0xffff));
    }
}

void PTLController::keyboardEventListenerKeyUpForKeyWithScanCode(int scanCode) {
    if (!ScanCode::isModifierScanCode(scanCode) && idc()) {
        idc()->sendKeyUp(quint64(scanCode & 0xffff));
    }
}

void PTLController::sendLockKeyState() {
    const bool caps = env_.mainController && env_.mainController->isCapsLockOn();
    if (idc()) {
        idc()->sendLockKeyStateMessage(QStringLiteral("0"), caps ? QStringLiteral("1") : QStringLiteral("0"),
                                       QStringLiteral("0"));
    }
    VYN_LOG(caps ? "#### Sending Lock State = True ####" : "#### Sending Lock State = False ####");
    isSendCapslockStatus_ = true;
}
