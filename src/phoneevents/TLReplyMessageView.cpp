#include "phoneevents/TLReplyMessageView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>

#include "foundation/NotificationCenter.h"
#include "phoneevents/PhoneEventsText.h"
#include "phoneevents/TLNotificationManager.h"
#include "widgets/TLTextView.h"

namespace {

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// ---- reply field ----

TLTypingMessageTextfield::TLTypingMessageTextfield(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, &TLTypingMessageTextfield::edited);
    setTextFieldState(0);
}

void TLTypingMessageTextfield::setTextFieldState(int state) {
    state_ = state;
    // Holding text, the field is drawn bright; empty, dimmed.
    setStyleSheet(state_ == 1 ? QStringLiteral("background: #ffffff;")
                              : QStringLiteral("background: #ececec;"));
    update();
}

void TLTypingMessageTextfield::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    edited();
}

void TLTypingMessageTextfield::edited() {
    if (owner_) {
        owner_->textFieldBeginEdit();
    }
    const int state = text().isEmpty() ? 0 : 1;
    if (state != state_) {
        setTextFieldState(state);
    }
}

// ---- list ----

ReplyTableRowView::ReplyTableRowView(const QVariantMap& item, QWidget* parent)
    : QWidget(parent),
      title_(plainLabel(this)),
      description_(plainLabel(this)),
      callButton_(new QPushButton(PhoneEventsText::tlk(QStringLiteral("TLK_NOTIFICATION_VOICE_CALL")), this)),
      replyButton_(
          new QPushButton(PhoneEventsText::tlk(QStringLiteral("TLK_NOTIFICATION_TEXT_MESSAGE")), this)) {
    title_->setText(item.value(TLNotification::kTitle).toString());
    description_->setText(item.value(TLNotification::kDescription).toString());
    title_->setGeometry(0, 0, 190, 18);
    description_->setGeometry(0, 18, 190, 18);
    callButton_->setGeometry(194, 6, 56, 24);
    replyButton_->setGeometry(254, 6, 60, 24);
}

void TLFlexibleTableView::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    // The list does not keep the click to itself: the view holding it hears it too.
    if (QWidget* holder = parentWidget()) {
        QMouseEvent copy(event->type(), holder->mapFromGlobal(event->globalPosition()),
                         event->globalPosition(), event->button(), event->buttons(), event->modifiers());
        QCoreApplication::sendEvent(holder, &copy);
    }
}

// ---- reply view ----

TLReplyMessageView::TLReplyMessageView(PhoneEventsServices services, QWidget* parent)
    : TLExpandableNotificationDBView(parent),
      services_(services),
      content_(new TLTextView(this)),
      voiceCallButton_(
          new QPushButton(PhoneEventsText::tlk(QStringLiteral("TLK_NOTIFICATION_VOICE_CALL")), this)),
      replyButton_(new QPushButton(this)),
      backButton_(new QPushButton(QStringLiteral("<"), this)),
      closeButton_(new QPushButton(QStringLiteral("x"), this)),
      typing_(new TLTypingMessageTextfield(this)),
      summary_(plainLabel(this)),
      table_(new TLFlexibleTableView(this)) {
    setObjectName(QStringLiteral("replyMessageExpandView"));
    content_->setFrameShape(QFrame::NoFrame);
    content_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    voiceCallButton_->setObjectName(QStringLiteral("voiceCallButton"));
    voiceCallButton_->setStyleSheet(QStringLiteral("background: #3cb371; color: white;"));
    replyButton_->setObjectName(QStringLiteral("replyButton"));
    replyButton_->setStyleSheet(QStringLiteral("background: #ff8c00; color: white;"));
    backButton_->setObjectName(QStringLiteral("backButton"));
    closeButton_->setObjectName(QStringLiteral("buttonClose"));
    typing_->setObjectName(QStringLiteral("typingMessageTextField"));
    typing_->setOwnerDelegate(this);
    typing_->setPlaceholderText(PhoneEventsText::tlk(QStringLiteral("TLK_ENTER_MESSAGE")));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(voiceCallButton_, &QPushButton::clicked, this, [this] { sendCallMessage(); });
    connect(replyButton_, &QPushButton::clicked, this, [this] { sendReplyMessage(); });
    connect(backButton_, &QPushButton::clicked, this, &TLReplyMessageView::backExpandableView);
    connect(closeButton_, &QPushButton::clicked, this, &TLReplyMessageView::closeView);
    setReplyExpandableViewType(MissedCall);
}

void TLReplyMessageView::setNotify(std::shared_ptr<TLNotification> notification) {
    TLExpandableNotificationDBView::setNotify(notification);
    content_->setPlainText(notification ? notification->description : QString());
    reloadList();
}

int TLReplyMessageView::subCount() const {
    return notify() ? static_cast<int>(notify()->subNotifies().size()) : 0;
}

QVariantMap TLReplyMessageView::item(int index) const {
    return notify() ? notify()->subNotifies().value(index) : QVariantMap();
}

void TLReplyMessageView::reloadList() {
    table_->clear();
    const bool supportsCall = !services_.mainController || services_.mainController->isSupportCall();
    for (int row = 0; row < subCount(); ++row) {
        auto* listItem = new QListWidgetItem(table_);
        listItem->setSizeHint(QSize(0, TLFlexibleTableView::kRowHeight));
        auto* rowView = new ReplyTableRowView(item(row));
        rowView->callButton()->setEnabled(stateExpandView() != 1);
        rowView->callButton()->setVisible(isCall_ && supportsCall);
        connect(rowView->callButton(), &QPushButton::clicked, this, [this, row] { sendCallMessage(row); });
        connect(rowView->replyButton(), &QPushButton::clicked, this, [this, row] { sendReplyMessage(row); });
        table_->setItemWidget(listItem, rowView);
    }
}

void TLReplyMessageView::setReplyExpandableViewTypeAndIsCall(int type, bool isCall) {
    isCall_ = isCall;
    setReplyExpandableViewType(type);
}

void TLReplyMessageView::updateViewWithState() {
    setReplyExpandableViewType(type_);
}

void TLReplyMessageView::setReplyExpandableViewType(int type) {
    type_ = type;
    backButton_->hide();
    typing_->clear();
    typing_->hide();
    table_->hide();
    replyButton_->hide();
    if (services_.mainController && !services_.mainController->isSupportCall()) {
        isCall_ = false;
    }
    voiceCallButton_->setEnabled(stateExpandView() != 1);
    voiceCallButton_->setVisible(isCall_);
    content_->hide();
    closeButton_->hide();
    replyButton_->setEnabled(true);
    summary_->hide();
    viewType_ = 0;
    switch (type) {
        case MissedCall:
        case Message:
            replyButton_->setText(PhoneEventsText::tlk(QStringLiteral("TLK_NOTIFICATION_TEXT_MESSAGE")));
            replyButton_->show();
            content_->show();
            messageIndex_ = 0;
            if (type == Message) {
                content_->detectAndAddLinks();
            }
            break;
        case Typing: {
            voiceCallButton_->hide();
            backButton_->show();
            closeButton_->show();
            typing_->show();
            // Nothing to send yet: the send button waits for text (textFieldBeginEdit).
            replyButton_->setEnabled(false);
            replyButton_->setText(PhoneEventsText::tlk(QStringLiteral("TLK_SEND")));
            replyButton_->show();
            const bool missedCall = notify() && notify()->notiType == 0;
            content_->setVisible(!missedCall);
            if (missedCall && subCount() == 1) {
                notifyTitle()->setText(content_->toPlainText());
            }
            content_->detectAndAddLinks();
            viewType_ = 1;
            break;
        }
        case List:
            if (notify()) {
                notifyTitle()->setText(notify()->title);
                summary_->setText(notify()->summaryText.value_or(QString::number(subCount())));
            }
            reloadList();
            table_->show();
            voiceCallButton_->hide();
            summary_->show();
            break;
        default:
            break;
    }
    updateFrame();
    if (type == Typing) {
        typing_->setFocus(Qt::OtherFocusReason);
    }
}

void TLReplyMessageView::updateFrame() {
    if (subCount() < 2 || type_ == Typing) {
        contentHeight_ = std::max(16, static_cast<int>(std::ceil(content_->boundOfString().height())));
    }
    layoutParts();
}

void TLReplyMessageView::layoutParts() {
    const bool back = !backButton_->isHidden();
    // The title moves right to make room for the back button.
    notifyTitle()->setGeometry(back ? 75 : 54, notifyTitle()->y(), back ? 229 : 250, notifyTitle()->height());
    backButton_->setGeometry(50, 8, 22, 20);
    closeButton_->setGeometry(kWidth - 30, 30, 22, 20);
    int y = kHeadHeight;
    if (!summary_->isHidden()) {
        summary_->setGeometry(15, y, 314, 13);
        y += 22;
    }
    if (!content_->isHidden()) {
        content_->setGeometry(54, y, kWidth - 64, contentHeight_);
        y += contentHeight_ + 4;
    }
    if (!table_->isHidden()) {
        table_->setGeometry(15, y, 314, table_->intrinsicHeight());
        y += table_->intrinsicHeight() + 4;
    }
    if (!typing_->isHidden()) {
        typing_->setGeometry(54, y, kWidth - 64, 26);
        y += 30;
    }
    if (!replyButton_->isHidden() || !voiceCallButton_->isHidden()) {
        voiceCallButton_->setGeometry(kWidth - 150, y, 64, 24);
        replyButton_->setGeometry(kWidth - 80, y, 70, 24);
        y += 28;
    }
    growBy(y + 9 - height());
}

void TLReplyMessageView::sendReplyMessage(int row) {
    switch (type_) {
        case MissedCall:
        case Message:
            setReplyExpandableViewType(Typing);
            break;
        case Typing:
            if (services_.mainController) {
                services_.mainController->sendReplyMessage(typing_->text(), messageIndex_);
            }
            // Answered: the status item shows its normal icon again.
            NotificationCenter::defaultCenter().post(TLNotificationManager::kTrayIconNormalChange);
            closeView();
            break;
        case List: {
            messageIndex_ = std::max(0, row);
            const QVariantMap chosen = item(messageIndex_);
            notifyTitle()->setText(chosen.value(TLNotification::kTitle).toString());
            content_->setPlainText(chosen.value(TLNotification::kDescription).toString());
            setReplyExpandableViewType(Typing);
            break;
        }
        default:
            break;
    }
}

void TLReplyMessageView::sendCallMessage(int row) {
    messageIndex_ = (!table_->isHidden() && row >= 0) ? row : 0;
    // No text: a call-back.
    if (services_.mainController) {
        services_.mainController->sendReplyMessage(QString(), messageIndex_);
    }
    closeView();
}

void TLReplyMessageView::backExpandableView() {
    if (subCount() >= 2) {
        setReplyExpandableViewType(List);
    } else {
        closeView();
    }
}

void TLReplyMessageView::textFieldBeginEdit() {
    if (type_ == Typing) {
        replyButton_->setEnabled(!typing_->text().isEmpty());
    }
}

void TLReplyMessageView::closeView() {
    if (delegate()) {
        delegate()->closeExpandableView();
    }
}

void TLReplyMessageView::leaveEvent(QEvent* event) {
    if (viewType_ == 1) {
        QWidget::leaveEvent(event);
        return;
    }
    TLExpandableNotificationDBView::leaveEvent(event);
}
