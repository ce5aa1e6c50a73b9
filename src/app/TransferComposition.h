// The file transfers as the running application shows them: the progress popups, the
// duplicate-name question and the folder chooser that the transfers ask for (`TLTransferServices`),
// and what the transfer popups need of the main controller (`TransferPopupServices`).
//
// Main thread only.
#pragma once

#include <QPointer>
#include <memory>

#include "transfer/MTFileTransferSelectOptionPopupController.h"
#include "transfer/TransferPopupServices.h"
#include "transfer/TransferServices.h"

class LoomWireMainController;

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

private:
    QPointer<MTFileTransferSelectOptionPopupController> question_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Installs the transfer popups' services and registers their classes with the popup manager for
// as long as it lives.
class TransferComposition {
public:
    explicit TransferComposition(LoomWireMainController& controller);
    ~TransferComposition();
    TransferComposition(const TransferComposition&) = delete;
    TransferComposition& operator=(const TransferComposition&) = delete;

private:
    class Services;
    std::unique_ptr<Services> services_;
};
