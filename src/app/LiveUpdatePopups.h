// The windows of the update check: checking, latest version already installed, the offer and
// the download progress. The first two are made by the popup manager by class name
// (registerClasses); the offer and the progress window by the composition's host of the update
// controller (LiveUpdateWindows).
#pragma once

#include <QMessageBox>
#include <QPointer>

#include "foundation/NotificationCenter.h"
#include "widgets/MLPopupWindowController.h"

class QLabel;
class QProgressBar;
class QPushButton;
class LiveUpdateController;

namespace LiveUpdatePopups {
// Registers the checking and latest-version popups with the popup manager.
void registerClasses();
// Posts "dockerIconActionStatus" (usbStatus 1, actionStatus 0).
void postDockerIconActionStatus();
}  // namespace LiveUpdatePopups

class MTCheckingLiveUpdatePopup : public MLPopupWindowController {
    Q_OBJECT
public:
    MTCheckingLiveUpdatePopup();
    QLabel* textLabel() const { return text_; }
    QPushButton* closeButton() const { return close_; }

private:
    QLabel* text_;
    QPushButton* close_;
    NotificationObserverSet observers_;
};

class MTLiveUpdateLatestVersionPopup : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit MTLiveUpdateLatestVersionPopup(const QString& runningVersion);
    void closePopup() override;
    QLabel* textLabel() const { return text_; }
    QPushButton* okButton() const { return ok_; }

private:
    QLabel* text_;
    QPushButton* ok_;
};

class MTLiveUpdatePopUpController : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit MTLiveUpdatePopUpController(LiveUpdateController& controller);
    void didClickUpdateButton();
    void didClickCancelButton();
    void didClickCloseButton();
    QLabel* textLabel() const { return text_; }
    QPushButton* updateButton() const { return update_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    LiveUpdateController& controller_;
    QLabel* text_;
    QPushButton* update_;
    QPushButton* cancel_;
    QPushButton* close_;
};

class MTLiveUpdateProgressPopupController : public MLPopupWindowController {
    Q_OBJECT
public:
    MTLiveUpdateProgressPopupController(LiveUpdateController& controller, const QString& version,
                                        qint64 totalBytes);
    void didProgressDownloadingFileWithBytes(float percent);
    void setEstimatedRemainingTime(double seconds);
    // The close button: cancels without asking.
    void didClickCloseButton();
    // The cancel button: asks first ("Cancel update?", opened without a loop of its own);
    // confirmCancel() is the answer OK.
    void didClickCancelButton();
    void confirmCancel();
    void closePopup() override;
    QProgressBar* progressBar() const { return bar_; }
    QLabel* percentLabel() const { return percent_; }
    QMessageBox* cancelQuestion() const { return cancelQuestion_; }

protected:
    void windowDidLoad() override;

private:
    LiveUpdateController& controller_;
    QLabel* text_;
    QProgressBar* bar_;
    QLabel* percent_;
    QPushButton* cancel_;
    QPushButton* close_;
    double estimatedRemaining_ = -1;
    QPointer<QMessageBox> cancelQuestion_;
};
