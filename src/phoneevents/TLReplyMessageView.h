// The reply view: the expanded view of a missed call or message of the phone. It shows the item
// (or the list of items), a call-back button and a text-message button that turns into a reply
// field, and sends the reply or the call-back through the main controller:
//
//   type 0  one missed call: its text, call-back and text-message buttons
//   type 1  one message: as 0, with the links of the text marked
//   type 2  typing a reply: back and close buttons, the reply field, the send button
//   type 3  a list of items: title, summary line and the items, each with its own buttons
//
// Also the widgets it is made of: the reply field that tells its owner about every edit, the
// list row with its buttons, and the list that is as tall as its rows (10 at most). The reply
// text goes to the phone and nowhere else: it is never logged. Phone texts are plain text.
//
// Threads: main thread.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "phoneevents/PhoneEventsServices.h"
#include "phoneevents/TLExpandableNotificationDBView.h"

class TLTextView;

class OwnerDelegate {
public:
    virtual ~OwnerDelegate() = default;
    virtual void textFieldBeginEdit() {}
};

// The reply field: after every change of its text it says so to its owner, and its background
// shows whether it holds text (state 1) or is empty (state 0).
class TLTypingMessageTextfield : public QLineEdit {
    Q_OBJECT
public:
    explicit TLTypingMessageTextfield(QWidget* parent = nullptr);
    // Not owned.
    void setOwnerDelegate(OwnerDelegate* owner) { owner_ = owner; }
    void setTextFieldState(int state);
    int textFieldState() const { return state_; }

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void edited();

    OwnerDelegate* owner_ = nullptr;
    int state_ = 0;
};

// One item of the reply view's list.
class ReplyTableRowView : public QWidget {
    Q_OBJECT
public:
    explicit ReplyTableRowView(const QVariantMap& item, QWidget* parent = nullptr);
    QLabel* titleTextField() const { return title_; }
    QLabel* desTextField() const { return description_; }
    QPushButton* callButton() const { return callButton_; }
    QPushButton* replyButton() const { return replyButton_; }

private:
    QLabel* title_;
    QLabel* description_;
    QPushButton* callButton_;
    QPushButton* replyButton_;
};

// A list as tall as its rows, 10 rows at most (it scrolls beyond); a click in it also reaches
// the view that holds it.
class TLFlexibleTableView : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 36;
    static constexpr int kMaxRows = 10;
    using QListWidget::QListWidget;
    int intrinsicHeight() const { return std::min(count(), kMaxRows) * kRowHeight; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TLReplyMessageView : public TLExpandableNotificationDBView, public OwnerDelegate {
    Q_OBJECT
public:
    enum Type { MissedCall = 0, Message = 1, Typing = 2, List = 3 };

    explicit TLReplyMessageView(PhoneEventsServices services, QWidget* parent = nullptr);

    // The notification; the list's items are its sub-notifications.
    void setNotify(std::shared_ptr<TLNotification> notification) override;
    void setReplyExpandableViewType(int type);
    void setReplyExpandableViewTypeAndIsCall(int type, bool isCall);
    // Applies the current type again (the phone's call state changed).
    void updateViewWithState();
    // The content or the list decides the view's height; the attached window follows.
    void updateFrame();
    int replyType() const { return type_; }
    void setIsCall(bool isCall) { isCall_ = isCall; }
    bool isCall() const { return isCall_; }
    int messageIndex() const { return messageIndex_; }
    void setPhoneNumber(const QString& number) { phoneNumber_ = number; }
    const QString& phoneNumber() const { return phoneNumber_; }

    // Actions. `row` is the list row of the pressed button (-1: the view's own button).
    void sendReplyMessage(int row = -1);
    void sendCallMessage(int row = -1);
    void backExpandableView();
    void textFieldBeginEdit() override;

    TLTextView* contentMessage() const { return content_; }
    QPushButton* voiceCallButton() const { return voiceCallButton_; }
    QPushButton* replyButton() const { return replyButton_; }
    QPushButton* backButton() const { return backButton_; }
    QPushButton* buttonClose() const { return closeButton_; }
    TLTypingMessageTextfield* typingMessageTextField() const { return typing_; }
    QLabel* summaryText() const { return summary_; }
    TLFlexibleTableView* tableMessages() const { return table_; }

protected:
    // While a reply is typed the pointer may leave without closing the view.
    void leaveEvent(QEvent* event) override;

private:
    void reloadList();
    void layoutParts();
    int subCount() const;
    QVariantMap item(int index) const;
    void closeView();

    PhoneEventsServices services_;
    int type_ = MissedCall;
    bool isCall_ = false;
    int messageIndex_ = 0;
    QString phoneNumber_;
    int contentHeight_ = 16;

    TLTextView* content_;
    QPushButton* voiceCallButton_;
    QPushButton* replyButton_;
    QPushButton* backButton_;
    QPushButton* closeButton_;
    TLTypingMessageTextfield* typing_;
    QLabel* summary_;
    TLFlexibleTableView* table_;
};
