#include "phoneevents/BPNotificationsWindowController.h"

#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/VynDeskLogger.h"
#include "phoneevents/PhoneEventsText.h"

namespace {

QLabel* plainLabel(QWidget* parent, const char* name, bool wrap = false) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Texts from the phone are never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

MTButton* bubblePlainButton(QWidget* parent, const char* name, std::unique_ptr<MTButtonCell> cell) {
    auto* b = new MTButton(parent);
    b->setObjectName(QLatin1String(name));
    // Clicking the bubble must not pull the focus away from what the user is working in.
    b->setFocusPolicy(Qt::NoFocus);
    b->setCell(std::move(cell));
    return b;
}

// A coloured text button of the bubble.
MTButton* button(QWidget* parent, const char* name, const QString& text, int type) {
    auto cell = std::make_unique<TLBubblePopupButtonCell>();
    cell->setBubblePopupButtonType(type);
    cell->setTitle(text);
    MTButton* b = bubblePlainButton(parent, name, std::move(cell));
    b->setMinimumSize(72, 28);
    return b;
}

MTButton* bubbleCloseButton(QWidget* parent, const char* name) {
    auto cell = std::make_unique<MTDashBoardButtonCell>();
    cell->setDashBoardType(3);
    MTButton* b = bubblePlainButton(parent, name, std::move(cell));
    b->setFixedSize(16, 16);
    return b;
}

MTButton* bubbleBlockButton(QWidget* parent, const char* name, TLBlockIconButtonDelegate* delegate) {
    auto cell = std::make_unique<TLBlockIconButtonCell>();
    cell->setBlockIconButtonDelegate(delegate);
    MTButton* b = bubblePlainButton(parent, name, std::move(cell));
    b->setFixedSize(16, 16);
    return b;
}

// Puts a button's look back to normal after its action.
void resetBubbleButton(MTButton* b) {
    if (b->isEnabled()) {
        b->setCellState(MTButtonStateNormal);
    }
}

}  // namespace

BPNotificationsWindowController::BPNotificationsWindowController(PhoneEventsServices services,
                                                                 QWidget* parent)
    : TLBubblePopupMainWindow(parent),
      services_(services),
      alarmView_(new TLBubblePopupView(this)),
      quickReplyView_(new TLBubblePopupView(this)),
      sentView_(new TLBubblePopupView(this)) {
    setObjectName(QStringLiteral("notificationBubble"));
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(292, 150);
    alarmView_->setObjectName(QStringLiteral("alarmView"));
    quickReplyView_->setObjectName(QStringLiteral("quickReplyView"));
    sentView_->setObjectName(QStringLiteral("sentView"));

    // Alarm view.
    alarmTitle_ = plainLabel(alarmView_, "alarmTitle");
    alarmDescription_ = plainLabel(alarmView_, "alarmDescriptionText", true);
    alarmTimer_ = plainLabel(alarmView_, "alarmTimerText");
    snoozeButton_ =
        button(alarmView_, "snoozeButton", PhoneEventsText::tlk(QStringLiteral("TLK_NOTIFICATION_SNOOZE")),
               TLBubblePopupButtonCell::Orange);
    disableButton_ =
        button(alarmView_, "disableButton", PhoneEventsText::tlk(QStringLiteral("TLK_NOTIFICATION_DISABLE")),
               TLBubblePopupButtonCell::Red);
    blockAlarmButton_ = bubbleBlockButton(alarmView_, "blockAlarmNotiButton", this);
    alarmCloseButton_ = bubbleCloseButton(alarmView_, "alarmCloseButton");
    {
        auto* g = new QGridLayout(alarmView_);
        g->addWidget(alarmTitle_, 0, 0, 1, 2);
        g->addWidget(blockAlarmButton_, 0, 2);
        g->addWidget(alarmCloseButton_, 0, 3);
        g->addWidget(alarmDescription_, 1, 0, 1, 4);
        g->addWidget(alarmTimer_, 2, 0, 1, 2);
        g->addWidget(snoozeButton_, 3, 0, 1, 2);
        g->addWidget(disableButton_, 3, 2, 1, 2);
    }
    // Quick-reply view.
    icon_ = plainLabel(quickReplyView_, "quickReplyIconAppImage");
    icon_->setFixedSize(32, 32);
    icon_->setScaledContents(true);
    senderName_ = plainLabel(quickReplyView_, "quickReplySenderNameText");
    replyTimer_ = plainLabel(quickReplyView_, "quickReplyTimer");
    messageContent_ = plainLabel(quickReplyView_, "messageContentTextView", true);
    typing_ = new QLineEdit(quickReplyView_);
    typing_->setObjectName(QStringLiteral("typingQuickReplyMessageText"));
    typing_->setPlaceholderText(PhoneEventsText::tlk(QStringLiteral("TLK_ENTER_MESSAGE")));
    quickReplyButton_ = button(quickReplyView_, "quickReplyButton",
                               PhoneEventsText::tlk(QStringLiteral("TLK_NOTIFICATION_REPLY")),
                               TLBubblePopupButtonCell::Orange);
    sendButton_ = button(quickReplyView_, "quickReplySendButton",
                         PhoneEventsText::tlk(QStringLiteral("TLK_SEND")), TLBubblePopupButtonCell::Orange);
    voiceCallButton_ = button(quickReplyView_, "quickReplyVoiceCall",
                              PhoneEventsText::tlk(QStringLiteral("TLK_NOTIFICATION_VOICE_CALL")),
                              TLBubblePopupButtonCell::Green);
    blockQuickReplyButton_ = bubbleBlockButton(quickReplyView_, "blockQuickReplyGeneralNotiButton", this);
    quickReplyCloseButton_ = bubbleCloseButton(quickReplyView_, "quickReplyCloseButton");
    {
        auto* g = new QGridLayout(quickReplyView_);
        g->addWidget(icon_, 0, 0, 2, 1);
        g->addWidget(senderName_, 0, 1, 1, 2);
        g->addWidget(blockQuickReplyButton_, 0, 3);
        g->addWidget(quickReplyCloseButton_, 0, 4);
        g->addWidget(replyTimer_, 1, 1, 1, 4);
        g->addWidget(messageContent_, 2, 0, 1, 5);
        g->addWidget(typing_, 3, 0, 1, 3);
        g->addWidget(voiceCallButton_, 3, 1, 1, 2);
        g->addWidget(quickReplyButton_, 3, 3, 1, 2);
        g->addWidget(sendButton_, 3, 3, 1, 2);
    }
    // Message-sent view.
    sentText_ = plainLabel(sentView_, "sentMessageSuccesstText");
    sentText_->setText(PhoneEventsText::tlk(QStringLiteral("TLK_MSG_SENT_SUCCESSFULLY")));
    sentCloseButton_ = bubbleCloseButton(sentView_, "closeSentMessageSuccessButton");
    {
        auto* h = new QHBoxLayout(sentView_);
        h->addWidget(sentText_);
        h->addWidget(sentCloseButton_);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(alarmView_);
    layout->addWidget(quickReplyView_);
    layout->addWidget(sentView_);

    connect(snoozeButton_, &MTButton::clicked, this, [this] { snoozeButtonClick(); });
    connect(disableButton_, &MTButton::clicked, this, [this] { disabelButtonClick(); });
    connect(blockAlarmButton_, &MTButton::clicked, this, [this] { blockNotiPopupButtonClick(); });
    connect(blockQuickReplyButton_, &MTButton::clicked, this, [this] { blockNotiPopupButtonClick(); });
    for (MTButton* close : {alarmCloseButton_, quickReplyCloseButton_, sentCloseButton_}) {
        connect(close, &MTButton::clicked, this, [this, close] {
            closeButtonClick();
            resetBubbleButton(close);
        });
    }
    connect(voiceCallButton_, &MTButton::clicked, this, [this] { voicallMissedCallButtonClick(); });
    connect(quickReplyButton_, &MTButton::clicked, this, [this] { quickReplyButtonClick(); });
    connect(sendButton_, &MTButton::clicked, this, [this] { quickReplySendMessageButtonClick(); });
    connect(typing_, &QLineEdit::textChanged, this, [this] { textFieldBeginEdit(); });
    connect(typing_, &QLineEdit::returnPressed, this, [this] {
        if (sendButton_->isEnabled()) {
            quickReplySendMessageButtonClick();
        }
    });
    setHiddenViews();
}

BPNotificationsWindowController::~BPNotificationsWindowController() {
    invalidateTimer();
}

void BPNotificationsWindowController::setNotiInfo(std::shared_ptr<TLNotification> n) {
    notiInfo_ = std::move(n);
    fill();
}

void BPNotificationsWindowController::fill() {
    if (!notiInfo_) {
        return;
    }
    alarmTitle_->setText(notiInfo_->title);
    alarmDescription_->setText(notiInfo_->description);
    alarmTimer_->setText(notiInfo_->timer);
    senderName_->setText(notiInfo_->title);
    replyTimer_->setText(notiInfo_->timer);
    messageContent_->setText(notiInfo_->description);
    icon_->clear();
    notiInfo_->setIconView(icon_);
}

void BPNotificationsWindowController::setHiddenViews() {
    alarmView_->hide();
    quickReplyView_->hide();
    sentView_->hide();
}

void BPNotificationsWindowController::showBubblePopupViewWithViewID(int state) {
    viewState_ = state;
    if (!isShowingWindow_) {
        showWindowWithdOrigin();
    }
    setHiddenViews();
    if (state == MessageSentView) {
        triggerCloseTimer(kSentSeconds);
        sentView_->show();
        return;
    }
    triggerCloseTimer(state == AlarmView ? kAlarmSeconds : kQuickReplySeconds);
    if (state == QuickReplyView) {
        typing_->hide();
        sendButton_->hide();
        quickReplyButton_->show();
        voiceCallButton_->show();
        blockQuickReplyButton_->show();
        blockQuickReplyButton_->setToolTip(
            PhoneEventsText::tlkFormat(QStringLiteral("TLK_BLOCKED_NOTI_FROM"), {getAppName()}));
        quickReplyView_->show();
    } else if (state == AlarmView) {
        snoozeButton_->show();
        disableButton_->show();
        alarmTimer_->show();
        blockAlarmButton_->setToolTip(
            PhoneEventsText::tlkFormat(QStringLiteral("TLK_BLOCKED_NOTI_FROM"),
                                       {PhoneEventsText::tlk(QStringLiteral("TLK_NOTIFICATION_ALARM"))}));
        alarmView_->show();
    }
}

void BPNotificationsWindowController::updateBubblePopupViewWitInfo(
    const std::shared_ptr<TLNotification>& notice) {
    if (!notice) {
        return;
    }
    setNotiInfo(notice);
    showBubblePopupViewWithViewID(AlarmView);
    // Nothing on the phone to snooze or dismiss: the notice only tells, and goes by itself.
    snoozeButton_->hide();
    disableButton_->hide();
    alarmTimer_->hide();
    blockAlarmButton_->setToolTip(
        PhoneEventsText::tlkFormat(QStringLiteral("TLK_BLOCKED_NOTI_FROM"), {getAppName()}));
    triggerCloseTimer(kQuickReplySeconds);
}

void BPNotificationsWindowController::showWindowWithdOrigin() {
    // The screen the user is looking at: the one holding the pointer.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const bool call = services_.windows && services_.windows->isIncomingCallShowing();
    const int x = visible.right() + 1 - width() - kMargin;
    const int y = visible.top() + (call ? kIncomingCallOffset : kMargin);
    move(x, y);
    show();
    // Just behind the phone-screen window, above everything else.
    if (QWidget* phone = services_.windows ? services_.windows->phoneScreenWindow() : nullptr;
        phone && phone->isVisible()) {
        stackUnder(phone);
    } else {
        raise();
    }
    isShowingWindow_ = true;
    if (services_.windows && services_.windows->isIndicatorVisible()) {
        services_.windows->hideIndicatorForBubble();
        hidIndicator_ = true;
    }
}

void BPNotificationsWindowController::showWindowWithAnimation() {
    const bool call = services_.windows && services_.windows->isIncomingCallShowing();
    auto* animation = new QPropertyAnimation(this, "pos", this);
    animation->setDuration(300);
    animation->setStartValue(pos());
    animation->setEndValue(pos() + QPoint(0, call ? kIncomingCallOffset : -kIncomingCallOffset));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    move_ = animation;
}

void BPNotificationsWindowController::terminateBubblePopup() {
    hide();
    isShowingWindow_ = false;
    isTyping_ = false;
    typing_->clear();
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    if (hidIndicator_) {
        hidIndicator_ = false;
        if (services_.mainController && services_.mainController->mainState() == 2 && services_.windows) {
            services_.windows->restoreIndicatorAfterBubble();
        }
    }
    setHiddenViews();
    notiInfo_.reset();
    invalidateTimer();
    emit closed();
}

void BPNotificationsWindowController::terminateShareURLPopup() {
    if (notiInfo_ && NotificationRecord::isAddressPackage(notiInfo_->packageName)) {
        terminateBubblePopup();
    }
}

void BPNotificationsWindowController::triggerCloseTimer(double seconds) {
    invalidateTimer();
    closeTimer_ = timer().after(seconds, [this] {
        closeTimer_ = 0;
        terminateBubblePopup();
    });
}

void BPNotificationsWindowController::invalidateTimer() {
    if (closeTimer_ != 0) {
        timer().cancel(closeTimer_);
        closeTimer_ = 0;
    }
}

void BPNotificationsWindowController::voicallMissedCallButtonClick() {
    if (services_.mainController) {
        services_.mainController->sendDialCallMessageWithPhoneNumber(notificationIdentifier_);
    }
    if (services_.windows && !services_.windows->isNotSupportCF()) {
        services_.windows->setIsAcceptCallInPC(true);
    }
    resetBubbleButton(voiceCallButton_);
    terminateBubblePopup();
}

void BPNotificationsWindowController::quickReplyButtonClick() {
    sendButton_->show();
    typing_->show();
    quickReplyButton_->hide();
    voiceCallButton_->hide();
    blockQuickReplyButton_->hide();
    // Typing needs the keyboard: only now does the bubble become the active window.
    makeKeyWindow();
    typing_->setFocus();
    textFieldBeginEdit();
    resetBubbleButton(quickReplyButton_);
    isTyping_ = true;
    invalidateTimer();
}

void BPNotificationsWindowController::textFieldBeginEdit() {
    sendButton_->setEnabled(!typing_->text().isEmpty());
}

void BPNotificationsWindowController::quickReplySendMessageButtonClick() {
    if (auto* cell = sendButton_->cellAs<TLBubblePopupButtonCell>();
        cell && cell->bubblePopupButtonType() == TLBubblePopupButtonCell::Grey) {
        return;
    }
    const QString text = typing_->text();
    const int t = type();
    if (t != 0 && t != 1) {
        if (services_.windows && notiInfo_) {
            services_.windows->runSelectedAppWithPackage(
                {{QStringLiteral("NOTITYPE"), QStringLiteral("19")},
                 {QStringLiteral("PACKAGENAME"), notiInfo_->packageName},
                 {QStringLiteral("THREADKEY"), notiInfo_->idNotify},
                 {QStringLiteral("REPLYTEXT"), text}});
        }
        terminateBubblePopup();
        resetBubbleButton(sendButton_);
        return;
    }
    if (services_.mainController) {
        services_.mainController->sendMessageWithPhoneNumber(notificationIdentifier_, text);
    }
    showBubblePopupViewWithViewID(MessageSentView);
    typing_->clear();
    if (t == 1 && notiInfo_ && services_.mainController) {
        // A message notification whose first record stood for several has no child: the
        // conversation is asked for without a message id.
        const auto& children = notiInfo_->subNotifies();
        const QString messageId =
            children.isEmpty() ? QString() : children.first().value(TLNotification::kMessageId).toString();
        if (const auto request = notiInfo_->requestMessageWithTextAndIdentifier({}, messageId)) {
            services_.mainController->launchAppRequestWithMessage(*request);
        }
    }
    resetBubbleButton(sendButton_);
}

void BPNotificationsWindowController::closeButtonClick() {
    const int t = type();
    if (t == 9 || t == 2) {
        disabelButtonClick();
    } else {
        terminateBubblePopup();
    }
    if (services_.windows) {
        services_.windows->changeTrayIconNormal();
    }
}

void BPNotificationsWindowController::snoozeButtonClick() {
    if (services_.mainController) {
        services_.mainController->sendAlarmAcctionMessage(101);
    }
    terminateBubblePopup();
    resetBubbleButton(snoozeButton_);
}

void BPNotificationsWindowController::disabelButtonClick() {
    if (services_.mainController) {
        services_.mainController->sendAlarmAcctionMessage(type() == 9 ? 9 : 2);
    }
    terminateBubblePopup();
    resetBubbleButton(disableButton_);
}

void BPNotificationsWindowController::blockNotiPopupButtonClick() {
    if (services_.mainController) {
        services_.mainController->sendAlarmAcctionMessage(type() == 9 ? 9 : 2);
    }
    blockNotifiCationPopupButtonAction();
    if (services_.windows) {
        services_.windows->changeTrayIconNormal();
    }
}

void BPNotificationsWindowController::tlTextViewMouseUpOnLink() {
    if (notiInfo_ && NotificationRecord::isAddressPackage(notiInfo_->packageName)) {
        terminateBubblePopup();
    }
}

QString BPNotificationsWindowController::getAppName() const {
    if (!notiInfo_) {
        return {};
    }
    const int t = notiInfo_->notiType;
    if (t == 0) {
        return PhoneEventsText::tlk(QStringLiteral("TLK_NOTIFICATION_MISSCALL"));
    }
    if (t == 103) {
        return PhoneEventsText::tlk(QStringLiteral("TLK_FEATURE_FILE_TRANSFER"));
    }
    if (notiInfo_->packageName == NotificationRecord::kOwnAppPackage) {
        return notiInfo_->oneSelf == QLatin1String("ReviewUS")
                   ? notiInfo_->title
                   : PhoneEventsText::tlk(QStringLiteral("TLK_FEATURE_FILE_TRANSFER"));
    }
    const QString package = notiInfo_->packageName == NotificationRecord::kUrlPackage
                                ? QStringLiteral("com.tvn.android.app.qbrowser")
                                : notiInfo_->packageName;
    if (services_.mainController && services_.mainController->isDownloadedFavApps()) {
        const QVariantMap info = services_.mainController->appInfoForPackage(package);
        if (!info.isEmpty()) {
            if (t != 1) {
                const QImage icon = info.value(QStringLiteral("icon")).value<QImage>();
                if (!icon.isNull()) {
                    notiInfo_->setIconImage(icon);
                }
            }
            return info.value(QStringLiteral("name")).toString();
        }
    }
    return notiInfo_->appName.isEmpty() ? notiInfo_->title : notiInfo_->appName;
}

void BPNotificationsWindowController::blockNotifiCationPopupButtonAction() {
    const QString name = getAppName();
    QString package = notiInfo_ ? notiInfo_->packageName : QString();
    QImage icon = notiInfo_ ? notiInfo_->iconImage : QImage();
    Bundle& bundle = Bundle::mainBundleEx();
    if (package == NotificationRecord::kOwnAppPackage) {
        if (notiInfo_->oneSelf == QLatin1String("ReviewUS")) {
            package += QStringLiteral(".oneself");
        }
        icon = bundle.imageNamed(QStringLiteral("bubble_icon_received"));
    } else if (package == NotificationRecord::kVideoPackage) {
        icon = bundle.imageNamed(QStringLiteral("list_icon_video"));
    } else if (package == NotificationRecord::kClockPackage && services_.mainController &&
               !services_.mainController->isDownloadedFavApps()) {
        icon = bundle.imageNamed(QStringLiteral("app_favorite_icon_clock"));
    }
    if (icon.isNull()) {
        icon = bundle.imageNamed(QStringLiteral("noti_icon_default_image"));
    }
    if (!name.isEmpty() && !icon.isNull() && !package.isEmpty()) {
        if (services_.mainController) {
            services_.mainController->addBlockApp({{QStringLiteral("APP_NAME"), name},
                                                   {QStringLiteral("APP_ICON"), icon},
                                                   {QStringLiteral("APP_PACKAGE"), package}});
        }
        NotificationCenter::defaultCenter().post(QStringLiteral("BLOCK_LIST_TABLE_RELOAD"));
    } else {
        VYN_LOG("can not block notification from this app!");
    }
    terminateBubblePopup();
}

void BPNotificationsWindowController::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (!notiInfo_) {
        return;
    }
    const int t = notiInfo_->notiType;
    if (t == 103) {
        if (services_.windows) {
            services_.windows->openPath(notiInfo_->description);
        }
        terminateBubblePopup();
    } else if (notiInfo_->packageName == NotificationRecord::kClipboardPackage) {
        return;
    } else if (t == 9 || t == 2) {
        if (services_.mainController) {
            services_.mainController->sendAlarmAcctionMessage(t);
        }
        terminateBubblePopup();
    } else if (!isTyping_) {
        if (services_.mainController) {
            services_.mainController->launchAppWithNotify(*notiInfo_);
        }
        terminateBubblePopup();
    }
}
