// The window in which the user confirms the pass key of a new phone's pairing: the phone's name
// and the pass key that the phone shows too, OK and Cancel. The answer goes to the delegate (the
// main window controller, which passes it to the main channel): 1 confirmed, 2 refused.
//
// Every way of leaving the window without OK refuses the pairing: Cancel, the close icon, the
// window's own close button, Escape, and no answer within 30 s. A pairing is never left
// unconfirmed on the desktop's side while the phone waits. The answer is reported exactly once.
// A window closed because the connection ended (closeWithoutResult) reports nothing.
//
// The pass key is shown here and nowhere else: it is never logged. The phone's name is shown as
// plain text. Main thread only.
#pragma once

#include <QLabel>
#include <QRectF>
#include <QTimer>

#include "widgets/LoomWireMainWindow.h"
#include "widgets/MTButton.h"

class AuthenticationWindowControllerDelegate {
public:
    virtual ~AuthenticationWindowControllerDelegate() = default;
    // 1 the user confirmed, 2 the user refused.
    virtual void popUpDidCloseWithTag(int /*tag*/) {}
};

class AuthenticationWindowController : public TLWindow {
    Q_OBJECT
public:
    static constexpr int kConfirmedTag = 1;
    static constexpr int kRefusedTag = 2;
    // How long the phone waits for the desktop's answer, as the question tells the user.
    static constexpr int kAnswerSeconds = 30;

    explicit AuthenticationWindowController(QWidget* parent = nullptr);
    ~AuthenticationWindowController() override;

    const QString& passKey() const { return passKey_; }
    void setPassKey(const QString& passKey) { passKey_ = passKey; }
    const QString& deviceName() const { return deviceName_; }
    void setDeviceName(const QString& name) { deviceName_ = name; }
    AuthenticationWindowControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(AuthenticationWindowControllerDelegate* delegate) { delegate_ = delegate; }

    // The time the user has to answer before the window refuses by itself (default 30 s);
    // tests shorten it so that they wait for the event rather than a clock.
    void setAnswerTimeoutMs(int ms) { answerTimeoutMs_ = ms; }
    int answerTimeoutMs() const { return answerTimeoutMs_; }

    QLabel* passKeyText() const { return passKeyText_; }
    QLabel* passkeyLabel() const { return passkeyLabel_; }
    MTButton* okButton() const { return okButton_; }
    MTButton* CancelButton() const { return CancelButton_; }
    MTButton* closeIcon() const { return closeIcon_; }

    // Fills the texts (once), shows the window in front of the others and starts the answer time.
    void showWindow();
    bool isAnswered() const { return answered_; }

    void okButtonPressed();
    void cancelPressed();
    void closeIconDidClick();
    // The answer time ran out: the pairing is refused.
    void answerTimedOut();
    // Closes the window without an answer (the connection has ended already).
    void closeWithoutResult();

    // The question and pass-key frames in the window's bottom-left coordinates.
    QRectF questionFrame() const { return questionFrame_; }
    QRectF passKeyFrame() const { return passKeyFrame_; }

signals:
    void windowClosed();

protected:
    void windowDidLoad();
    void closeEvent(QCloseEvent* event) override;

private:
    void answer(int tag);
    void applyFrames();

    QString passKey_;
    QString deviceName_;
    AuthenticationWindowControllerDelegate* delegate_ = nullptr;
    QLabel* passKeyText_;
    QLabel* passkeyLabel_;
    MTButton* okButton_;
    MTButton* CancelButton_;
    MTButton* closeIcon_;
    QTimer answerTimer_;
    int answerTimeoutMs_ = kAnswerSeconds * 1000;
    QRectF questionFrame_;
    QRectF passKeyFrame_;
    bool loaded_ = false;
    bool answered_ = false;
    bool closing_ = false;
};
