// The notification bubble: a small frameless window at the top right of the screen that holds the
// pointer, showing one notification with its actions: an alarm (snooze, dismiss), a message or
// missed call (quick reply, call back), the note that a message was sent, or a notice of the
// computer's own (a download that arrived, which opens its folder when clicked). It never takes the
// keyboard focus when it appears; only pressing reply makes it the active window, for typing.
// It closes itself after 60 s (alarm), 10 s (quick reply, stopped while typing; a notice) or 3 s
// (sent).
// Phone texts are shown as plain text.
//
// Threads: main thread.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "phoneevents/PhoneEventsServices.h"
#include "phoneevents/TLBubblePopupButtonCell.h"
#include "phoneevents/TLBubblePopupView.h"
#include "phoneevents/TLNotification.h"
#include "widgets/MTButton.h"

class QPropertyAnimation;

class BPNotificationsWindowController : public TLBubblePopupMainWindow, public TLBlockIconButtonDelegate {
    Q_OBJECT
public:
    enum ViewState { AlarmView = 0, QuickReplyView = 1, MessageSentView = 2 };
    static constexpr int kMargin = 12;
    static constexpr int kIncomingCallOffset = 140;
    static constexpr double kAlarmSeconds = 60.0;
    static constexpr double kQuickReplySeconds = 10.0;
    static constexpr double kSentSeconds = 3.0;

    explicit BPNotificationsWindowController(PhoneEventsServices services, QWidget* parent = nullptr);
    ~BPNotificationsWindowController() override;

    // The entry for a notice of the computer's own (a finished download, type 103): its title and
    // the folder it names, in the alarm view without the alarm's snooze, dismiss and time; a click
    // opens the folder, and it closes by itself after 10 s.
    void updateBubblePopupViewWitInfo(const std::shared_ptr<TLNotification>& notice);

    // The notification shown and the number that call-back and text reply go to.
    void setNotiInfo(std::shared_ptr<TLNotification> n);
    std::shared_ptr<TLNotification> notiInfo() const { return notiInfo_; }
    void setNotificationIdentifier(const QString& id) { notificationIdentifier_ = id; }

    void showBubblePopupViewWithViewID(int state);
    void showWindowWithdOrigin();
    // The incoming-call window opened or closed: the bubble moves 140 points down or up.
    void showWindowWithAnimation();
    void setHiddenViews();
    void terminateBubblePopup();
    void terminateShareURLPopup();
    void triggerCloseTimer(double seconds);
    void invalidateTimer();
    bool isShowingWindow() const { return isShowingWindow_; }
    bool isTypingQuickReplyMessage() const { return isTyping_; }
    int viewState() const { return viewState_; }
    bool isCloseTimerArmed() const { return closeTimer_ != 0; }

    // Actions.
    void voicallMissedCallButtonClick();
    void quickReplyButtonClick();
    void quickReplySendMessageButtonClick();
    void closeButtonClick();
    void snoozeButtonClick();
    void disabelButtonClick();
    void blockNotiPopupButtonClick();
    void tlTextViewMouseUpOnLink();
    void textFieldBeginEdit();

    // The app name the block button names (see getAppName in the model's rules).
    QString getAppName() const;
    void blockNotifiCationPopupButtonAction();

    // The parts, for the windows that show it and for tests.
    TLBubblePopupView* alarmView() const { return alarmView_; }
    TLBubblePopupView* quickReplyView() const { return quickReplyView_; }
    TLBubblePopupView* sentView() const { return sentView_; }
    QLineEdit* typingQuickReplyMessageText() const { return typing_; }
    MTButton* snoozeButton() const { return snoozeButton_; }
    MTButton* disableButton() const { return disableButton_; }
    MTButton* blockAlarmNotiButton() const { return blockAlarmButton_; }
    MTButton* blockQuickReplyGeneralNotiButton() const { return blockQuickReplyButton_; }
    MTButton* alarmCloseButton() const { return alarmCloseButton_; }
    MTButton* quickReplyCloseButton() const { return quickReplyCloseButton_; }
    MTButton* closeSentMessageSuccessButton() const { return sentCloseButton_; }
    MTButton* quickReplyButton() const { return quickReplyButton_; }
    MTButton* quickReplySendButton() const { return sendButton_; }
    MTButton* quickReplyVoiceCall() const { return voiceCallButton_; }
    QLabel* quickReplySenderNameText() const { return senderName_; }
    QLabel* messageContentTextView() const { return messageContent_; }
    QLabel* alarmTitle() const { return alarmTitle_; }
    QLabel* alarmDescription() const { return alarmDescription_; }

signals:
    void closed();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fill();
    PhoneEventsTimer& timer() const {
        return services_.timer ? *services_.timer : PhoneEventsTimer::system();
    }
    int type() const { return notiInfo_ ? notiInfo_->notiType : -1; }

    PhoneEventsServices services_;
    std::shared_ptr<TLNotification> notiInfo_;
    QString notificationIdentifier_;
    bool isShowingWindow_ = false;
    bool isTyping_ = false;
    int viewState_ = AlarmView;
    PhoneEventsTimer::Id closeTimer_ = 0;
    bool hidIndicator_ = false;
    QPointer<QPropertyAnimation> move_;

    TLBubblePopupView* alarmView_;
    TLBubblePopupView* quickReplyView_;
    TLBubblePopupView* sentView_;
    QLabel* alarmTitle_;
    QLabel* alarmDescription_;
    QLabel* alarmTimer_;
    MTButton* snoozeButton_;
    MTButton* disableButton_;
    MTButton* blockAlarmButton_;
    MTButton* alarmCloseButton_;
    QLabel* icon_;
    QLabel* senderName_;
    QLabel* replyTimer_;
    QLabel* messageContent_;
    QLineEdit* typing_;
    MTButton* quickReplyButton_;
    MTButton* sendButton_;
    MTButton* voiceCallButton_;
    MTButton* blockQuickReplyButton_;
    MTButton* quickReplyCloseButton_;
    QLabel* sentText_;
    MTButton* sentCloseButton_;
};
