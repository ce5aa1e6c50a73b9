// The small windows that ask the user to confirm a step that ends a mode or the application, or
// say why something stopped:
//
//   MTPopUpWindowController                      quit confirmation with a "do not ask again" box
//   MTClosePTLWindowController                   close the phone window
//   MTDisconnectionPopupWindowController         leave the sharing mode / change the connection method
//   MTChangeModePopupControllerWindowController  switch between the two sharing modes
//   MTStopWhenChangeResolutionWindowController   mirroring stopped on a resolution change
//   MTSideBySideOutGoingCallPopup                no calls during side-by-side control
//   MTAutoConnectDevicePopUpController           register or remove the Wi-Fi auto-connect phone
//   SNotificationPopupController                 a modal confirm base (the music player's notice)
//
// Texts are looked up by key; every text is shown as plain text. Main thread only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QRectF>

#include "foundation/NotificationCenter.h"
#include "widgets/MLPopupWindowController.h"
#include "widgets/MTButton.h"
#include "widgets/MTCheckBox.h"

class LoomWireViewBase;

// The buttons every confirmation shares, with the looks their cells are given.
namespace PopupControls {
// An OK or Cancel button: gradient type 1.
MTButton* gradientButton(QWidget* parent, const QString& title, const char* objectName);
// A close icon: dashboard type 3.
MTButton* closeIcon(QWidget* parent, const char* objectName);
// A label that shows text as plain text, wrapped.
QLabel* plainLabel(QWidget* parent, const char* objectName);
}  // namespace PopupControls

// Quit confirmation.
class MTPopUpWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    static constexpr const char* kDoNotShowKey = "DoNotShowPopUpWindowWhenQuitLoomWire";

    explicit MTPopUpWindowController(int style = kDefaultStyle);

    MTCheckBox* doNotShowButton() const { return doNotShowButton_; }
    MTButton* cancelButton() const { return cancelButton_; }
    MTButton* okButton() const { return okButton_; }
    MTButton* closeIcon() const { return closeIcon_; }
    QLabel* quitPopupInfoString() const { return quitPopupInfoString_; }

    void okButtonPressed();
    void cancelPressed();
    void closePopup() override;

protected:
    void windowDidLoad() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MTCheckBox* doNotShowButton_;
    MTButton* cancelButton_;
    MTButton* okButton_;
    QLabel* quitPopupInfoString_;
    MTButton* closeIcon_;
};

// Close the phone window.
class MTClosePTLWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit MTClosePTLWindowController(int style = kDefaultStyle);

    QLabel* txtLabel() const { return txtLabel_; }
    MTButton* btnCancel() const { return btnCancel_; }
    MTButton* btnOk() const { return btnOk_; }

private:
    QLabel* txtLabel_;
    MTButton* btnCancel_;
    MTButton* btnOk_;
};

// Leave the sharing mode (made by name and attached as a modal child, style 0) or, with
// isConnectModeChanged, change the connection method (made by the manager, style 17).
class MTDisconnectionPopupWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    static const QString kChangeConnectionText;

    explicit MTDisconnectionPopupWindowController(int style = 0);

    bool isConnectModeChanged() const { return isConnectModeChanged_; }
    // Turns the popup into the change-connection variant: its text, and a window 20 points
    // taller with the buttons 20 points lower.
    void setIsConnectModeChanged(bool changed);
    // Does nothing.
    void connectModeChange() {}

    QLabel* popupInformationString() const { return popupInformationString_; }
    MTButton* cancelButton() const { return cancelButton_; }
    MTButton* okButton() const { return okButton_; }
    MTButton* closeButtonKMS() const { return closeButtonKMS_; }

    void closePopup() override;

protected:
    void windowDidLoad() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateText();

    QLabel* popupInformationString_;
    MTButton* cancelButton_;
    MTButton* okButton_;
    MTButton* closeButtonKMS_;
    bool isConnectModeChanged_ = false;
    NotificationObserverSet observers_;
};

// Switch between screen sharing and keyboard/mouse sharing. Made with `new` (style 0) and
// attached to the main window as a modal child; the callers set its level.
class MTChangeModePopupControllerWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit MTChangeModePopupControllerWindowController(int style = 0);

    QLabel* messageTextField() const { return messageTextField_; }
    MTButton* cancelButton() const { return cancelButton_; }
    MTButton* closeButton() const { return closeButton_; }
    MTButton* okButton() const { return okButton_; }

    void closePopup() override;

protected:
    void windowDidLoad() override;
    // Keys that are not the mode-change hot key or a reserved key go to the phone.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void updateText();
    bool forwardsKey(const QKeyEvent* event) const;

    QLabel* messageTextField_;
    MTButton* cancelButton_;
    MTButton* closeButton_;
    MTButton* okButton_;
    NotificationObserverSet observers_;
};

// Mirroring stopped because the phone's resolution changed.
class MTStopWhenChangeResolutionWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit MTStopWhenChangeResolutionWindowController(int style = kDefaultStyle);

    // The layout for a reason text `textWidth` points wide on one line, in bottom-left
    // coordinates of the window.
    struct Layout {
        QSizeF window;
        QRectF reasonText;
        QPointF icon;
        QPointF footer;
    };
    static Layout layoutForTextWidth(double textWidth);

    MTButton* btnClose() const { return btnClose_; }
    QLabel* txtReasonText() const { return txtReasonText_; }
    MTButton* btnOk() const { return btnOk_; }
    QWidget* footerView() const { return footerView_; }
    QLabel* imageIcon() const { return imageIcon_; }

private:
    void applyLayout();

    MTButton* btnClose_;
    QLabel* txtReasonText_;
    MTButton* btnOk_;
    QWidget* footerView_;
    QLabel* imageIcon_;
};

// Calls cannot be placed during side-by-side control.
class MTSideBySideOutGoingCallPopup : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit MTSideBySideOutGoingCallPopup(int style = kDefaultStyle);

    QLabel* imgIcon() const { return imgIcon_; }
    QLabel* contenttext() const { return contenttext_; }
    MTButton* sBSOkButton() const { return sBSOkButton_; }

private:
    QLabel* imgIcon_;
    QLabel* contenttext_;
    MTButton* sBSOkButton_;
};

// Register or remove the phone that connects automatically over Wi-Fi.
class MTAutoConnectDevicePopUpController : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit MTAutoConnectDevicePopUpController(int style = kDefaultStyle);

    // Keeps the address and the object and method (by name, no arguments) to call after a
    // register or remove.
    void setAddressWithStatusTarget(const QString& address, QObject* target, const char* method);

    const QString& name() const { return name_; }
    const QString& address() const { return address_; }
    bool isRegistered() const { return isRegistered_; }
    MTButton* registerOrRemoveButtonOutlet() const { return registerOrRemoveButtonOutlet_; }
    MTButton* cancelButton() const { return cancelButton_; }
    QLabel* titleComentsLabel() const { return titleComentsLabel_; }

    void didClickRegisterOrRemove();

    // The pattern filled with the separator "-|-", the name plus separator and the address,
    // split at "-|-".
    static QStringList findSeparatedStringArray(const QString& pattern, const QString& name,
                                                const QString& address);

protected:
    void windowDidLoad() override;

private:
    void loadRegisterState();

    QLabel* titleComentsLabel_;
    QLabel* deviceName_;
    QLabel* macAddress_;
    QLabel* deviceNameValue_;
    QLabel* macAddressValue_;
    MTButton* registerOrRemoveButtonOutlet_;
    MTButton* cancelButton_;
    QString name_;
    QString address_;
    bool isRegistered_ = false;
    QPointer<QObject> target_;
    QByteArray method_;
};

// A modal confirm on a skin background; OK and close end the modal run with 1.
class SNotificationPopupController : public QDialog {
    Q_OBJECT
public:
    explicit SNotificationPopupController(QWidget* parent = nullptr);

    QLabel* notifyLabel() const { return notifyLabel_; }
    MTButton* closeButton() const { return closeButton_; }
    MTButton* cancelButton() const { return cancelButton_; }
    MTButton* okButton() const { return okButton_; }

    // Runs the window modally; answers the code the run ended with.
    int runModal();
    // Centres the window on the available area of the screen that holds `mainWindow`.
    void setPosition(const QWidget* mainWindow);

private:
    void finishWithOne();

    LoomWireViewBase* content_;
    QLabel* notifyLabel_;
    MTButton* closeButton_;
    MTButton* cancelButton_;
    MTButton* okButton_;
};
