// The incoming-call window: a small clear window at the top right of the primary screen that
// presents a phone call in one of eight presentations (ringing with accept and reject, the
// canned reject-with-message replies, the call on the desktop with its timer, the offer to move
// the call to the desktop, the ended call, a call the phone cannot hand over, the sent reply).
// Its actions go to the call controller, whose call actions reach no phone on this desktop.
// Nothing in the application feeds it calls yet: updatePopupViewWithCallInfo is its one entry.
//
// Threads: main thread; its timers run on the main thread's event loop.
#pragma once

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <array>

#include "phoneevents/CallInfo.h"
#include "phoneevents/PhoneEventsServices.h"

class IncomingCallServices;
class MTButton;
class RemoteCallController;

class BPIncomingCallWindowController : public QWidget {
    Q_OBJECT
public:
    enum Presentation {
        IncomingCall = 1,
        RejectWithMessage = 2,
        Nothing = 3,
        VoiceCall = 4,
        SwitchCallToPC = 5,
        CallEnded = 6,
        NotSupportCF = 7,
        MessageSent = 8,
    };
    static constexpr double kCloseDelaySeconds = 3.0;
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 160;

    // `services` and `timer` may be null (nothing around the window; the Qt timer).
    BPIncomingCallWindowController(RemoteCallController& calls, IncomingCallServices* services,
                                   PhoneEventsTimer* timer = nullptr);
    ~BPIncomingCallWindowController() override;

    // The entry: a call record and the phone's state text ("Ringing", "Offhook", "Idle").
    void updatePopupViewWithCallInfo(const CallInfo& info, const QString& callState);
    void showBubblePopupView(int presentation);
    void showRejectWithMessageView();
    void closeRejectWithMessagePopupClick();
    void terminateBubblePopup();
    bool isShowingWindow() const { return isShowingWindow_; }

    void updateCallInfo();
    // The caller's picture for every caller image; the default image without data or with data
    // that is no image.
    void updateCallerPhoto(const QByteArray& data);
    // The call timer's text for a count of seconds: "hh:mm:ss", each part at least two digits.
    static QString getFormattedString(qint64 seconds);
    void reStartStopWatch();
    void triggerCloseTimer(double seconds);
    void invalidateTimer();

    // Button actions.
    void didClickAcceptCall();
    void didClickRejectCall();
    void didClickSwitchCallToPhone();
    void didClickSwitchCallToPC();
    void didClickEndVoiCall();
    void RejectMessageButtonClick(MTButton* button);
    void didClickClose() { terminateBubblePopup(); }

    bool isAcceptCallInPC() const { return isAcceptCallInPC_; }
    void setIsAcceptCallInPC(bool v) { isAcceptCallInPC_ = v; }
    bool isCallConnected() const { return isCallConnected_; }
    bool isRejectWithMessage() const { return isRejectWithMessage_; }
    bool isNotSupportCF() const { return isNotSupportCF_; }
    qint32 timerCount() const { return timerCount_; }
    const QString& callStateText() const { return callState_; }
    // The name of the image the caller pictures show; empty while they show picture data.
    const QString& callerImageName() const { return callerImageName_; }

    // ---- outlets ----
    QWidget* incomingcallView() const { return incomingcallView_; }
    QWidget* rejectWithMessageView() const { return rejectWithMessageView_; }
    QWidget* voiceCallView() const { return voiceCallView_; }
    QWidget* endCallView() const { return endCallView_; }
    QWidget* switchCallToPCView() const { return switchCallToPCView_; }
    QWidget* sentMessageSuccessView() const { return sentMessageSuccessView_; }
    QWidget* incomingCallNotSupportCFView() const { return incomingCallNotSupportCFView_; }
    MTButton* acceptButton() const { return acceptButton_; }
    MTButton* rejectButton() const { return rejectButton_; }
    MTButton* rBusyButton() const { return rBusyButton_; }
    MTButton* rCinemaButton() const { return rCinemaButton_; }
    MTButton* rMeetingButton() const { return rMeetingButton_; }
    MTButton* rCallBackButton() const { return rCallBackButton_; }
    QLabel* incomingCallerName() const { return incomingCallerName_; }
    QLabel* incomingCallerNumber() const { return incomingCallerNumber_; }
    QLabel* voicallTimer() const { return voicallTimer_; }
    QLabel* endCallCallerName() const { return endCallCallerName_; }
    QLabel* voiceCallCallerName() const { return voiceCallCallerName_; }
    QLabel* iRejectCallWithMessageText() const { return iRejectCallWithMessageText_; }
    QLabel* notSupportCFContent() const { return notSupportCFContent_; }
    QLabel* notSupportCFCallerNumber() const { return notSupportCFCallerNumber_; }
    QLabel* notSupportCFCallerName() const { return notSupportCFCallerName_; }
    QLabel* callerImage() const { return callerImages_[0]; }

    // A frame given from the bottom-left corner of a parent `parentHeight` high, in the
    // parent's top-left coordinates.
    static QRect fromBottomLeft(const QRect& frame, int parentHeight);

private:
    void buildViews();
    void stopWatch();
    void hideAllPresentations();
    void placeOnScreen();
    void setCallerImageName(const QString& name);

    RemoteCallController& calls_;
    IncomingCallServices* services_;
    PhoneEventsTimer& timer_;

    CallInfo callInfo_;
    QString callState_;
    bool isAcceptCallInPC_ = false;
    bool isCallConnected_ = false;
    bool isShowingWindow_ = false;
    bool isRejectWithMessage_ = false;
    bool isNotSupportCF_ = false;
    qint32 timerCount_ = 0;
    PhoneEventsTimer::Id appTimer_ = 0;
    PhoneEventsTimer::Id closeTimer_ = 0;
    QString callerImageName_;

    QWidget* sContentView_ = nullptr;
    QWidget* incomingcallView_ = nullptr;
    QWidget* rejectWithMessageView_ = nullptr;
    QWidget* voiceCallView_ = nullptr;
    QWidget* endCallView_ = nullptr;
    QWidget* switchCallToPCView_ = nullptr;
    QWidget* sentMessageSuccessView_ = nullptr;
    QWidget* incomingCallNotSupportCFView_ = nullptr;
    MTButton* acceptButton_ = nullptr;
    MTButton* rejectButton_ = nullptr;
    MTButton* switchToPhoneButton_ = nullptr;
    MTButton* endVoiceCallButton_ = nullptr;
    MTButton* switchCallToPCButton_ = nullptr;
    MTButton* closeButton_ = nullptr;
    MTButton* rBusyButton_ = nullptr;
    MTButton* rCinemaButton_ = nullptr;
    MTButton* rMeetingButton_ = nullptr;
    MTButton* rCallBackButton_ = nullptr;
    MTButton* closeSentMessageSuccsessViewButton_ = nullptr;
    MTButton* closeIncomingCallNotSupportCFView_ = nullptr;
    QLabel* incomingCallerName_ = nullptr;
    QLabel* incomingCallerNumber_ = nullptr;
    QLabel* voicallTimer_ = nullptr;
    QLabel* endCallCallerName_ = nullptr;
    QLabel* voiceCallCallerName_ = nullptr;
    QLabel* endedText_ = nullptr;
    QLabel* rTitleText_ = nullptr;
    QLabel* iRejectCallWithMessageText_ = nullptr;
    QLabel* callInPhoneText_ = nullptr;
    QLabel* iIncomingCallTitle_ = nullptr;
    QLabel* sentMessageSuccessText_ = nullptr;
    QLabel* notSupportCFContent_ = nullptr;
    QLabel* notSupportCFCallerNumber_ = nullptr;
    QLabel* notSupportCFCallerName_ = nullptr;
    // callerImage, callerImageEndCall, callerImageVoiceCall, notSupportCFImageCaller.
    std::array<QLabel*, 4> callerImages_{};
};
