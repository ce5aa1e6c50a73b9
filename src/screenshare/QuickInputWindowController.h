// The quick input window: a small window beside the phone-screen window in which the user writes
// a text on the desktop and sends it to the phone as one message ("QuickInput" through the main
// controller). Shift+Return sends (even an empty text), Return alone adds a line. One instance
// per opening, owned by the phone-screen window controller.
//
// The typed text is the user's: it is never written to the log.
//
// Threads: the main thread only.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class MTButton;

// The text view: Shift+Return is a command of its own.
class QuickInputTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

signals:
    void shiftReturn();
    void keyReleased();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

class QuickInputWindowController : public QObject {
    Q_OBJECT
public:
    QuickInputWindowController();
    ~QuickInputWindowController() override;

    QWidget* window() const { return window_; }
    QLabel* titleText() const { return titleText_; }
    QLabel* guideText() const { return guideText_; }
    QuickInputTextView* inputTextView() const { return inputTextView_; }
    QPushButton* enterButton() const { return enterButton_; }
    MTButton* closeBtn() const { return closeBtn_; }

    bool isOpen() const { return isOpen_; }
    void setIsOpen(bool on) { isOpen_ = on; }
    bool isTyping() const { return isTyping_; }
    void setIsTyping(bool on) { isTyping_ = on; }

    void showWindow();
    void sendAction();
    void close();

signals:
    void closed();

private:
    void textDidChange();

    QWidget* window_;
    QLabel* titleText_;
    QLabel* guideText_;
    QuickInputTextView* inputTextView_;
    QPushButton* enterButton_;
    MTButton* closeBtn_;
    bool isOpen_ = false;
    bool isTyping_ = false;
};
