#include "kms/KMSScreenManager.h"

#include <QGuiApplication>
#include <QScreen>

#include "foundation/ScanCode.h"
#include "foundation/ShortCutKeys.h"
#include "foundation/ShortCutRecorderStore.h"
#include "foundation/VynDeskLogger.h"
#include "kms/KMSX11InputSource.h"

namespace {

constexpr qint32 kEscapeScanCode = 1;

QList<std::pair<QString, QRectF>> qtDisplays() {
    QList<std::pair<QString, QRectF>> displays;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QScreen* s : QGuiApplication::screens()) {
            displays.append({s->name(), QRectF(s->geometry())});
        }
    }
    return displays;
}

}  // namespace

KMSScreenManager::KMSScreenManager(KMSScreenManagerConfig config) : config_(std::move(config)) {
    cursorShowTimer_.setSingleShot(true);
    connect(&cursorShowTimer_, &QTimer::timeout, this, [this] {
        if (!activeVirtualScreen_) {
            justLeft_ = false;
        }
    });
}

KMSScreenManager::~KMSScreenManager() = default;

KMSScreenManager& KMSScreenManager::sharedInstance() {
    static KMSScreenManager* instance = new KMSScreenManager();
    return *instance;
}

double KMSScreenManager::speedFactor(double mouseSpeed) {
    if (mouseSpeed > 10) {
        return (mouseSpeed + 50) / 100;
    }
    if (mouseSpeed > 0) {
        return mouseSpeed;
    }
    VYN_LOG("Mouse Speed is zero");
    return 1.0;
}

void KMSScreenManager::setVirtualScreenSize(QSizeF size) {
    virtualScreenSize_ = size;
    updateVirtualScreens();
}

bool KMSScreenManager::isInVirtualScreenWithRelativePosition(int* relativePosition) const {
    if (!activeVirtualScreen_) {
        return false;
    }
    if (relativePosition) {
        *relativePosition = activeVirtualScreen_->relativePosition();
    }
    return true;
}

std::shared_ptr<KMSActualScreen> KMSScreenManager::actualScreenForLocation(QPointF location) const {
    for (const auto& s : actualScreens_) {
        if (s->containsLocation(location)) {
            return s;
        }
    }
    return nullptr;
}

bool KMSScreenManager::isRectIntersectWithAnyActualScreens(const QRectF& rect) const {
    for (const auto& s : actualScreens_) {
        if (rect.intersects(s->frame())) {
            return true;
        }
    }
    return false;
}

void KMSScreenManager::refreshScreens() {
    const auto displays = config_.displays ? config_.displays() : qtDisplays();
    QList<std::shared_ptr<KMSActualScreen>> screens;
    for (const auto& [name, frame] : displays) {
        std::shared_ptr<KMSActualScreen> screen;
        for (const auto& old : actualScreens_) {
            if (old->name() == name) {
                screen = old;
                screen->setFrame(frame);
                break;
            }
        }
        screens.append(screen ? screen : KMSActualScreen::create(name, frame));
    }
    actualScreens_ = screens;
    updateVirtualScreens();
}

void KMSScreenManager::updateVirtualScreens() {
    VYN_LOG("Screen Configuration Updated");
    for (const auto& s : actualScreens_) {
        s->setVirtualScreenSize(virtualScreenSize_);
        VYN_LOG("%s", qPrintable(s->description()));
        for (const auto& v : {s->leftVirtualScreen(), s->rightVirtualScreen()}) {
            if (v) {
                VYN_LOG("  %s", qPrintable(v->description()));
            }
        }
    }
    resetToCurrentGlobalPoint();
}

void KMSScreenManager::resetToCurrentGlobalPoint() {
    if (activeVirtualScreen_) {
        const QPointF here = source_ ? source_->pointerLocation() : location_;
        leaveVirtualScreen(actualScreenForLocation(here), here);
    }
    lastActualScreen_ = actualScreenForLocation(source_ ? source_->pointerLocation() : location_);
}

void KMSScreenManager::exeStart() {
    didVisitVirtualScreen_ = false;
    isInVirtualScreenFlag_ = false;
    mouseSpeed_ = 1.5;
    justLeft_ = false;
    // Each start has a source of its own, whose count of captures starts again from 0: a count
    // kept from the last run would make every new event look stale, and the pointer could never
    // go to the phone again once the mode was turned off and on.
    captureEpoch_ = 0;
    source_ = config_.sourceFactory ? config_.sourceFactory() : std::make_unique<KMSX11InputSource>();
    QString why = QStringLiteral("no input source");
    if (!source_ || !source_->start(this, &why)) {
        source_.reset();
        VYN_LOG("The pointer engine cannot start: %s", qPrintable(why));
        // Never reported started without input: the mode would look on while nothing moves.
        stopWithError(Error{KMSScreenManagerErrorDomain, KMSScreenManagerErrorNoInput, why});
        return;
    }
    if (!config_.displays) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            auto refresh = [this] { refreshScreens(); };
            connect(app, &QGuiApplication::screenAdded, this, refresh);
            connect(app, &QGuiApplication::screenRemoved, this, refresh);
            for (QScreen* s : QGuiApplication::screens()) {
                connect(s, &QScreen::geometryChanged, this, refresh);
            }
        }
    }
    refreshScreens();
    didStart();
}

void KMSScreenManager::exeStop() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        disconnect(app, nullptr, this, nullptr);
        for (QScreen* s : QGuiApplication::screens()) {
            disconnect(s, nullptr, this, nullptr);
        }
    }
    cursorShowTimer_.stop();
    followsDesktopDrag_ = false;
    if (activeVirtualScreen_) {
        const auto screen = activeVirtualScreen_;
        releasePressedOnPhone();
        activeVirtualScreen_.reset();
        didFocusOutFromVirtualScreen(*screen);
    }
    if (source_) {
        source_->stop();
        source_.reset();
    }
    actualScreens_.clear();
    lastActualScreen_.reset();
}

void KMSScreenManager::inputSourceDidFail(const QString& why) {
    VYN_LOG("The pointer engine lost its input: %s", qPrintable(why));
    stopWithError(Error{KMSScreenManagerErrorDomain, KMSScreenManagerErrorNoInput, why});
}

void KMSScreenManager::inputSourceDidReceiveEvent(const KMSInputEvent& event) {
    if (state() != Started) {
        return;
    }
    if (event.isKey()) {
        handleKeyboardEvent(event);
    } else if (event.isMouse()) {
        handleMouseEvent(event);
    }
}

void KMSScreenManager::handleMouseEvent(const KMSInputEvent& event) {
    const bool isButton = !event.isMove() && event.type != KMSInputEvent::ScrollWheel;
    const QPointF d = isButton ? QPointF() : event.delta;
    if (activeVirtualScreen_) {
        if (event.isMove()) {
            // A move read before the capture took effect is still the device's own motion (the
            // source measures desktop moves from the device, never from where it last saw the
            // pointer), so it goes on from the entry point like any other.
            if (warpCount_ > 0) {
                --warpCount_;
                return;
            }
            if (d.isNull()) {
                return;
            }
        }
        const QPointF p = virtualScreenLocation_ + d;
        QPointF back;
        if (auto display = activeVirtualScreen_->actualScreenForPoint(p, &back)) {
            // actualScreenForPoint answers a const display; the list holds the same object.
            leaveVirtualScreen(std::const_pointer_cast<KMSActualScreen>(display), back);
            return;
        }
        location_ = event.location;
        const double s = speedFactor(mouseSpeed_);
        // The scaled move is clamped to the phone too: a position left outside it would be sent
        // as such, and the next move would be measured from there (a push back to the right
        // from a point left of the phone would leave it).
        const QPointF position =
            activeVirtualScreen_->insidePoint(activeVirtualScreen_->insidePoint(p) + s * d + d);
        handleMouseEventInVirtualScreen(event, activeVirtualScreen_, position);
        if (followsDesktopDrag_ && activeVirtualScreen_ && event.type == KMSInputEvent::LeftMouseUp) {
            // The drag ended with the release; the pointer is the phone's from here on. A source
            // that still holds it for a moment is waited for by the capture.
            followsDesktopDrag_ = false;
            if (source_) {
                ++captureEpoch_;
                source_->capture(event.location);
            }
        }
        return;
    }

    const QPointF loc = event.location;
    const auto display = actualScreenForLocation(loc);
    // Events read before the pointer was given back, and the first one after, are the desktop's.
    if (justLeft_ || event.captureEpoch < captureEpoch_) {
        if (event.captureEpoch >= captureEpoch_) {
            justLeft_ = false;
        }
        lastActualScreen_ = display;
        return;
    }
    const QPointF p = loc + d;
    QPointF entry;
    const auto onScreen = actualScreenForLocation(p);
    const auto vs = lastActualScreen_ ? lastActualScreen_->virtualScreenForLocation(p, &entry) : nullptr;
    if (vs && !onScreen && !isRectIntersectWithAnyActualScreens(vs->boundaryRect())) {
        location_ = loc;
        const bool followDrag = event.type == KMSInputEvent::LeftMouseDragged && delegate_ &&
                                delegate_->screenManagerShouldFollowDesktopDrag(this, *vs, loc);
        didFocusInToVirtualScreen(vs, loc, followDrag);
        handleMouseEventInVirtualScreen(event, vs, entry);
        return;
    }
    location_ = loc;
    lastActualScreen_ = display;
}

void KMSScreenManager::handleMouseEventInVirtualScreen(const KMSInputEvent& event,
                                                       const std::shared_ptr<KMSVirtualScreen>& screen,
                                                       QPointF position) {
    activeVirtualScreen_ = screen;
    virtualScreenLocation_ = position;
    if (!delegate_) {
        return;
    }
    const KMSVirtualScreen& vs = *screen;
    switch (event.type) {
        case KMSInputEvent::LeftMouseDown:
            buttonsDownOnPhone_.insert(event.type);
            delegate_->screenManagerLeftMouseButtonDownInVirtualScreenPosition(this, vs, position);
            break;
        case KMSInputEvent::LeftMouseUp:
            buttonsDownOnPhone_.erase(KMSInputEvent::LeftMouseDown);
            delegate_->screenManagerLeftMouseButtonUpInVirtualScreenPosition(this, vs, position);
            break;
        case KMSInputEvent::RightMouseDown:
            buttonsDownOnPhone_.insert(event.type);
            delegate_->screenManagerRightMouseButtonDownInVirtualScreenPosition(this, vs, position);
            break;
        case KMSInputEvent::RightMouseUp:
            buttonsDownOnPhone_.erase(KMSInputEvent::RightMouseDown);
            delegate_->screenManagerRightMouseButtonUpInVirtualScreenPosition(this, vs, position);
            break;
        case KMSInputEvent::MouseMoved:
        case KMSInputEvent::LeftMouseDragged:
        case KMSInputEvent::RightMouseDragged:
        case KMSInputEvent::OtherMouseDragged:
            delegate_->screenManagerMouseDidMoveInVirtualScreenPosition(this, vs, position);
            break;
        case KMSInputEvent::ScrollWheel:
            if (event.scrollDelta > 0) {
                delegate_->screenManagerMouseScrollUpInVirtualScreenPosition(this, vs, position);
            } else if (event.scrollDelta < 0) {
                delegate_->screenManagerMouseScrollDownInVirtualScreenPosition(this, vs, position);
            }
            break;
        case KMSInputEvent::OtherMouseDown:
            buttonsDownOnPhone_.insert(event.type);
            delegate_->screenManagerOtherMouseButtonDownInVirtualScreenPosition(this, vs, position);
            break;
        case KMSInputEvent::OtherMouseUp:
            buttonsDownOnPhone_.erase(KMSInputEvent::OtherMouseDown);
            delegate_->screenManagerOtherMouseButtonUpInVirtualScreenPosition(this, vs, position);
            break;
        default:
            break;
    }
}

bool KMSScreenManager::isDesktopShortCut(const KMSInputEvent& event, int* keyCode) const {
    const std::optional<int> code = ShortCutKeys::macKeyCodeFromKeysym(event.keysym);
    if (!event.keysym || !code) {
        return false;
    }
    *keyCode = *code;
    return config_.isRegisteredShortCut ? config_.isRegisteredShortCut(*code, event.modifiers)
                                        : ShortCutRecorderStore::isRegisteredShortCut(*code, event.modifiers);
}

void KMSScreenManager::handleKeyboardEvent(const KMSInputEvent& event) {
    const qint32 scanCode = ScanCode::scanCodeWithXKeycode(event.keycode & 0xFFFF);
    if (!activeVirtualScreen_ || !delegate_) {
        // Keys on the desktop are the desktop's; what went down on the phone was released when
        // the pointer left it.
        desktopKeysDown_.clear();
        return;
    }
    if (followsDesktopDrag_) {
        // The keyboard was never taken: the keys go to the drag's source, and Escape cancels
        // the drag there, so the pointer is back on the desktop, where the source left it.
        if (event.type == KMSInputEvent::KeyDown && scanCode == kEscapeScanCode) {
            VYN_LOG("The desktop drag on the phone was cancelled");
            leaveVirtualScreen(lastActualScreen_, location_);
        }
        return;
    }
    // The desktop's own keys are asked for before anything goes to the phone: while the
    // keyboard is held for the phone they would otherwise never reach the desktop.
    int keyCode = 0;
    if (event.type == KMSInputEvent::KeyDown && isDesktopShortCut(event, &keyCode)) {
        desktopKeysDown_.insert(event.keycode);
        delegate_->screenManagerDesktopShortCutInVirtualScreen(this, keyCode, event.modifiers);
        return;
    }
    if (event.type == KMSInputEvent::KeyUp && desktopKeysDown_.erase(event.keycode)) {
        return;
    }
    if (event.type == KMSInputEvent::KeyDown) {
        keysDownOnPhone_.insert(scanCode);
        delegate_->screenManagerKeyDownInVirtualScreenScanCode(this, activeVirtualScreen_.get(), scanCode);
    } else {
        keysDownOnPhone_.erase(scanCode);
        delegate_->screenManagerKeyUpInVirtualScreenScanCode(this, activeVirtualScreen_.get(), scanCode);
    }
}

void KMSScreenManager::releasePressedOnPhone() {
    if (!delegate_ || !activeVirtualScreen_) {
        keysDownOnPhone_.clear();
        buttonsDownOnPhone_.clear();
        return;
    }
    const KMSVirtualScreen& vs = *activeVirtualScreen_;
    const QPointF at = virtualScreenLocation_;
    const auto buttons = std::exchange(buttonsDownOnPhone_, {});
    for (int down : buttons) {
        if (down == KMSInputEvent::LeftMouseDown) {
            delegate_->screenManagerLeftMouseButtonUpInVirtualScreenPosition(this, vs, at);
        } else if (down == KMSInputEvent::RightMouseDown) {
            delegate_->screenManagerRightMouseButtonUpInVirtualScreenPosition(this, vs, at);
        } else if (down == KMSInputEvent::OtherMouseDown) {
            delegate_->screenManagerOtherMouseButtonUpInVirtualScreenPosition(this, vs, at);
        }
    }
    const auto keys = std::exchange(keysDownOnPhone_, {});
    for (qint32 scanCode : keys) {
        delegate_->screenManagerKeyUpInVirtualScreenScanCode(this, &vs, scanCode);
    }
}

void KMSScreenManager::didFocusInToVirtualScreen(const std::shared_ptr<KMSVirtualScreen>& screen,
                                                 QPointF location, bool followDesktopDrag) {
    warpCount_ = 0;
    activeVirtualScreen_ = screen;
    keysDownOnPhone_.clear();
    buttonsDownOnPhone_.clear();
    desktopKeysDown_.clear();
    followsDesktopDrag_ = followDesktopDrag;
    if (source_ && !followDesktopDrag) {
        ++captureEpoch_;
        source_->capture(location);
    }
    if (delegate_) {
        delegate_->screenManagerActivatedVirtualScreen(this, *screen);
    }
    VYN_LOG("screen transition to %s", qPrintable(screen->description()));
}

void KMSScreenManager::leaveVirtualScreen(const std::shared_ptr<KMSActualScreen>& display, QPointF location) {
    const auto screen = activeVirtualScreen_;
    releasePressedOnPhone();
    // Also after following a drag, when nothing was taken: the pointer goes to where the phone
    // was left, and the source's count of commands stays in step with ours.
    if (source_) {
        ++captureEpoch_;
        source_->release(location);
    }
    followsDesktopDrag_ = false;
    activeVirtualScreen_.reset();
    location_ = location;
    lastActualScreen_ = display;
    didFocusOutFromVirtualScreen(*screen);
}

void KMSScreenManager::didFocusOutFromVirtualScreen(const KMSVirtualScreen& screen) {
    justLeft_ = true;
    cursorShowTimer_.start(config_.cursorShowDelayMs);
    if (delegate_) {
        delegate_->screenManagerDeactivatedVirtualScreen(this, screen);
    }
    VYN_LOG("screen transition from %s", qPrintable(screen.description()));
}
