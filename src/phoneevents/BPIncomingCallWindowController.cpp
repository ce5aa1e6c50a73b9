#include "phoneevents/BPIncomingCallWindowController.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <limits>

#include "phoneevents/PhoneEventsServices.h"
#include "phoneevents/PhoneEventsText.h"
#include "phoneevents/RemoteCallController.h"
#include "phoneevents/TLBubblePopupButtonCell.h"
#include "phoneevents/TLBubblePopupView.h"
#include "widgets/MTButton.h"
#include "widgets/MTButtonCell.h"
#include "widgets/SkinImage.h"

namespace {

const QString kRinging = QStringLiteral("Ringing");
const QString kOffhook = QStringLiteral("Offhook");
const QString kIdle = QStringLiteral("Idle");
const QString kDefaultCallerImage = QStringLiteral("bubble_popup_image_default");

// The phone's number read as a whole number the way the phone means it: an optional sign and
// the leading digits; anything else reads as 0 (a withheld number comes as "" or "0").
qint64 leadingInteger(const QString& text) {
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < t.size() && t[i].isDigit(); ++i) {
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10) {
            break;  // a number this long is a number: stop short of overflowing
        }
        value = value * 10 + t[i].digitValue();
    }
    return negative ? -value : value;
}

QLabel* label(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);  // callers' names are the phone's text, never markup
    return l;
}

MTButton* button(QWidget* parent, const char* name) {
    auto* b = new MTButton(parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

MTButton* closeButton(QWidget* parent, const char* name) {
    auto* b = button(parent, name);
    auto cell = std::make_unique<MTDashBoardButtonCell>();
    cell->setDashBoardType(3);
    b->setCell(std::move(cell));
    return b;
}

// A button of the bubble's colours (1 green, 0 red) with `text` as its title.
MTButton* incomingCallButton(QWidget* parent, const char* name, const QString& text, int type) {
    auto* b = button(parent, name);
    auto cell = std::make_unique<TLBubblePopupButtonCell>();
    cell->setBubblePopupButtonType(type);
    cell->setTitle(text);
    b->setCell(std::move(cell));
    b->setText(text);
    return b;
}

QWidget* presentation(QWidget* parent, const char* name, const QRect& frame) {
    auto* v = new TLBubblePopupView(parent);
    v->setObjectName(QLatin1String(name));
    v->setGeometry(frame);
    v->hide();
    return v;
}

}  // namespace

BPIncomingCallWindowController::BPIncomingCallWindowController(RemoteCallController& calls,
                                                               IncomingCallServices* services,
                                                               PhoneEventsTimer* timer)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      calls_(calls),
      services_(services),
      timer_(timer ? *timer : PhoneEventsTimer::system()) {
    setObjectName(QStringLiteral("BPIncomingCallWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    buildViews();
}

BPIncomingCallWindowController::~BPIncomingCallWindowController() {
    invalidateTimer();
    if (appTimer_) {
        timer_.cancel(appTimer_);
    }
}

QRect BPIncomingCallWindowController::fromBottomLeft(const QRect& frame, int parentHeight) {
    return QRect(frame.x(), parentHeight - frame.y() - frame.height(), frame.width(), frame.height());
}

void BPIncomingCallWindowController::buildViews() {
    using PhoneEventsText::tlk;
    sContentView_ = new QWidget(this);
    sContentView_->setObjectName(QStringLiteral("sContentView"));
    sContentView_->setGeometry(rect());

    const QRect full(0, 0, kWidth, kHeight);
    incomingcallView_ =
        presentation(sContentView_, "incomingcallView", fromBottomLeft({38, 0, 272, 137}, kHeight));
    rejectWithMessageView_ = presentation(sContentView_, "rejectWithMessageView", full);
    voiceCallView_ = presentation(sContentView_, "voiceCallView", full);
    endCallView_ = presentation(sContentView_, "endCallView", full);
    switchCallToPCView_ = presentation(sContentView_, "switchCallToPCView", full);
    sentMessageSuccessView_ = presentation(sContentView_, "sentMessageSuccessView", full);
    incomingCallNotSupportCFView_ = presentation(sContentView_, "incomingCallNotSupportCFView", full);

    // Ringing.
    callerImages_[0] = label(incomingcallView_, "callerImage");
    callerImages_[0]->setGeometry(8, 30, 48, 48);
    iIncomingCallTitle_ = label(incomingcallView_, "iIncomingCallTitle");
    iIncomingCallTitle_->setText(tlk(QStringLiteral("TLK_INCOMING_CALL_TITLE")) + QStringLiteral("..."));
    iIncomingCallTitle_->setGeometry(66, 6, 200, 18);
    incomingCallerName_ = label(incomingcallView_, "incomingCallerName");
    incomingCallerName_->resize(200, 20);
    incomingCallerNumber_ = label(incomingcallView_, "incomingCallerNumber");
    incomingCallerNumber_->setGeometry(66, 52, 200, 18);
    iRejectCallWithMessageText_ = label(incomingcallView_, "iRejectCallWithMessageText");
    iRejectCallWithMessageText_->setText(tlk(QStringLiteral("TLK_REJECT_CALL_WITH_MSG")));
    iRejectCallWithMessageText_->setGeometry(66, 116, 200, 18);
    acceptButton_ = incomingCallButton(incomingcallView_, "acceptButton",
                                       tlk(QStringLiteral("TLK_NOTIFICATION_CALL_ACCEPT")),
                                       TLBubblePopupButtonCell::Green);
    acceptButton_->setGeometry(66, 88, 96, 24);
    rejectButton_ =
        incomingCallButton(incomingcallView_, "rejectButton",
                           tlk(QStringLiteral("TLK_NOTIFICATION_CALL_REJECT")), TLBubblePopupButtonCell::Red);
    rejectButton_->setGeometry(168, 88, 96, 24);

    // Reject with a canned message. The button named for the busy reply carries the class
    // reply, and the call-back button the busy reply.
    rTitleText_ = label(rejectWithMessageView_, "rTitleText");
    rTitleText_->setText(tlk(QStringLiteral("TLK_REJECT_CALL_WITH_MSG")));
    rTitleText_->setGeometry(8, 4, 280, 18);
    const std::array<std::pair<MTButton**, std::pair<const char*, const char*>>, 4> replies{{
        {&rBusyButton_, {"rBusyButton", "TLK_REJECT_MSG_CLASS"}},
        {&rCinemaButton_, {"rCinemaButton", "TLK_REJECT_MSG_CINEMA"}},
        {&rMeetingButton_, {"rMeetingButton", "TLK_REJECT_MSG_MEETING"}},
        {&rCallBackButton_, {"rCallBackButton", "TLK_REJECT_MSG_BUSY"}},
    }};
    int y = 26;
    for (const auto& [slot, names] : replies) {
        MTButton* b = button(rejectWithMessageView_, names.first);
        b->setText(tlk(QLatin1String(names.second)));
        b->setGeometry(8, y, 300, 26);
        connect(b, &MTButton::clicked, this, [this, b] { RejectMessageButtonClick(b); });
        *slot = b;
        y += 30;
    }

    // The call on the desktop.
    callerImages_[2] = label(voiceCallView_, "callerImageVoiceCall");
    callerImages_[2]->setGeometry(8, 30, 48, 48);
    voiceCallCallerName_ = label(voiceCallView_, "voiceCallCallerName");
    voiceCallCallerName_->setGeometry(66, 30, 200, 20);
    voicallTimer_ = label(voiceCallView_, "voicallTimer");
    voicallTimer_->setGeometry(66, 54, 120, 18);
    voicallTimer_->setText(getFormattedString(0));
    endVoiceCallButton_ =
        incomingCallButton(voiceCallView_, "endVoiceCallButton", tlk(QStringLiteral("TLK_NOTIFICATION_END")),
                           TLBubblePopupButtonCell::Red);
    endVoiceCallButton_->setGeometry(66, 88, 96, 24);
    switchToPhoneButton_ =
        incomingCallButton(voiceCallView_, "switchToPhoneButton", tlk(QStringLiteral("TLK_SWITCH_TO_PHONE")),
                           TLBubblePopupButtonCell::Green);
    switchToPhoneButton_->setToolTip(tlk(QStringLiteral("TLK_SWITCH_TO_PHONE")));
    switchToPhoneButton_->setGeometry(168, 88, 96, 24);

    // The call on the phone, with the offer to move it here.
    callInPhoneText_ = label(switchCallToPCView_, "callInPhoneText");
    callInPhoneText_->setText(tlk(QStringLiteral("TLK_CURRENTLY_IN_USE")));
    callInPhoneText_->setGeometry(66, 30, 240, 20);
    switchCallToPCButton_ =
        incomingCallButton(switchCallToPCView_, "switchCallToPCButton",
                           tlk(QStringLiteral("TLK_TITLE_SWITCH_TO_PC")), TLBubblePopupButtonCell::Green);
    switchCallToPCButton_->setToolTip(tlk(QStringLiteral("TLK_TITLE_SWITCH_TO_PC")));
    switchCallToPCButton_->setGeometry(66, 88, 120, 24);

    // The ended call.
    callerImages_[1] = label(endCallView_, "callerImageEndCall");
    callerImages_[1]->setGeometry(8, 30, 48, 48);
    endCallCallerName_ = label(endCallView_, "endCallCallerName");
    endCallCallerName_->setGeometry(66, 30, 200, 20);
    endedText_ = label(endCallView_, "endedText");
    endedText_->setText(tlk(QStringLiteral("TLK_TITLE_ENDED")));
    endedText_->setGeometry(66, 54, 200, 18);

    // The sent reply.
    sentMessageSuccessText_ = label(sentMessageSuccessView_, "sentMessageSuccessText");
    sentMessageSuccessText_->setText(tlk(QStringLiteral("TLK_MSG_SENT_SUCCESSFULLY")));
    sentMessageSuccessText_->setGeometry(16, 60, 260, 20);
    closeSentMessageSuccsessViewButton_ =
        closeButton(sentMessageSuccessView_, "closeSentMessageSuccsessViewButton");
    closeSentMessageSuccsessViewButton_->setGeometry(kWidth - 28, 4, 24, 24);

    // A call the phone cannot hand over.
    callerImages_[3] = label(incomingCallNotSupportCFView_, "notSupportCFImageCaller");
    callerImages_[3]->setGeometry(8, 30, 48, 48);
    notSupportCFContent_ = label(incomingCallNotSupportCFView_, "notSupportCFContent");
    notSupportCFContent_->setGeometry(66, 6, 220, 18);
    notSupportCFCallerName_ = label(incomingCallNotSupportCFView_, "notSupportCFCallerName");
    notSupportCFCallerName_->setGeometry(66, 30, 200, 20);
    notSupportCFCallerNumber_ = label(incomingCallNotSupportCFView_, "notSupportCFCallerNumber");
    notSupportCFCallerNumber_->resize(200, 18);
    closeIncomingCallNotSupportCFView_ =
        closeButton(incomingCallNotSupportCFView_, "closeIncomingCallNotSupportCFView");
    closeIncomingCallNotSupportCFView_->setGeometry(kWidth - 28, 4, 24, 24);

    closeButton_ = closeButton(sContentView_, "closeButton");
    closeButton_->setGeometry(kWidth - 28, 4, 24, 24);

    for (MTButton* b :
         {acceptButton_, rejectButton_, switchToPhoneButton_, endVoiceCallButton_, switchCallToPCButton_}) {
        b->setCursor(Qt::PointingHandCursor);
    }
    connect(acceptButton_, &MTButton::clicked, this, &BPIncomingCallWindowController::didClickAcceptCall);
    connect(rejectButton_, &MTButton::clicked, this, &BPIncomingCallWindowController::didClickRejectCall);
    connect(switchToPhoneButton_, &MTButton::clicked, this,
            &BPIncomingCallWindowController::didClickSwitchCallToPhone);
    connect(switchCallToPCButton_, &MTButton::clicked, this,
            &BPIncomingCallWindowController::didClickSwitchCallToPC);
    connect(endVoiceCallButton_, &MTButton::clicked, this,
            &BPIncomingCallWindowController::didClickEndVoiCall);
    for (MTButton* b :
         {closeButton_, closeSentMessageSuccsessViewButton_, closeIncomingCallNotSupportCFView_}) {
        connect(b, &MTButton::clicked, this, &BPIncomingCallWindowController::didClickClose);
    }
    setCallerImageName(kDefaultCallerImage);
}

// ---- the entry ----

void BPIncomingCallWindowController::updatePopupViewWithCallInfo(const CallInfo& info,
                                                                 const QString& callState) {
    callInfo_ = info;
    callState_ = callState;
    if (callState == kRinging) {
        showBubblePopupView(info.supportCallForward ? IncomingCall : NotSupportCF);
        updateCallInfo();
    } else if (callState == kOffhook) {
        isCallConnected_ = true;
        if (!info.supportCallForward) {
            terminateBubblePopup();
            return;
        }
        if (appTimer_) {
            timer_.cancel(appTimer_);
        }
        appTimer_ = timer_.after(1.0, [this] { stopWatch(); });
        if (isAcceptCallInPC_) {
            showBubblePopupView(VoiceCall);
        } else if (calls_.isNotOutGoingCall()) {
            showBubblePopupView(SwitchCallToPC);
        } else if (calls_.isSupportCall()) {
            showBubblePopupView(calls_.isPTLSourceWorking() ? SwitchCallToPC : VoiceCall);
        } else {
            showBubblePopupView(SwitchCallToPC);
        }
        if (!calls_.isNotOutGoingCall()) {
            updateCallInfo();
        }
    } else if (callState == kIdle) {
        if (isCallConnected_) {
            showBubblePopupView(CallEnded);
            isCallConnected_ = false;
        } else if (!isRejectWithMessage_) {
            terminateBubblePopup();
        }
        isAcceptCallInPC_ = false;
    }
}

// ---- presentations ----

void BPIncomingCallWindowController::placeOnScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return;
    }
    const QRect visible = screens.first()->availableGeometry();
    move(visible.x() + visible.width() - width() - 6, visible.y() + 6);
}

void BPIncomingCallWindowController::hideAllPresentations() {
    for (QWidget* v : {incomingcallView_, rejectWithMessageView_, voiceCallView_, endCallView_,
                       switchCallToPCView_, incomingCallNotSupportCFView_, sentMessageSuccessView_}) {
        v->hide();
    }
}

void BPIncomingCallWindowController::showBubblePopupView(int number) {
    if (!isShowingWindow_) {
        placeOnScreen();
        show();
        isShowingWindow_ = true;
        if (services_ && services_->isBubbleShowing()) {
            services_->repositionBubble();
        }
        if (services_ && !services_->isToastHidden()) {
            services_->closeToastForCall();
        }
    }
    if (number == RejectWithMessage) {
        incomingcallView_->show();
        voiceCallView_->hide();
        endCallView_->hide();
        switchCallToPCView_->hide();
        incomingCallNotSupportCFView_->hide();
        sentMessageSuccessView_->hide();
        rejectWithMessageView_->show();
        rejectWithMessageView_->raise();
    } else {
        hideAllPresentations();
        switch (number) {
            case IncomingCall:
                incomingcallView_->show();
                acceptButton_->setEnabled(true);
                rejectButton_->setEnabled(true);
                break;
            case VoiceCall:
                voiceCallView_->show();
                if (!calls_.isStartAE()) {
                    calls_.sendCallForwardingStart();
                }
                break;
            case SwitchCallToPC:
                switchCallToPCView_->show();
                if (calls_.isStartAE()) {
                    calls_.sendCallForwardingStop();
                }
                break;
            case CallEnded:
                endCallView_->show();
                break;
            case NotSupportCF:
                notSupportCFContent_->setText(PhoneEventsText::tlk(
                    services_ && services_->isTabletMode() ? QStringLiteral("TLK_INCOMING_CALL_TABLET")
                                                           : QStringLiteral("TLK_INCOMING_CALL")));
                incomingCallNotSupportCFView_->show();
                break;
            case MessageSent:
                sentMessageSuccessView_->show();
                break;
            default:
                break;  // 3 and unknown numbers show nothing
        }
    }
    switch (number) {
        case CallEnded:
        case MessageSent:
            triggerCloseTimer(kCloseDelaySeconds);
            break;
        case IncomingCall:
        case RejectWithMessage:
        case VoiceCall:
        case SwitchCallToPC:
        case NotSupportCF:
            invalidateTimer();
            break;
        default:
            break;
    }
}

void BPIncomingCallWindowController::showRejectWithMessageView() {
    showBubblePopupView(RejectWithMessage);
    acceptButton_->setEnabled(false);
    rejectButton_->setEnabled(false);
}

void BPIncomingCallWindowController::closeRejectWithMessagePopupClick() {
    rejectWithMessageView_->hide();
    acceptButton_->setEnabled(true);
    rejectButton_->setEnabled(true);
}

// ---- caller fields ----

void BPIncomingCallWindowController::updateCallInfo() {
    const QString& name = callInfo_.incomingCallerName;
    const QString& number = callInfo_.incomingCallNumber;
    const auto moveTo = [](QWidget* w, int x, int y, int parentHeight) {
        w->move(fromBottomLeft(QRect(QPoint(x, y), w->size()), parentHeight).topLeft());
    };
    if (!name.isEmpty()) {
        incomingcallView_->setGeometry(fromBottomLeft({38, 0, 272, 137}, kHeight));
        incomingCallerNumber_->show();
        notSupportCFCallerName_->show();
        iRejectCallWithMessageText_->show();
        moveTo(incomingCallerName_, 66, 87, 137);
        moveTo(notSupportCFCallerNumber_, 66, 69, kHeight);
        incomingCallerName_->setText(name);
        notSupportCFCallerName_->setText(name);
        incomingCallerNumber_->setText(number);
        notSupportCFCallerNumber_->setText(number);
        voiceCallCallerName_->setText(name);
        endCallCallerName_->setText(name);
    } else if (leadingInteger(number) >= 1) {
        incomingcallView_->setGeometry(fromBottomLeft({38, 0, 272, 137}, kHeight));
        incomingCallerNumber_->hide();
        notSupportCFCallerName_->hide();
        iRejectCallWithMessageText_->show();
        moveTo(notSupportCFCallerNumber_, 66, 79, kHeight);
        moveTo(incomingCallerName_, 66, 75, 137);
        for (QLabel* l :
             {incomingCallerName_, notSupportCFCallerNumber_, voiceCallCallerName_, endCallCallerName_}) {
            l->setText(number);
        }
    } else {
        // A withheld number.
        incomingcallView_->setGeometry(fromBottomLeft({38, 24, 272, 113}, kHeight));
        moveTo(incomingCallerName_, 66, 55, 113);
        iRejectCallWithMessageText_->hide();
        const QString withheld = PhoneEventsText::tlk(QStringLiteral("TLK_INCOMINGCALL_CLIR"));
        for (QLabel* l :
             {incomingCallerName_, voiceCallCallerName_, endCallCallerName_, notSupportCFCallerNumber_}) {
            l->setText(withheld);
        }
    }
}

void BPIncomingCallWindowController::setCallerImageName(const QString& name) {
    callerImageName_ = name;
    const QPixmap pixmap = QPixmap::fromImage(SkinImage::named(name));
    for (QLabel* l : callerImages_) {
        l->setPixmap(pixmap.scaled(l->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

void BPIncomingCallWindowController::updateCallerPhoto(const QByteArray& data) {
    QImage image;
    if (data.isEmpty() || !image.loadFromData(data)) {
        setCallerImageName(kDefaultCallerImage);
        return;
    }
    callerImageName_.clear();
    const QPixmap pixmap = QPixmap::fromImage(image);
    for (QLabel* l : callerImages_) {
        l->setPixmap(pixmap.scaled(l->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

// ---- timers ----

QString BPIncomingCallWindowController::getFormattedString(qint64 seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void BPIncomingCallWindowController::stopWatch() {
    ++timerCount_;
    voicallTimer_->setText(getFormattedString(timerCount_));
    appTimer_ = timer_.after(1.0, [this] { stopWatch(); });
}

void BPIncomingCallWindowController::reStartStopWatch() {
    if (appTimer_) {
        timer_.cancel(appTimer_);
        appTimer_ = 0;
    }
    timerCount_ = 0;
    voicallTimer_->setText(getFormattedString(0));
}

void BPIncomingCallWindowController::triggerCloseTimer(double seconds) {
    invalidateTimer();
    closeTimer_ = timer_.after(seconds, [this] {
        closeTimer_ = 0;
        terminateBubblePopup();
    });
}

void BPIncomingCallWindowController::invalidateTimer() {
    if (closeTimer_) {
        timer_.cancel(closeTimer_);
        closeTimer_ = 0;
    }
}

// ---- closing ----

void BPIncomingCallWindowController::terminateBubblePopup() {
    if (services_ && services_->isBubbleShowing()) {
        services_->enableBubbleCallBackButton();
    }
    if (callState_ == kRinging) {
        calls_.playTorvaneDefaultRinging(false);
        callState_.clear();
    }
    if (!isVisible()) {
        return;
    }
    reStartStopWatch();
    hide();
    invalidateTimer();
    isShowingWindow_ = false;
    isRejectWithMessage_ = false;
    isAcceptCallInPC_ = false;
    if (services_ && services_->isBubbleShowing()) {
        services_->repositionBubble();
    }
    if (services_ && services_->canShowToastAfter() && services_->mainState() == 2) {
        if (services_->pointerHasVisitedPhone()) {
            services_->showToast(services_->isPointerOnPhone() ? IncomingCallServices::Toast::EnterPhone
                                                               : IncomingCallServices::Toast::LeavePhone);
        } else {
            services_->showToast(IncomingCallServices::Toast::Window);
        }
    }
    hideAllPresentations();
    setCallerImageName(kDefaultCallerImage);
}

// ---- actions ----

void BPIncomingCallWindowController::didClickAcceptCall() {
    calls_.sendAcceptCallMessage();
    isAcceptCallInPC_ = true;
    acceptButton_->setCellState(0);
}

void BPIncomingCallWindowController::didClickRejectCall() {
    calls_.senRejectCallMessage();
    rejectButton_->setCellState(0);
}

void BPIncomingCallWindowController::didClickSwitchCallToPhone() {
    showBubblePopupView(SwitchCallToPC);
    switchToPhoneButton_->setCellState(0);
}

void BPIncomingCallWindowController::didClickSwitchCallToPC() {
    showBubblePopupView(VoiceCall);
    switchCallToPCButton_->setCellState(0);
}

void BPIncomingCallWindowController::didClickEndVoiCall() {
    calls_.senRejectCallMessage();
    calls_.sendCallForwardingStop();
    endVoiceCallButton_->setCellState(0);
}

void BPIncomingCallWindowController::RejectMessageButtonClick(MTButton* b) {
    isRejectWithMessage_ = true;
    calls_.sendMessageWithPhoneNumberTextContent(callInfo_.incomingCallNumber, b ? b->text() : QString());
    showBubblePopupView(MessageSent);
    if (b) {
        b->setCellState(0);
    }
}
