#include "app/TransferComposition.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include "app/LoomWireMainController.h"
#include "app/LoomWireMainControllerServices.h"
#include "app/PhoneEventsComposition.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "foundation/VynDeskLogger.h"
#include "phoneevents/BPNotificationsWindowController.h"
#include "phoneevents/PhoneEventsText.h"
#include "phoneevents/TLNotification.h"
#include "phoneevents/TLNotificationManager.h"
#include "transfer/MTFileTransferProgressPopups.h"
#include "transfer/MTFileTransferSelectOptionPopupController.h"
#include "transfer/MTTransferNoticePopups.h"
#include "widgets/LoomWireMainWindow.h"
#include "widgets/MLPopupManager.h"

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

void AppTransferDialogs::showDownloadFailure(const Error& error) {
    // The alert the popup raises when a set stops on its way, so every failure reads the same.
    NotificationCenter::defaultCenter().post(
        PopupNotification::ShowFileTransferStopPopup, {},
        {{QStringLiteral("MESSAGE"), MTFileTransferProgressPopup::stopNoticeText(error)}});
}

// ---- the screen-sharing download's connecting popup ----

namespace {

// The connecting popup as the session holds it. The popup window goes when it closes; whether the
// user cancelled it is kept, since the session reads that only when the file list arrives.
class ConnectingDownloadPopup : public PTLDownloadPopup {
public:
    explicit ConnectingDownloadPopup(MTFileTransferProgressPopup* popup) : popup_(popup) {
        QObject::connect(popup, &MLPopupWindowController::popupClosed, &guard_,
                         [this, popup] { cancelled_ = cancelled_ || popup->isCancelled(); });
    }
    bool isOpen() const override { return popup_ && !popup_->isClosed(); }
    void close() override {
        if (isOpen()) {
            popup_->closePopup();
        }
    }
    bool isCancelDowload() const override { return cancelled_ || (popup_ && popup_->isCancelled()); }
    void setIsCancelDowload(bool on) override {
        cancelled_ = on;
        if (popup_) {
            popup_->setIsCancelled(on);
        }
    }

private:
    QPointer<MTFileTransferProgressPopup> popup_;
    bool cancelled_ = false;
    QObject guard_;  // ends the connection to the popup with this holder
};

}  // namespace

std::shared_ptr<TLNotification> makeFileTransferNotice(const TLNotificationManager* manager,
                                                       const QString& title, const QString& savedPath) {
    // The package under which the phone's own app sends its notices, file transfers among them.
    const QString package = QStringLiteral("com.tvn.android.app.vyndesk");
    if (manager && manager->isBlockNotificationApp(package)) {
        return nullptr;
    }
    auto notice = std::make_shared<TLNotification>();
    notice->notiType = 103;
    notice->packageName = package;
    notice->setIconImage(Bundle::mainBundleEx().imageNamed(QStringLiteral("bubble_icon_received")),
                         QStringLiteral("bubble_icon_received"));
    notice->appName = PhoneEventsText::tlk(QStringLiteral("TLK_FEATURE_FILE_TRANSFER"));
    notice->title = title;
    notice->description = savedPath;
    return notice;
}

std::shared_ptr<PTLDownloadPopup> TransferComposition::showFileDownloadConnectingPopup() {
    if (!hasWidgets()) {
        return nullptr;
    }
    auto* popup = qobject_cast<MTFileTransferProgressPopup*>(
        MLPopupManager::sharedInstance().showFileDownloadConnectingPopupDelegate(nullptr));
    return popup ? std::make_shared<ConnectingDownloadPopup>(popup) : nullptr;
}

void showInterruptedTransferNotice(QWidget* mainWindow) {
    if (hasWidgets()) {
        MTFileTransferInterruptedByOtherDragDropPopup::showOnce(
            qobject_cast<LoomWireMainWindow*>(mainWindow));
    }
}

// ---- what the popups ask of the main controller ----

class TransferComposition::Services : public TransferPopupServices {
public:
    Services(LoomWireMainController& controller, PhoneEventsComposition* notifications)
        : controller_(controller), notifications_(notifications) {}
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
    void setTransferingFileDownload(bool on) override { controller_.setTransferingFileDownload(on); }

    // A whole download's notice goes to the notification bubble as the phone's own app's notice,
    // unless the user blocked that app's notices.
    void showCompletionNotice(const QString& title, const QString& savedPath) override {
        TLNotificationManager* manager = notifications_ ? notifications_->notifyManager() : nullptr;
        auto notice = makeFileTransferNotice(manager, title, savedPath);
        if (!notice) {
            VYN_LOG("File transfer notice not shown: blocked by the user");
            return;
        }
        VYN_LOG("File transfer notice handed to the notification bubble");
        if (notifications_) {
            notifications_->bubble().updateBubblePopupViewWitInfo(notice);
        }
    }

private:
    LoomWireMainController& controller_;
    PhoneEventsComposition* notifications_;
};

TransferComposition::TransferComposition(LoomWireMainController& controller,
                                         PhoneEventsComposition* notifications)
    : services_(std::make_unique<Services>(controller, notifications)) {
    registerTransferPopupClasses();
    if (hasWidgets()) {
        // The popup manager holds the transfer-stop alert's observer: it listens from the start,
        // since a download can fail (a missing folder, a refused name) before any popup was shown.
        MLPopupManager::sharedInstance();
    }
    TransferPopupServices::setInstance(services_.get());
}

TransferComposition::~TransferComposition() {
    TransferPopupServices::setInstance(nullptr);
}
