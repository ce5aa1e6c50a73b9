// The call state of the connected phone: whether it lets the desktop handle its calls (by the
// call-forward version it reports and the phone-screen window's presentation mode), the flags of
// a call in progress and the record of the current call. The call actions have no engine behind
// them: accepting, rejecting, dialling, replying and moving call audio reach no phone from here
// (the main controller sends the calls and replies that do reach it).
//
// Threads: main thread. Only the creation of the shared instance is guarded.
#pragma once

#include <QString>
#include <optional>

#include "phoneevents/CallInfo.h"

class MCCallStateMessage;
class MCCallForwardMessage;

class RemoteCallController {
public:
    // The process's instance, made on first use.
    static RemoteCallController& sharedInstance();

    // Tests make their own; the application uses the shared one.
    RemoteCallController() = default;
    virtual ~RemoteCallController() = default;
    RemoteCallController(const RemoteCallController&) = delete;
    RemoteCallController& operator=(const RemoteCallController&) = delete;

    // The phone's call-forward version, from each terminal-information answer: only "40" lets
    // the desktop handle calls; any other text, and none, does not.
    void setCallVersion(const std::optional<QString>& version);
    // Side-by-side presentation mode on or off. While it is on the desktop does not handle calls;
    // when it goes off, call support comes back only for a phone whose version allows it.
    void setSupportCallWithPresentationMode(bool on);
    // The main controller stopped: the flags of a call go, the phone's version and support stay.
    void didStop();

    CallInfo& callInfo() { return callInfo_; }
    const CallInfo& callInfo() const { return callInfo_; }
    qint32 callChannel() const { return callChannel_; }
    void setCallChannel(qint32 channel) { callChannel_ = channel; }
    bool isStartAE() const { return isStartAE_; }
    void setIsStartAE(bool v) { isStartAE_ = v; }
    bool isIncomingCall() const { return isIncomingCall_; }
    void setIsIncomingCall(bool v) { isIncomingCall_ = v; }
    bool isNotOutGoingCall() const { return isNotOutGoingCall_; }
    void setIsNotOutGoingCall(bool v) { isNotOutGoingCall_ = v; }
    const std::optional<QString>& callVersion() const { return callVersion_; }
    bool isSupportCall() const { return isSupportCall_; }
    void setIsSupportCall(bool v) { isSupportCall_ = v; }
    bool isPresentationMode() const { return presentationMode_; }
    bool isPTLSourceWorking() const { return isPTLSourceWorking_; }
    void setIsPTLSourceWorking(bool v) { isPTLSourceWorking_ = v; }

    // Call actions with nothing behind them on this desktop (virtual: tests watch them).
    virtual void processCallStateMessage(const MCCallStateMessage&) {}
    virtual void processCallForwardMessage(const MCCallForwardMessage&) {}
    virtual void playTorvaneDefaultRinging(bool /*start*/) {}
    virtual void sendAcceptCallMessage() {}
    virtual void senRejectCallMessage() {}
    virtual void sendDialCallMessageWithPhoneNumber(const QString& /*number*/) {}
    virtual void sendMessageWithPhoneNumberTextContent(const QString& /*number*/, const QString& /*text*/) {}
    virtual void sendCallForwardingStart() {}
    virtual void sendCallForwardingStop() {}
    virtual void sendAlarmAcctionMessage(int /*action*/) {}

private:
    CallInfo callInfo_;
    qint32 callChannel_ = 0;
    bool isStartAE_ = false;
    bool isIncomingCall_ = false;
    bool isNotOutGoingCall_ = false;
    std::optional<QString> callVersion_;
    bool isSupportCall_ = false;
    bool presentationMode_ = false;
    bool isPTLSourceWorking_ = false;
};
