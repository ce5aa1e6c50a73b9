#include "kms/KMSController.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "foundation/ScanCode.h"
#include "foundation/VynDeskLogger.h"

namespace {

// Phone pixels travel as integers, truncated toward zero; the engine keeps them on the phone.
quint32 pixel(qreal v) {
    return v > 0 ? quint32(qint64(v)) : 0;
}

}  // namespace

KMSController::KMSController(std::shared_ptr<MCConnectionRecord> connectionInfo,
                             KMSControllerServices* services, KMSControllerConfig config)
    : connectionInfo_(std::move(connectionInfo)),
      services_(services ? services : &ownServices_),
      config_(std::move(config)) {}

KMSController::~KMSController() = default;

void KMSController::exeStart() {
    isTerminate_ = false;
    mouseSpeed_ = 1.5;
    isSentKeyboardState_ = false;
    rawKeysDownOnPhone_.clear();
    // Without it the modifiers would reach the phone from no key path.
    HIDListener::sharedInstance().addDelegate(this);

    screenManager_ = MTOperator::create<KMSScreenManager>(config_.screenManager);
    screenManager_->setDelegate(this);

    services_->watchClipboard([this] { pasteboardManagerDidChangeContent(); });

    KMSServices channel = config_.channelServices;
    channel.delegate = this;
    kmsCommunicator_ = MTOperator::create<KMSCommunicator>(connectionInfo_, channel, config_.communicator);
    kmsCommunicator_->setShouldNotFail(true);
    // The phone window's drop view waits for the phone to take the pointer again after a drop;
    // the function keys set to switch the modes reach the dashboard's mode handlers.
    connect(kmsCommunicator_.get(), &KMSCommunicator::notificationPosted, this,
            [](const QString& name, const QVariantMap& userInfo) {
                if (name == QLatin1String("Start_UIBC_Again") || name == QLatin1String("ENABLE_PTL") ||
                    name == QLatin1String("ENABLE_KMS")) {
                    NotificationCenter::defaultCenter().post(name, {}, userInfo);
                }
            });
    startChildOperator(kmsCommunicator_);

    shouldSendClipboard_ = false;
    currentUploadTransferId_ = 1;
    fileTransferState_ = 0;
    isStartedDragView_ = false;
    draggedFileShare_ = false;
    services_->onConnectionWorking(true);
    observePhoneWindowPointer();
    observers_.add(QStringLiteral("GetKMSDragDropIDFromMain"), [this](const Notification& n) {
        sendInitFileTransferRequestwithDDID(n.userInfo.value(QStringLiteral("DragDropID")).toLongLong());
    });
}

void KMSController::observePhoneWindowPointer() {
    using Send = void (KMSCommunicator::*)(quint32, quint32);
    const std::pair<const char*, Send> routes[] = {
        {"KMSSendMouseMove", &KMSCommunicator::sendMouseMoveToXY},
        {"MOUSE_LEFT_DOWN", &KMSCommunicator::sendMouseLeftDownInXY},
        {"MOVE_FILE_DRAG", &KMSCommunicator::sendMouseMoveWithFileToXY},
        {"MOVE_FILE_DROP", &KMSCommunicator::sendMouseLeftUpWithFileInXY},
        {"KMSMouseEventTypeScrollUp", &KMSCommunicator::sendMouseScrollUpInXY},
        {"KMSMouseEventTypeScrollDown", &KMSCommunicator::sendMouseScrollDownInXY},
        {"KMSMouseEventTypeScrollLeft", &KMSCommunicator::sendMouseScrollLeftInXY},
        {"KMSMouseEventTypeScrollRight", &KMSCommunicator::sendMouseScrollRightInXY},
    };
    for (const auto& [name, send] : routes) {
        observers_.add(QString::fromLatin1(name), [this, send = send](const Notification& n) {
            sendPhoneWindowPointer(n.userInfo, send);
        });
    }
}

void KMSController::sendPhoneWindowPointer(const QVariantMap& userInfo,
                                           void (KMSCommunicator::*send)(quint32, quint32)) {
    if (!kmsCommunicator_) {
        VYN_LOG("No action while _kmsCommunicator is unavailable");
        return;
    }
    const double x = std::clamp(userInfo.value(QStringLiteral("TLPTLMouseXRatioKey")).toDouble(), 0.0, 1.0);
    const double y = std::clamp(userInfo.value(QStringLiteral("TLPTLMouseYRatioKey")).toDouble(), 0.0, 1.0);
    (kmsCommunicator_.get()->*send)(pixel(x * displaySize_.width()), pixel(y * displaySize_.height()));
}

void KMSController::childOperatorDidStart(MTOperator* child) {
    MTOperator::childOperatorDidStart(child);
    if (downloader_ && child == downloader_.get() && !draggedFileShare_ && kmsCommunicator_) {
        // The destination is known: the phone may send.
        kmsCommunicator_->replyFileTransferRequestWithIdShouldProceed(downloader_->transferId(), true);
        return;
    }
    if (downloader_ && child == downloader_.get() && draggedFileShare_) {
        // The destination is known: the phone's files are asked for one at a time.
        postSendMeNextFileMessageWhenDragDrop();
        return;
    }
    if (child == kmsCommunicator_.get() && state() == SettingUp) {
        kmsCommunicator_->requestTerminalInfo();
        kmsCommunicator_->requestFeatureList();
        kmsCommunicator_->sendClipboardWithText(services_->clipboardText());
        didStart();
    }
}

void KMSController::childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) {
    const bool engine = screenManager_ && child == screenManager_.get();
    const bool transfer =
        (downloader_ && child == downloader_.get()) || (uploader_ && child == uploader_.get());
    MTOperator::childOperatorDidStopWithError(child, error);
    if (transfer) {
        fileTransferChildDidStop(child, error);
    }
    if (engine && error) {
        // The mode cannot take the pointer (no X11 session, the X connection broke, a grab
        // refused to the end): the pointer stays on the desktop and the user is told.
        services_->closeIndicatorWindow();
        services_->showModeNotice(error->description);
    }
    if (isTerminate_) {
        QTimer::singleShot(1000, this, [this] { kmsSafeTerminate(); });
    }
}

void KMSController::exeStop() {
    if (TLFileUploadPopup* popup = std::exchange(uploadPopup_, nullptr)) {
        // An upload that was still waiting for the file connection never ran.
        popup->didFileTransferFinishedWithResult(Error{KMSFileSetUploaderErrorDomain,
                                                       KMSFileSetUploaderErrorNotPosted,
                                                       QStringLiteral("The connection to the phone ended.")});
    }
    observers_.clear();
    HIDListener::sharedInstance().removeDelegate(this);
    services_->closeIndicatorWindow();
    services_->unwatchClipboard();
    screenManager_.reset();
    kmsCommunicator_.reset();
}

void KMSController::enableScreenManager(bool on) {
    if (!kmsCommunicator_ || !screenManager_) {
        return;
    }
    kmsCommunicator_->enableScreenManager(on);
    if (on) {
        if (screenManager_->state() == Stopped) {
            startChildOperator(screenManager_);
            // The phone reports its pointer speed when it changes; the engine starts from its
            // own default, so it is given the last one reported.
            screenManager_->setMouseSpeed(mouseSpeed_);
        }
        services_->showIndicatorWindow();
    } else {
        services_->closeIndicatorWindow();
        screenManager_->stop();
    }
}

void KMSController::sendKeyUpMesWithScanCode(qint32 scanCode) {
    if (kmsCommunicator_) {
        kmsCommunicator_->sendKeyUpMessageWithScanCode(scanCode);
    }
}

void KMSController::kmsSafeTerminate() {
    services_->controllerSafeTerminate();
}

void KMSController::pasteboardManagerDidChangeContent() {
    shouldSendClipboard_ = true;
}

void KMSController::kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(KMSCommunicator*, int width,
                                                                          int height) {
    displaySize_ = QSize(width, height);
    if (screenManager_) {
        screenManager_->setVirtualScreenSize(QSizeF(width, height));
    }
}

void KMSController::kmsCommunicatorDidReceiveClipboardText(KMSCommunicator*, const QString& text) {
    services_->writeClipboardText(text);
}

void KMSController::kmsCommunicatorDidReceiveMouseSpeedChangedNotification(KMSCommunicator*,
                                                                           const QVariant& number) {
    mouseSpeed_ = number.toFloat();
    VYN_LOG("Mouse speed changed: %g", mouseSpeed_);
    if (screenManager_) {
        screenManager_->setMouseSpeed(mouseSpeed_);
    }
}

void KMSController::screenManagerActivatedVirtualScreen(KMSScreenManager*, const KMSVirtualScreen& screen) {
    KMSScreenManager::sharedInstance().setDidVisitVirtualScreen(true);
    KMSScreenManager::sharedInstance().setIsInVirtualScreen(true);
    if (!kmsCommunicator_) {
        return;
    }
    if (shouldSendClipboard_) {
        shouldSendClipboard_ = false;
        kmsCommunicator_->sendClipboardWithText(services_->clipboardText());
    }
    kmsCommunicator_->sendFocusIn();
    services_->indicatorDidChangePhoneDirection(screen.relativePosition() == KMSVirtualScreen::Right
                                                    ? QStringLiteral("right")
                                                    : QStringLiteral("left"));
    services_->showIndicatorWindowAfterEnteringPhone();
    if (!isSentKeyboardState_) {
        if (services_->isAnyLockKeyOn()) {
            services_->changeCapsLockStateToOff();
        }
        kmsCommunicator_->postKeyboardStateMessageNumLockScrollLock(false, false, false);
        isSentKeyboardState_ = true;
    }
}

void KMSController::screenManagerDeactivatedVirtualScreen(KMSScreenManager*, const KMSVirtualScreen&) {
    KMSScreenManager::sharedInstance().setIsInVirtualScreen(false);
    releaseRawKeysOnPhone();
    if (kmsCommunicator_) {
        kmsCommunicator_->sendFocusOut();
    }
    if (std::exchange(desktopFileDrag_, false)) {
        // Back on the desktop with the drag (or with it cancelled): it is the desktop's again.
        services_->endDesktopDrag();
    }
    services_->showIndicatorWindowAfterLeavingPhone();
    // The pointer came back onto the desktop while the phone drags files: the drag goes on here.
    screenManagerLeftMouseDragInPCScreen(nullptr);
}

void KMSController::screenManagerMouseDidMoveInVirtualScreenPosition(KMSScreenManager*,
                                                                     const KMSVirtualScreen&, QPointF p) {
    if (kmsCommunicator_) {
        if (desktopFileDrag_) {
            kmsCommunicator_->sendMouseMoveWithFileToXY(pixel(p.x()), pixel(p.y()));
        } else {
            kmsCommunicator_->sendMouseMoveToXY(pixel(p.x()), pixel(p.y()));
        }
    }
}

void KMSController::screenManagerLeftMouseButtonDownInVirtualScreenPosition(KMSScreenManager*,
                                                                            const KMSVirtualScreen&,
                                                                            QPointF p) {
    if (kmsCommunicator_) {
        kmsCommunicator_->sendMouseLeftDownInXY(pixel(p.x()), pixel(p.y()));
    }
}

void KMSController::screenManagerLeftMouseButtonUpInVirtualScreenPosition(KMSScreenManager*,
                                                                          const KMSVirtualScreen&,
                                                                          QPointF p) {
    if (std::exchange(desktopFileDrag_, false)) {
        // The release went to the drag's source as well, which drops on the target under the
        // pointer: the files are known once it has.
        QPointer<KMSController> self(this);
        services_->whenDesktopDragEnds([self, p](const QStringList& files) {
            if (self) {
                self->desktopDragDidEndOnPhone(files, p);
            }
        });
        return;
    }
    if (kmsCommunicator_) {
        kmsCommunicator_->sendMouseLeftUpInXY(pixel(p.x()), pixel(p.y()));
    }
}

bool KMSController::screenManagerShouldFollowDesktopDrag(KMSScreenManager*, const KMSVirtualScreen& screen,
                                                         QPointF location) {
    if (!services_->isDesktopFileDragRunning()) {
        return false;
    }
    VYN_LOG("A desktop drag goes onto the phone");
    desktopFileDrag_ = true;
    services_->showDesktopDragCatcher(
        location, QPoint(screen.relativePosition() == KMSVirtualScreen::Right ? -1 : 1, 0));
    return true;
}

void KMSController::desktopDragDidEndOnPhone(const QStringList& files, QPointF p) {
    VYN_LOG("The desktop drag on the phone ended with %d files dropped", int(files.size()));
    if (!kmsCommunicator_) {
        services_->endDesktopDrag();
        return;
    }
    if (files.isEmpty()) {
        services_->endDesktopDrag();
        kmsCommunicator_->sendMouseLeftUpInXY(pixel(p.x()), pixel(p.y()));
        return;
    }
    fileTransferState_ = 5;
    sendFileWithFileURLs(files);
    simulateEscKeyUpToCancelDrag();
    kmsCommunicator_->sendMouseLeftUpWithFileInXY(pixel(p.x()), pixel(p.y()));
    if (services_->transferingFile()) {
        services_->showFileTransferInterruptedPopup();
    }
}

void KMSController::simulateEscKeyUpToCancelDrag() {
    // The desktop drag already ended: its source had the release, and dropped on our own
    // target under the pointer, as a copy, so nothing else on the desktop took the files. What is
    // left is that target.
    services_->endDesktopDrag();
    isStartedDragView_ = false;
    VYN_LOG("[KMS Drag] - EscKeyUp to clear drag.........!");
}

void KMSController::screenManagerRightMouseButtonDownInVirtualScreenPosition(KMSScreenManager*,
                                                                             const KMSVirtualScreen&,
                                                                             QPointF) {
    if (kmsCommunicator_) {
        kmsCommunicator_->sendMouseRightDown();
    }
}

void KMSController::screenManagerRightMouseButtonUpInVirtualScreenPosition(KMSScreenManager*,
                                                                           const KMSVirtualScreen&, QPointF) {
    if (kmsCommunicator_) {
        kmsCommunicator_->sendMouseRightUp();
    }
}

void KMSController::screenManagerOtherMouseButtonDownInVirtualScreenPosition(KMSScreenManager*,
                                                                             const KMSVirtualScreen&,
                                                                             QPointF) {
    if (kmsCommunicator_) {
        kmsCommunicator_->sendMouseMiddleDown();
    }
}

void KMSController::screenManagerOtherMouseButtonUpInVirtualScreenPosition(KMSScreenManager*,
                                                                           const KMSVirtualScreen&, QPointF) {
    if (kmsCommunicator_) {
        kmsCommunicator_->sendMouseMiddleUp();
    }
}

void KMSController::screenManagerMouseScrollUpInVirtualScreenPosition(KMSScreenManager*,
                                                                      const KMSVirtualScreen&, QPointF p) {
    if (kmsCommunicator_) {
        kmsCommunicator_->sendMouseScrollUpInXY(pixel(p.x()), pixel(p.y()));
    }
}

void KMSController::screenManagerMouseScrollDownInVirtualScreenPosition(KMSScreenManager*,
                                                                        const KMSVirtualScreen&, QPointF p) {
    if (kmsCommunicator_) {
        kmsCommunicator_->sendMouseScrollDownInXY(pixel(p.x()), pixel(p.y()));
    }
}

bool KMSController::mayForwardKey(qint32 scanCode) const {
    // The modifiers and Caps Lock come from the raw keyboard.
    return kmsCommunicator_ && scanCode != 0 && !ScanCode::isModifierScanCode(scanCode);
}

void KMSController::hidListenerKeyDownForKeyWithScanCode(HIDListener*, int scanCode) {
    if (!kmsCommunicator_) {
        return;
    }
    const bool send = rawKeyGoesToPhone(scanCode);
    if (send) {
        rawKeysDownOnPhone_.insert(scanCode);
        kmsCommunicator_->sendKeyboardDownWithScancode(qint64(scanCode));
    }
}

void KMSController::hidListenerKeyUpForKeyWithScanCode(HIDListener*, int scanCode) {
    if (!kmsCommunicator_) {
        return;
    }
    const bool send = rawKeyGoesToPhone(scanCode);
    // A key that went down on the phone goes up there, wherever the pointer is now.
    if (send || rawKeysDownOnPhone_.contains(scanCode)) {
        rawKeysDownOnPhone_.remove(scanCode);
        kmsCommunicator_->sendKeyboardUpWithScancode(qint64(scanCode));
    }
}

bool KMSController::rawKeyGoesToPhone(qint32 scanCode) const {
    if (!screenManager_ || screenManager_->state() != Started) {
        // Screen sharing's session sends the keys typed into its window itself.
        return false;
    }
    if (scanCode == ScanCode::kCapsLock) {
        return isSentKeyboardState_;
    }
    return screenManager_->isInVirtualScreenWithRelativePosition(nullptr) &&
           ScanCode::isModifierScanCode(scanCode);
}

void KMSController::releaseRawKeysOnPhone() {
    const QSet<qint32> keys = std::exchange(rawKeysDownOnPhone_, {});
    if (!kmsCommunicator_) {
        return;
    }
    for (qint32 scanCode : keys) {
        kmsCommunicator_->sendKeyboardUpWithScancode(qint64(scanCode));
    }
}

void KMSController::screenManagerKeyDownInVirtualScreenScanCode(KMSScreenManager*, const KMSVirtualScreen*,
                                                                qint32 scanCode) {
    if (mayForwardKey(scanCode)) {
        kmsCommunicator_->sendKeyboardDownWithScancode(qint64(scanCode));
    }
}

void KMSController::screenManagerKeyUpInVirtualScreenScanCode(KMSScreenManager*, const KMSVirtualScreen*,
                                                              qint32 scanCode) {
    if (mayForwardKey(scanCode)) {
        kmsCommunicator_->sendKeyboardUpWithScancode(qint64(scanCode));
    }
}

void KMSController::screenManagerDesktopShortCutInVirtualScreen(KMSScreenManager*, int keyCode,
                                                                quint32 modifier) {
    // The action may end the mode, and with it the engine that is still handling this key.
    QTimer::singleShot(0, this,
                       [this, keyCode, modifier] { services_->performDesktopShortCut(keyCode, modifier); });
}
