// The screen-sharing state machine of one session: who uses the phone screen (the phone state,
// exchanged with the phone over the device event channel) and the desktop side's screen-share
// status ("Disabled", "Enabling", "Enabled"). It asks for the enable request, repeats it once a
// second while the phone is not ready, and tells the session when sharing starts enabling,
// becomes enabled or becomes disabled. It has no start work of its own.
//
// Threads: main thread only (the repetition runs on the session's clock).
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "foundation/MTOperator.h"
#include "foundation/NotificationCenter.h"
#include "screenshare/PTLClock.h"

class PTLStateController;
class PTLWindowServices;

inline const QString PTLScreenShareStatusDisabled = QStringLiteral("Disabled");
inline const QString PTLScreenShareStatusEnabling = QStringLiteral("Enabling");
inline const QString PTLScreenShareStatusEnabled = QStringLiteral("Enabled");

class PTLStateControllerDelegate {
public:
    virtual ~PTLStateControllerDelegate() = default;
    virtual void ptlStateControllerDidStartEnablingScreenShare(PTLStateController*) {}
    virtual void ptlStateControllerDidEnableScreenShare(PTLStateController*) {}
    virtual void ptlStateControllerDidDisableScreenShare(PTLStateController*) {}
    virtual void ptlStateControllerShouldRequestEnableScreenShare(PTLStateController*) {}
    virtual void ptlStateControllerShouldNotifyStateChangeToSource(PTLStateController*,
                                                                   const QString& /*state*/) {}
    virtual void ptlStateControllerDidReceiveMultiWorkScreenShare(PTLStateController*) {}
    virtual void ptlStateControllerDidReceiveSoruceWorkScreenShare(PTLStateController*) {}
};

class PTLStateController : public MTOperator {
    Q_OBJECT
public:
    static constexpr double kEnableRepeatSeconds = 1.0;

    // `window` gives the current phone-screen window (may answer null); `clock` runs the
    // repetition (the system clock when null).
    PTLStateController(PTLStateControllerDelegate* delegate, std::function<PTLWindowServices*()> window = {},
                       PTLClock* clock = nullptr);
    ~PTLStateController() override;

    QString className() const override { return QStringLiteral("PTLStateController"); }

    // The device event channel is up.
    void ptlDidConnect();
    // The phone's answer to an enable request (result and status names).
    void ptlDidEnableScreenShareWithResultStatus(const QString& result, const QString& status);
    // The phone reports its state; it is not sent back.
    void ptlDidChangeStateFromSource(const QString& state);
    void ptlDidChangeStateToSrcWorking();
    // The desktop wants the phone screen back.
    void ptlSinkWantToUse();

    void setPtlState(const QString& state);
    void setScreenShareStatus(const QString& status);
    void requestEnableScreenShare();
    void startEnablingScreenShare();
    void stopEnablingScreenShare();

    const QString& ptlState() const { return ptlState_; }
    const QString& ptlStateFromSrc() const { return ptlStateFromSrc_; }
    void setPtlStateFromSrc(const QString& state) { ptlStateFromSrc_ = state; }
    const QString& screenShareStatus() const { return screenShareStatus_; }
    PTLStateControllerDelegate* delegate() const { return delegate_; }
    bool isRepeating() const { return enableTimer_ != 0; }

protected:
    void exeStop() override;

private:
    PTLWindowServices* window() const { return window_ ? window_() : nullptr; }

    PTLStateControllerDelegate* delegate_;
    std::function<PTLWindowServices*()> window_;
    PTLClock* clock_;
    QString ptlState_;           // null before the first connect
    QString ptlStateFromSrc_;    // the state the phone last knows
    QString screenShareStatus_;  // null before the first connect
    PTLClock::TimerId enableTimer_ = 0;
    PTLClock::TimerId scheduledStart_ = 0;
    // The phone's enable answer that came before the device event channel counted as up (the
    // phone may answer as soon as its side of the channel is connected): taken once it is.
    std::optional<std::pair<QString, QString>> earlyAnswer_;
    NotificationObserverSet observers_;
};
