// The small notices that say why files were not transferred:
//
//   MTFileTransferInterruptedByOtherDragDropPopup  files dropped while another transfer runs
//   MTSideBySideTransferFilePopup                  files dropped on the phone window side by side
//   MTFileTransferStopPopupController              a transfer-error notice with its own message
//
// Main thread only.
#pragma once

#include <QLabel>

#include "foundation/NotificationCenter.h"
#include "widgets/MLPopupWindowController.h"
#include "widgets/MTButton.h"

class LoomWireMainWindow;

class MTFileTransferInterruptedByOtherDragDropPopup : public MLPopupWindowController {
    Q_OBJECT
public:
    MTFileTransferInterruptedByOtherDragDropPopup();
    ~MTFileTransferInterruptedByOtherDragDropPopup() override;

    QLabel* messageString() const { return messageString_; }
    MTButton* okButton() const { return okButton_; }
    MTButton* btnClose() const { return btnClose_; }

    // OK, the close button, "CLOSE_CHANGE_MODE_POPUP" and the window's own close: the popup goes,
    // the window count drops and the desktop may hide the application's icon.
    void didClickOKButton();
    void didClickCloseButton();
    void closePopup() override;

    // Shows the notice as a modal child of the main window (when there is one), unless one is
    // open already; answers the new notice or nullptr.
    static MTFileTransferInterruptedByOtherDragDropPopup* showOnce(LoomWireMainWindow* mainWindow);

protected:
    void windowDidLoad() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void dismiss();

    QLabel* messageString_;
    MTButton* okButton_;
    MTButton* btnClose_;
    QPointer<LoomWireMainWindow> mainWindow_;
    bool counted_ = false;
    bool dismissed_ = false;
    NotificationObserverSet observers_;
};

class MTSideBySideTransferFilePopup : public MLPopupWindowController {
    Q_OBJECT
public:
    MTSideBySideTransferFilePopup();
    QLabel* contentText() const { return contentText_; }
    QLabel* imgIcon() const { return imgIcon_; }
    MTButton* okButton() const { return okButton_; }
    MTButton* closeButton() const { return closeButton_; }
    void didClickOK() { closePopup(); }

private:
    QLabel* contentText_;
    QLabel* imgIcon_;
    MTButton* okButton_;
    MTButton* closeButton_;
};

class MTFileTransferStopPopupController : public MLPopupWindowController {
    Q_OBJECT
public:
    MTFileTransferStopPopupController();
    void setMessage(const QString& message);
    QString message() const { return message_; }
    QLabel* messageString() const { return messageString_; }
    QLabel* popIcon() const { return popIcon_; }
    QWidget* footerView() const { return footerView_; }
    // Fits the window to the message: 426 wide, 18 points a line, 320 points a line wide.
    void updateFrame();
    void didClickOKButton() { closePopup(); }
    void didClickCloseButton() { closePopup(); }

private:
    QString message_;
    QLabel* messageString_;
    QLabel* popIcon_;
    MTButton* okButton_;
    MTButton* btnClose_;
    QWidget* footerView_;
};
