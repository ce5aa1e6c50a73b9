// The registry through which popups are shown: at most one popup per class (a second request
// raises the open one), forgotten when it closes, all closed at once when the main controller
// stops. Popups are made by class name from makers registered with the manager; the popups of
// this module register through an explicit list, the windows of higher subsystems (help,
// about, update notices, file-transfer popups) register theirs when the application is
// composed, so this module never names them.
//
// The manager also owns the application's shared one-button alert, raised by posting
// "Show_Error_MSG" (userInfo "alertTitle", "MESSAGE") or "ShowFileTransferStopPopup" ("MESSAGE")
// to the notification centre. Alerts that arrive while one is open wait their turn.
//
// Main thread only (notifications posted elsewhere are carried to the main thread).
#pragma once

#include <QDialog>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

#include "foundation/NotificationCenter.h"
#include "widgets/MLPopupWindowController.h"

namespace PopupNotification {
inline const QString Show_Error_MSG = QStringLiteral("Show_Error_MSG");
inline const QString ShowFileTransferStopPopup = QStringLiteral("ShowFileTransferStopPopup");
inline const QString dockerIconActionStatus = QStringLiteral("dockerIconActionStatus");
inline const QString CLOSE_CHANGE_MODE_POPUP = QStringLiteral("CLOSE_CHANGE_MODE_POPUP");
inline const QString CLOSE_DISCONNECT_POPUP = QStringLiteral("CLOSE_DISCONNECT_POPUP");
inline const QString PTL_SEND_KEY_DOWN = QStringLiteral("PTL_SEND_KEY_DOWN");
inline const QString PTL_SEND_KEY_UP = QStringLiteral("PTL_SEND_KEY_UP");
}  // namespace PopupNotification

// What the manager asks of the file-transfer progress popups ("MTFileTransferDownloadPopupController",
// "MTFileTransferUploadPopupController"), which the transfer subsystem makes and registers. The
// transfer delegate is that subsystem's own object, told when the user cancels.
class MLFileTransferPopup {
public:
    virtual ~MLFileTransferPopup() = default;
    virtual void setTransferDelegate(QObject* delegate) = 0;
    // Download: the connecting state before the file list is known.
    virtual void startConnectingPopup() {}
    // Upload: the connecting state.
    virtual void setIsConnecting(bool) {}
    virtual bool isConnecting() const { return false; }
    // Shows progress for the files (from the connecting state too).
    virtual void startWithFiles(const QStringList& files, const QString& folder) = 0;
};

class MLPopupManager : public QObject, public MLPopupWindowControllerDelegate {
    Q_OBJECT
public:
    using Maker = std::function<MLPopupWindowController*()>;
    // Sets up a new popup before it is listed and shown; false refuses it (not the kind asked for),
    // and it is forgotten and deleted.
    using Prepare = std::function<bool(MLPopupWindowController*)>;
    // Shows a new popup.
    using Present = std::function<void(MLPopupWindowController*)>;

    // The one manager, created on first use.
    static MLPopupManager& sharedInstance();

    // A manager of its own (tests); it observes the two alert notifications while it lives.
    MLPopupManager();
    ~MLPopupManager() override;

    // The makers of popups by class name. A popup whose maker is missing or answers nullptr is
    // not made, and the show operations then do nothing.
    static void registerPopupClass(const QString& className, Maker maker);
    static bool isPopupClassRegistered(const QString& className);

    // Shows the popup of a class, or raises the open one (logging "%@ already exist return").
    MLPopupWindowController* showPopup(const QString& className);
    // The same, but the popup is brought in front of other applications' windows and does not
    // leave the full-screen phone window first.
    MLPopupWindowController* showPopupMore(const QString& className);

    MLPopupWindowController* getPopupObject(const QString& className) const;
    void setPopupObject(MLPopupWindowController* popup);
    void releasePopupObject(const QString& className);
    void closePopup(const QString& className);
    // Closes every registered popup without telling any delegate and empties the registry.
    void closeAllPopups();
    // Raises the registered popups in the order they were shown, so the last shown is on top.
    void rearrangePopups();

    // The classes in the order they were shown, and the registry's classes.
    const QStringList& shownPopupOrder() const { return shownPopupArray_; }
    QStringList registeredClasses() const { return shownPopupDic_.keys(); }

    // MLPopupWindowControllerDelegate.
    void popupWillClose(MLPopupWindowController* popup) override;
    void popupBecomeKeyWindow(MLPopupWindowController*) override {}

    // ---- the shared alert ----
    void showAlertMessage(const QString& title, const QString& text);
    // The alert's OK: ends the alert, then posts "dockerIconActionStatus" and shows the next one.
    void clickOkButton();
    QDialog* currentAlert() const { return kAlert_; }
    int waitingAlertCount() const { return int(waitingAlerts_.size()); }
    void showErrorPopup(const Notification& notification);
    void showFileTransferStopPopup(const Notification& notification);

    // ---- file-transfer progress popups (each answers the popup, or nullptr) ----
    static const QString kDownloadPopup;
    static const QString kUploadPopup;
    MLPopupWindowController* showFileDownloadPopup();
    MLPopupWindowController* showFileDownloadConnectingPopupDelegate(QObject* delegate);
    MLPopupWindowController* showFileDownloadPopupWithFilesTargetFolderDelegate(const QStringList& files,
                                                                                const QString& folder,
                                                                                QObject* delegate);
    MLPopupWindowController* showFileUploadConnectingPopupDelegate(QObject* delegate);
    MLPopupWindowController* showFileUploadPopupWithFilesSenderFolderDelegate(const QStringList& files,
                                                                              const QString& folder,
                                                                              QObject* delegate);
    bool isShowDownloadConnecting() const { return isShowDownloadConnecting_; }

    // ---- named show operations ----
    void showTerminatePopup();
    void showHelpPopup();
    void showAboutPopup();
    void showClosePTLPopUp();
    void showCheckingUpdatePopup();
    // Closes the checking-for-update popup, if any.
    void closePopup();
    void showLatestUpdatePopup();
    void showNoticeFeature();
    void showSidebysideTransferFilePopup();
    void showCloseWhenChangeResolutionPopUp();
    void showPreferencePopup();
    void showLicenseInfoPopup();
    void showOpenSourcePopup();
    void showAutoConnectionPopup();
    void showChangeModePopUp();
    void showHotspotPopup();
    void showSidebysideOutGoingCallPopup();
    void showDisconnectPopup();

private:
    // Steps 1 to 3 of a show: answers the open popup (raised) or nullptr after repairing the
    // registry and the show order.
    MLPopupWindowController* raiseExisting(const QString& className, bool more);
    MLPopupWindowController* makeAndRegister(const QString& className);
    void addPopup(const QString& className);
    // The one show path: raises the open popup of the class (`inFront`: in front of other
    // applications' windows), or makes one, prepares, lists and presents it (by default as
    // showPopup or showPopupMore do). Answers the popup, or nullptr.
    MLPopupWindowController* show(const QString& className, bool inFront, const Prepare& prepare = {},
                                  const Present& present = {});
    void presentInFront(const QString& className, MLPopupWindowController* popup);
    void showModally(MLPopupWindowController* popup);
    void showNextAlert();

    QStringList shownPopupArray_;
    QHash<QString, QPointer<MLPopupWindowController>> shownPopupDic_;
    bool ignoreRearrange_ = false;
    bool isShowDownloadConnecting_ = false;
    QPointer<QDialog> kAlert_;
    struct WaitingAlert {
        QString title;
        QString text;
    };
    std::deque<WaitingAlert> waitingAlerts_;
    std::unique_ptr<PopupLicenseWindow> softwareLicenseInfoWindowController_;
    std::unique_ptr<PopupLicenseWindow> openSourcelicenseInfoWindowController_;
    NotificationObserverSet observers_;
};

// Registers this module's own popups with the manager (called once by the manager).
void registerStandardPopupClasses();
