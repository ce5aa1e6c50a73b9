#include "widgets/AuthenticationWindowController.h"

#include <QCloseEvent>

#include "foundation/VynDeskLogger.h"
#include "widgets/ConfirmationPopups.h"
#include "widgets/MLPopupWindowController.h"
#include "widgets/ViewUtil.h"
#include "widgets/WidgetsServices.h"

namespace {

constexpr double kWidth = 360;
constexpr double kHeight = 190;
// The question as laid out for a long name (on a line of its own), and the pass-key line below.
const QRectF kQuestionFrame(18, 80, 324, 72);
const QRectF kPassKeyFrame(18, 56, 324, 20);
// A short name shares the first line: the question loses a third of its height.
constexpr int kNameOnOwnLine = 16;

}  // namespace

AuthenticationWindowController::AuthenticationWindowController(QWidget* parent)
    : TLWindow(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setFixedSize(int(kWidth), int(kHeight));
    passKeyText_ = PopupControls::plainLabel(this, "passKeyText");
    passkeyLabel_ = PopupControls::plainLabel(this, "passkeyLabel");
    QFont keyFont = passkeyLabel_->font();
    keyFont.setBold(true);
    passkeyLabel_->setFont(keyFont);
    okButton_ = PopupControls::gradientButton(this, QString(), "okButton");
    CancelButton_ = PopupControls::gradientButton(this, QString(), "CancelButton");
    closeIcon_ = PopupControls::closeIcon(this, "closeIcon");
    CancelButton_->setGeometry(int(kWidth) - 24 - 90 - 10 - 90, int(kHeight) - 18 - 28, 90, 28);
    okButton_->setGeometry(int(kWidth) - 24 - 90, int(kHeight) - 18 - 28, 90, 28);
    closeIcon_->setGeometry(int(kWidth) - 8 - 20, 8, 20, 20);
    questionFrame_ = kQuestionFrame;
    passKeyFrame_ = kPassKeyFrame;
    applyFrames();

    answerTimer_.setSingleShot(true);
    connect(&answerTimer_, &QTimer::timeout, this, &AuthenticationWindowController::answerTimedOut);
    connect(okButton_, &MTButton::clicked, this, &AuthenticationWindowController::okButtonPressed);
    connect(CancelButton_, &MTButton::clicked, this, &AuthenticationWindowController::cancelPressed);
    connect(closeIcon_, &MTButton::clicked, this, &AuthenticationWindowController::closeIconDidClick);
    connect(this, &TLWindow::cancelOperation, this, &AuthenticationWindowController::cancelPressed);
}

AuthenticationWindowController::~AuthenticationWindowController() = default;

void AuthenticationWindowController::applyFrames() {
    passKeyText_->setGeometry(Flip::rect(questionFrame_, kHeight).toRect());
    passkeyLabel_->setGeometry(Flip::rect(passKeyFrame_, kHeight).toRect());
}

void AuthenticationWindowController::windowDidLoad() {
    QString name = deviceName_;
    if (name.size() >= kNameOnOwnLine) {
        name.prepend(QLatin1Char('\n'));
    } else {
        questionFrame_ =
            QRectF(QPointF(18, 66), QSizeF(kQuestionFrame.width(), kQuestionFrame.height() * 2 / 3));
        passKeyFrame_ = QRectF(QPointF(18, 49), kPassKeyFrame.size());
    }
    applyFrames();
    const QString format =
        MLPopupWindowController::localized(QStringLiteral("TLK_CONFIRM_KEY_POPUP"), QString());
    passKeyText_->setText(
        MLPopupWindowController::formatWithObjects(format, {name, QString::number(kAnswerSeconds)}));
    // A space after the colon: the digits read as a value, not as part of the label.
    passkeyLabel_->setText(MLPopupWindowController::localized(QStringLiteral("TLK_PASS_KEY"), QString()) +
                           QStringLiteral(": ") + passKey_);
    okButton_->cell()->setTitle(MLPopupWindowController::localized(QStringLiteral("TLK_OK"), QString()));
    CancelButton_->cell()->setTitle(
        MLPopupWindowController::localized(QStringLiteral("TLK_CANCEL"), QString()));
    okButton_->setAccessibleName(okButton_->cell()->title());
    CancelButton_->setAccessibleName(CancelButton_->cell()->title());
}

void AuthenticationWindowController::showWindow() {
    if (!loaded_) {
        loaded_ = true;
        windowDidLoad();
        move(PopupServices::instance().getCenterOrigin(frameGeometry().size().expandedTo(size())));
        answerTimer_.start(answerTimeoutMs_);
    }
    show();
    raise();
    activateWindow();
}

void AuthenticationWindowController::answer(int tag) {
    if (answered_) {
        return;
    }
    answered_ = true;
    answerTimer_.stop();
    if (delegate_) {
        delegate_->popUpDidCloseWithTag(tag);
    }
}

void AuthenticationWindowController::okButtonPressed() {
    answer(kConfirmedTag);
    closeWithoutResult();
}

void AuthenticationWindowController::cancelPressed() {
    answer(kRefusedTag);
    closeWithoutResult();
}

void AuthenticationWindowController::closeIconDidClick() {
    // Leaving the question unanswered would leave the phone waiting on a half-made pairing.
    cancelPressed();
}

void AuthenticationWindowController::answerTimedOut() {
    if (answered_) {
        return;
    }
    VYN_LOG("The pass key was not confirmed within %d s; the pairing is refused", kAnswerSeconds);
    cancelPressed();
}

void AuthenticationWindowController::closeWithoutResult() {
    if (closing_) {
        return;
    }
    closing_ = true;
    answered_ = true;
    answerTimer_.stop();
    QWidget::close();
    emit windowClosed();
    deleteLater();
}

void AuthenticationWindowController::closeEvent(QCloseEvent* event) {
    event->accept();
    if (!closing_) {
        // The window's own close button.
        cancelPressed();
    }
}
