#include "screenshare/PTLStateController.h"

#include "foundation/VynDeskLogger.h"
#include "screenshare/PTLServices.h"

PTLStateController::PTLStateController(PTLStateControllerDelegate* delegate,
                                       std::function<PTLWindowServices*()> window, PTLClock* clock)
    : delegate_(delegate), window_(std::move(window)), clock_(clock ? clock : &PTLClock::system()) {
    // Nothing in the system posts it; a phone-side component may.
    observers_.add(QStringLiteral("TLPTLStateChangedToSrcWorking"),
                   [this](const Notification&) { ptlDidChangeStateToSrcWorking(); });
}

PTLStateController::~PTLStateController() {
    observers_.clear();
    stopEnablingScreenShare();
}

void PTLStateController::ptlDidConnect() {
    // The phone-known state is set first and the status is not "Disabled", so nothing goes to
    // the phone: the first request waits for the phone's first message.
    setScreenShareStatus(PTLScreenShareStatusEnabling);
    ptlStateFromSrc_ = IDCPTLStateSinkWork;
    setPtlState(IDCPTLStateSinkWork);
    if (auto answer = std::exchange(earlyAnswer_, std::nullopt)) {
        ptlDidEnableScreenShareWithResultStatus(answer->first, answer->second);
    }
}

void PTLStateController::ptlDidEnableScreenShareWithResultStatus(const QString& result,
                                                                 const QString& status) {
    if (screenShareStatus_.isNull()) {
        VYN_LOG("Enable answer %s/%s kept until the device event channel is up", qPrintable(result),
                qPrintable(status));
        earlyAnswer_.emplace(result, status);
        return;
    }
    if (screenShareStatus_ != PTLScreenShareStatusEnabling) {
        VYN_LOG("Enable answer %s/%s ignored in status %s", qPrintable(result), qPrintable(status),
                qPrintable(screenShareStatus_));
        return;
    }
    if (result == QStringLiteral("ScreenShareEnabledWfdRequestComplete") &&
        status == QStringLiteral("ScreenShareEnabledStatusConnecting")) {
        setScreenShareStatus(PTLScreenShareStatusEnabled);
        if (delegate_) {
            delegate_->ptlStateControllerShouldNotifyStateChangeToSource(this, IDCPTLStateSinkWork);
        }
        return;
    }
    // Any other answer: request again at once, then every second.
    if (scheduledStart_) {
        clock_->cancel(scheduledStart_);
    }
    scheduledStart_ = clock_->schedule(0, false, [this] {
        scheduledStart_ = 0;
        startEnablingScreenShare();
    });
}

void PTLStateController::ptlDidChangeStateFromSource(const QString& state) {
    ptlStateFromSrc_ = state;
    setPtlState(state);
}

void PTLStateController::ptlDidChangeStateToSrcWorking() {
    ptlDidChangeStateFromSource(IDCPTLStateSrcWork);
}

void PTLStateController::ptlSinkWantToUse() {
    setPtlState(IDCPTLStateSinkWork);
}

void PTLStateController::setPtlState(const QString& state) {
    VYN_LOG("ptlState %s -> %s (phone knows %s, status %s)", qPrintable(ptlState_), qPrintable(state),
            qPrintable(ptlStateFromSrc_), qPrintable(screenShareStatus_));
    // A repeated source work is processed again.
    if (state == ptlState_ && ptlState_ != IDCPTLStateSrcWork) {
        return;
    }
    ptlState_ = state;
    if (state == IDCPTLStateSrcWork && screenShareStatus_ == PTLScreenShareStatusEnabling) {
        requestEnableScreenShare();
    } else if (state != IDCPTLStateSinkWork && state != IDCPTLStateMultiWork) {
        setScreenShareStatus(PTLScreenShareStatusDisabled);
    } else if (screenShareStatus_ == PTLScreenShareStatusDisabled) {
        setScreenShareStatus(PTLScreenShareStatusEnabling);
        requestEnableScreenShare();
    }
    VYN_LOG("ptlState is %s (phone knows %s, status %s)", qPrintable(ptlState_), qPrintable(ptlStateFromSrc_),
            qPrintable(screenShareStatus_));
    if (ptlStateFromSrc_ != state) {
        if (delegate_) {
            delegate_->ptlStateControllerShouldNotifyStateChangeToSource(this, state);
        }
        ptlStateFromSrc_ = state;
    }
    if (state == IDCPTLStateMultiWork) {
        if (delegate_) {
            delegate_->ptlStateControllerDidReceiveMultiWorkScreenShare(this);
        }
    } else if (state == IDCPTLStateSrcWork) {
        if (delegate_) {
            delegate_->ptlStateControllerDidReceiveSoruceWorkScreenShare(this);
            if (auto* w = window()) {
                w->hideMirrorView();
            }
        }
    }
}

void PTLStateController::setScreenShareStatus(const QString& status) {
    // "Disabled" is processed again each time.
    if (status == screenShareStatus_ && status != PTLScreenShareStatusDisabled) {
        return;
    }
    if (screenShareStatus_ == PTLScreenShareStatusEnabled && status == PTLScreenShareStatusEnabling) {
        stopEnablingScreenShare();
        if (delegate_) {
            delegate_->ptlStateControllerDidEnableScreenShare(this);
        }
        return;
    }
    screenShareStatus_ = status;
    VYN_LOG("Screen Share Status changes to %s", qPrintable(status));
    if (status == PTLScreenShareStatusDisabled) {
        stopEnablingScreenShare();
        if (delegate_) {
            delegate_->ptlStateControllerDidDisableScreenShare(this);
            if (auto* w = window()) {
                w->setToolBarButtonEnabled(false, QString());
                w->updateToolItemsWithSourceWorkingSate(true);
                w->hideButtonInSourceWorkingState();
                w->willCloseQuickInputIfExist();
            }
        }
    } else if (status == PTLScreenShareStatusEnabled) {
        stopEnablingScreenShare();
        if (delegate_) {
            delegate_->ptlStateControllerDidEnableScreenShare(this);
            if (auto* w = window()) {
                w->setToolBarButtonEnabled(true, QStringLiteral("TLK_SIDEMENU_OPTION"));
                w->updateToolItemsWithSourceWorkingSate(false);
                if (w->sideBySideEnable()) {
                    w->setSideBySideEnable(false);
                    w->didClickSideBySideButton();
                }
                w->showButton();
            }
        }
    } else if (status == PTLScreenShareStatusEnabling) {
        if (delegate_) {
            delegate_->ptlStateControllerDidStartEnablingScreenShare(this);
        }
    }
}

void PTLStateController::requestEnableScreenShare() {
    if (delegate_) {
        delegate_->ptlStateControllerShouldRequestEnableScreenShare(this);
    }
}

void PTLStateController::startEnablingScreenShare() {
    stopEnablingScreenShare();
    enableTimer_ = clock_->schedule(kEnableRepeatSeconds, true, [this] { requestEnableScreenShare(); });
    requestEnableScreenShare();
}

void PTLStateController::stopEnablingScreenShare() {
    if (scheduledStart_) {
        clock_->cancel(scheduledStart_);
        scheduledStart_ = 0;
    }
    if (enableTimer_) {
        clock_->cancel(enableTimer_);
        enableTimer_ = 0;
    }
}

void PTLStateController::exeStop() {
    ptlState_.clear();
    ptlStateFromSrc_.clear();
    screenShareStatus_.clear();
    earlyAnswer_.reset();
    stopEnablingScreenShare();
    MTOperator::exeStop();
}
