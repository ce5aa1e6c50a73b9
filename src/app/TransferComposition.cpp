#include "app/TransferComposition.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include "app/LoomWireMainController.h"
#include "app/LoomWireMainControllerServices.h"
#include "transfer/MTFileTransferProgressPopups.h"
#include "transfer/MTFileTransferSelectOptionPopupController.h"

namespace {

bool hasWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

AppTransferDialogs::~AppTransferDialogs() {
    *alive_ = false;
}

TLFileDownloadPopup* AppTransferDialogs::showFileDownloadPopup(const TLFileList& files,
                                                               const QString& targetFolder,
                                                               TLFileDownloadPopupDelegate* delegate) {
    return hasWidgets() ? showFileDownloadProgressPopup(MLPopupManager::sharedInstance(), files, targetFolder,
                                                        delegate)
                        : nullptr;
}

TLFileUploadPopup* AppTransferDialogs::showFileUploadPopup(const TLFileList& files,
                                                           const QString& senderFolder,
                                                           TLFileUploadPopupDelegate* delegate) {
    return hasWidgets()
               ? showFileUploadProgressPopup(MLPopupManager::sharedInstance(), files, senderFolder, delegate)
               : nullptr;
}

void AppTransferDialogs::chooseDestinationDirectory(std::function<void(const QString&)> chosen) {
    // The desktop's folder chooser, opened without a nested event loop (the file connection keeps
    // delivering while it shows).
    if (!hasWidgets()) {
        QTimer::singleShot(0, [chosen = std::move(chosen)] { chosen({}); });
        return;
    }
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Choose a folder for the phone's files"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    QObject::connect(
        dialog, &QFileDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
            const QStringList folders = dialog->selectedFiles();
            chosen(result == QDialog::Accepted && !folders.isEmpty() ? folders.first() : QString());
        });
    dialog->open();
}

void AppTransferDialogs::askDuplicateName(const TLDuplicateQuestion& question,
                                          std::function<void(TLDuplicateChoice, bool)> answer) {
    if (!hasWidgets()) {
        TLTransferServices::askDuplicateName(question, std::move(answer));
        return;
    }
    withdrawDuplicateQuestion();
    std::weak_ptr<bool> alive = alive_;
    question_ = askDuplicateNameWithPopup(
        question, [this, alive, answer = std::move(answer)](TLDuplicateChoice choice, bool applyToAll) {
            if (alive.lock()) {
                question_ = nullptr;
            }
            answer(choice, applyToAll);
        });
}

void AppTransferDialogs::withdrawDuplicateQuestion() {
    if (MTFileTransferSelectOptionPopupController* open = question_.data()) {
        question_ = nullptr;
        ::withdrawDuplicateQuestion(open);
    }
}

// ---- what the popups ask of the main controller ----

class TransferComposition::Services : public TransferPopupServices {
public:
    explicit Services(LoomWireMainController& controller) : controller_(controller) {}
    QString deviceName() override {
        const auto& record = controller_.connectionInfo();
        return record ? record->value(QStringLiteral("userFriendlyDisplayName")).toString() : QString();
    }
    void changeWindowCount(bool up) override {
        if (auto* session = controller_.sessionServices()) {
            session->changeWindowCount(up);
        }
    }

    void setFileTransferStatus(bool upload, double percent) override {
        upload ? controller_.setUploadingFileTransferStatus(percent)
               : controller_.setDownloadingFileTransferStatus(percent);
    }
    bool fileTransferDataStatusLock() override { return controller_.fileTransferDataStatusLock(); }

private:
    LoomWireMainController& controller_;
};

TransferComposition::TransferComposition(LoomWireMainController& controller)
    : services_(std::make_unique<Services>(controller)) {
    registerTransferPopupClasses();
    TransferPopupServices::setInstance(services_.get());
}

TransferComposition::~TransferComposition() {
    TransferPopupServices::setInstance(nullptr);
}
