// The file transfers as the running application shows them: the progress popups, the
// duplicate-name question and the folder chooser that the transfers ask for (`TLTransferServices`),
// what the transfer popups need of the main controller (`TransferPopupServices`), the screen-sharing
// download's connecting popup, and the notice that tells why dropped files were not sent.
//
// Main thread only.
#pragma once

#include <QPointer>
#include <memory>

#include "files/TransferServices.h"
#include "screenshare/PTLServices.h"
#include "transfer/MTFileTransferSelectOptionPopupController.h"
#include "transfer/TransferPopupServices.h"

class LoomWireMainController;
class PhoneEventsComposition;
class QWidget;
class TLNotification;
class TLNotificationManager;

// The notice of a whole download (type 103, from the phone's own app, with the folder the files
// went to); none when the user blocked that app's notices.
std::shared_ptr<TLNotification> makeFileTransferNotice(const TLNotificationManager* manager,
                                                       const QString& title, const QString& savedPath);

// The windows of a transfer. Without a widget application (headless runs) there is no popup, the
// folder choice is cancelled and a duplicate keeps both files.
class AppTransferDialogs : public TLTransferServices {
public:
    ~AppTransferDialogs() override;
    TLFileDownloadPopup* showFileDownloadPopup(const TLFileList& files, const QString& targetFolder,
                                               TLFileDownloadPopupDelegate* delegate) override;
    TLFileUploadPopup* showFileUploadPopup(const TLFileList& files, const QString& senderFolder,
                                           TLFileUploadPopupDelegate* delegate) override;
    void chooseDestinationDirectory(std::function<void(const QString&)> chosen) override;
    void askDuplicateName(const TLDuplicateQuestion& question,
                          std::function<void(TLDuplicateChoice, bool)> answer) override;
    void withdrawDuplicateQuestion() override;
    // The transfer-stop alert, with the reason.
    void showDownloadFailure(const Error& error) override;

private:
    QPointer<MTFileTransferSelectOptionPopupController> question_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Installs the transfer popups' services and registers their classes with the popup manager for
// as long as it lives. A whole download's notice shows in the notification bubble, unless the user
// blocked the phone's file-transfer notices (`notifications`: the bubble and the connection's
// blocked-app list; may be null).
class TransferComposition {
public:
    TransferComposition(LoomWireMainController& controller, PhoneEventsComposition* notifications);
    ~TransferComposition();
    TransferComposition(const TransferComposition&) = delete;
    TransferComposition& operator=(const TransferComposition&) = delete;

    // The windows of the screen-sharing downloads.
    TLTransferServices& screenShareDialogs() { return screenShareDialogs_; }
    // The download popup in its connecting phase, opened when the phone announces files; it turns
    // into the set's progress popup when the download starts. Null without a widget application.
    static std::shared_ptr<PTLDownloadPopup> showFileDownloadConnectingPopup();

private:
    class Services;
    std::unique_ptr<Services> services_;
    AppTransferDialogs screenShareDialogs_;
};

// Files dropped while another transfer runs: the interrupted-transfer notice over the main window
// (`MTFileTransferInterruptedByOtherDragDropPopup`), at most one.
void showInterruptedTransferNotice(QWidget* mainWindow);
