#include "screenshare/QuickInputWindowController.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QSignalBlocker>

#include "foundation/Localized.h"
#include "foundation/VynDeskLogger.h"
#include "screenshare/PTLWindowHost.h"
#include "widgets/MTButton.h"

namespace {}  // namespace

void QuickInputTextView::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The key itself stays out of the log: it is part of the user's text.
    VYN_LOG("[QuickInput] key down");
    if (isReturn && (event->modifiers() & Qt::ShiftModifier)) {
        VYN_LOG("Shift + Enter, should force send Quick Input message");
        event->accept();
        emit shiftReturn();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void QuickInputTextView::keyReleaseEvent(QKeyEvent* event) {
    QPlainTextEdit::keyReleaseEvent(event);
    emit keyReleased();
}

QuickInputWindowController::QuickInputWindowController() {
    window_ = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    window_->setObjectName(QStringLiteral("QuickInputWindow"));
    window_->setWindowTitle(localized("TLK_QUICK_TEXT_INPUT"));
    window_->resize(300, 200);
    auto* grid = new QGridLayout(window_);
    titleText_ = new QLabel(localized("TLK_QUICK_TEXT_INPUT"), window_);
    closeBtn_ = new MTButton(window_);
    auto cell = std::make_unique<MTDashBoardButtonCell>();
    cell->setDashBoardType(3);
    closeBtn_->setCell(std::move(cell));
    closeBtn_->setFixedSize(16, 16);
    inputTextView_ = new QuickInputTextView(window_);
    inputTextView_->setObjectName(QStringLiteral("inputTextView"));
    inputTextView_->document()->setDocumentMargin(5);
    guideText_ = new QLabel(localized("TLK_PRESS_SHIFT_AND_ENTER"), window_);
    guideText_->setToolTip(localized("TLK_PRESS_SHIFT_AND_ENTER"));
    QPalette faded = guideText_->palette();
    QColor ink = faded.color(QPalette::WindowText);
    ink.setAlphaF(0.4);
    faded.setColor(QPalette::WindowText, ink);
    guideText_->setPalette(faded);
    enterButton_ = new QPushButton(localized("TLK_ENTER"), window_);
    enterButton_->setObjectName(QStringLiteral("enterButton"));
    enterButton_->setEnabled(false);
    grid->addWidget(titleText_, 0, 0);
    grid->addWidget(closeBtn_, 0, 1, Qt::AlignRight);
    grid->addWidget(inputTextView_, 1, 0, 1, 2);
    grid->addWidget(guideText_, 2, 0);
    grid->addWidget(enterButton_, 2, 1);

    connect(inputTextView_, &QPlainTextEdit::textChanged, this, &QuickInputWindowController::textDidChange);
    connect(inputTextView_, &QuickInputTextView::keyReleased, this,
            &QuickInputWindowController::textDidChange);
    connect(inputTextView_, &QuickInputTextView::shiftReturn, this, &QuickInputWindowController::sendAction);
    connect(enterButton_, &QPushButton::clicked, this, &QuickInputWindowController::sendAction);
    connect(closeBtn_, &MTButton::clicked, this, &QuickInputWindowController::close);
    window_->setFocusProxy(inputTextView_);
}

QuickInputWindowController::~QuickInputWindowController() {
    delete window_;
}

void QuickInputWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    inputTextView_->setFocus();
}

void QuickInputWindowController::textDidChange() {
    const bool any = !inputTextView_->toPlainText().isEmpty();
    isTyping_ = any;
    enterButton_->setEnabled(any);
}

void QuickInputWindowController::sendAction() {
    ptlWindowHost().postQuickInputMsgWithStr(inputTextView_->toPlainText());
    {
        // Emptying after a send is no edit of the user's: the typing flag waits for the next one.
        const QSignalBlocker quiet(inputTextView_);
        inputTextView_->clear();
    }
    enterButton_->setEnabled(false);
}

void QuickInputWindowController::close() {
    isOpen_ = false;
    isTyping_ = false;
    window_->hide();
    emit closed();
}
