// The KMS controller's file transfers: offers to the phone and the uploads that follow, and the
// downloads the phone starts (its request, its file-browser list).
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <utility>

#include "files/FileUtil.h"
#include "files/TLSafeDestination.h"
#include "foundation/Localized.h"
#include "foundation/VynDeskLogger.h"
#include "kms/KMSController.h"

namespace {

constexpr int kMaxNameLength = 100;

// Fills "%d" placeholders in order.
QString filled(QString format, std::initializer_list<qint64> numbers) {
    for (qint64 n : numbers) {
        const qsizetype at = format.indexOf(QLatin1String("%d"));
        if (at < 0) {
            break;
        }
        format.replace(at, 2, QString::number(n));
    }
    return format;
}

KMSFileInfoList fileInfosOf(const DictionaryCompanion& message) {
    KMSFileInfoList infos;
    for (const QVariant& v : message.value("fileInfos").toList()) {
        if (auto info =
                std::dynamic_pointer_cast<KMSFileInfo>(v.value<std::shared_ptr<DictionaryCompanion>>())) {
            infos.append(info);
        }
    }
    return infos;
}

bool isLongName(const QString& path) {
    return QFileInfo(path).completeBaseName().size() > kMaxNameLength;
}

}  // namespace

// ---- offers and uploads ----

bool KMSController::startFileSend(const QStringList& paths, qint64 fileOperation, qint64 dragDropId,
                                  const QString& sender) {
    if (!kmsCommunicator_) {
        return false;
    }
    auto notice = std::make_shared<KMSTypeFileTransferMessage>();
    notice->setSender(sender);
    kmsCommunicator_->sendDataCommonRequestMessage(notice);

    const bool folders = FileUtil::isContainingDirectory(paths);
    QString root;
    QStringList candidates;
    int longNames = 0;
    const std::optional<QStringList> list =
        folders ? FileUtil::listAllItemsFromURLs(paths) : FileUtil::fileURLsFilteringDirectoryFromURLs(paths);
    if (!list) {
        services_->showFileTransferStopPopup(
            filled(localized(QStringLiteral("TLK_FILE_TRANSFER_FAILED_CONTENT")), {FileUtil::kMaxItems}));
        return false;
    }
    if (folders) {
        VYN_LOG("startFileSend: isContainingDirectory");
        if (!list->isEmpty()) {
            root = QFileInfo(list->first()).absolutePath() + QLatin1Char('/');
        }
        for (const QString& item : list->mid(1)) {
            isLongName(item) ? void(++longNames) : candidates.append(item);
        }
    } else {
        VYN_LOG("startFileSend: only files");
        for (const QString& item : *list) {
            if (QFileInfo(item).suffix() == QLatin1String("textClipping")) {
                continue;
            }
            isLongName(item) ? void(++longNames) : candidates.append(item);
        }
    }
    if (candidates.isEmpty()) {
        if (longNames > 0) {
            services_->showFileTransferStopPopup(
                filled(localized(QStringLiteral("TLK_FILE_TRANSFER_COMPLETE_WITHOUT_LONGFILENAME")),
                       {0, longNames}));
        }
        return false;
    }
    const qint64 transferId = qint64(currentUploadTransferId_++);
    KMSFileSetUploader offer(candidates, transferId, root);
    if (offer.kmsFileInfos().isEmpty()) {
        kmsCommunicator_->sendFileTransferRequestErrorWithIdFileOperationDdIDErrorCode(
            transferId, fileOperation, dragDropId, 730);
        return false;
    }
    const qint64 errorCode =
        (offer.invalidFileUrls().isEmpty() && FileUtil::getCorruptedFileCount() == 0) || !folders ? 0 : 710;
    QSet<QString> offered;
    for (const auto& info : offer.kmsFileInfos()) {
        offered.insert(info->fullPath());
    }
    offeredUploads_.insert(transferId, offered);
    if (root.isEmpty()) {
        kmsCommunicator_->sendFileTransferRequestWithIdKmsFileInfosFileOperationDdIDErrorCode(
            transferId, offer.kmsFileInfos(), fileOperation, dragDropId, errorCode);
    } else {
        kmsCommunicator_->sendFileTransferRequestWithIdKmsFileInfosKmsEmptyFoldersFileOperationDdIDErrorCode(
            transferId, offer.kmsFileInfos(), {}, fileOperation, dragDropId, errorCode);
    }
    return true;
}

void KMSController::sendFileWithFileURLs(const QStringList& paths) {
    if (!kmsCommunicator_) {
        return;
    }
    if (downloader_ && downloader_->state() != Stopped) {
        VYN_LOG("Already downloading some files in KMS mode");
        return;
    }
    if (uploader_) {
        if (uploader_->state() != Stopped) {
            return;
        }
        fileTransferStop();  // prepared, never started: it goes
    }
    if (FileUtil::isContainingDirectory(paths) && !kmsCommunicator_->isSupportTransferFolder()) {
        services_->showTransferAlert(
            localized(QStringLiteral("TLK_Error"), QStringLiteral("Error")),
            QStringLiteral("Your Device doesnot support transfer Folder in KMS mode"));
        return;
    }
    startFileSend(paths, 2, -3, QStringLiteral("KMS"));
}

void KMSController::sendInitFileTransferRequestwithDDID(qint64 dragDropId) {
    const QStringList files = services_->clipboardFilePaths();
    if (files.isEmpty()) {
        return;
    }
    if (services_->transferingFile() || services_->transferingFileDownload() || uploader_ || downloader_) {
        VYN_LOG(
            "KMSController: the phone asked for the clipboard's files while a transfer runs; "
            "nothing is sent");
        return;
    }
    startFileSend(files, 0, dragDropId, QStringLiteral("Clipboard"));
}

void KMSController::kmsCommunicatorDidReceiveFileTransferResponse(
    KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferResponseMessage>& response) {
    const qint64 transferId = response->integerValue("transferId");
    const KMSFileInfoList infos = response->fileInfos();
    const QString itemsTitle = localized(QStringLiteral("PC_VYN_BODY_COULDN’T_TRANSFER_ITEMS"),
                                         QStringLiteral("Couldn't transfer items"));
    if (!response->result()) {
        offeredUploads_.remove(transferId);
        const bool noSpace = response->error() && response->error()->code() == 413;
        services_->showTransferAlert(
            infos.size() < 2 ? localized(QStringLiteral("PC_VYN_BODY_COULDN’T_TRANSFER_ITEM"),
                                         QStringLiteral("Couldn't transfer item"))
                             : itemsTitle,
            noSpace ? localized(QStringLiteral("PC_VYN_BODY_THERE_ISN'T_ENOUGH_SPACE_ON_YOUR_PHONE"),
                                QStringLiteral("There isn't enough space on your phone."))
                    : localized(QStringLiteral("PC_VYN_BODY_SOMETHING_WENT_WRONG"),
                                QStringLiteral("Something went wrong.")));
        return;
    }
    const qint64 code = response->integerValue("pcErrorCode");
    if (code == 760) {
        VYN_LOG("Ignoring all empty folders");
        offeredUploads_.remove(transferId);
        return;
    }
    if (code == 730) {
        offeredUploads_.remove(transferId);
        kmsCommunicator_->sendFileTransmissionSendCanceledMessage();
        services_->showTransferAlert(
            itemsTitle,
            localized(
                QStringLiteral("PC_VYN_BODY_SOME_ITEMS_COULDN’T_BE_TRANSFERRED_BECAUSE_THEY_ARE_CORRUPT"),
                QStringLiteral("Some items couldn't be transferred because they are corrupted.")));
        return;
    }
    if (code == 750) {
        offeredUploads_.remove(transferId);
        services_->showTransferAlert(
            itemsTitle,
            filled(
                localized(
                    QStringLiteral("PC_VYN_BODY_THE_MAXIMUM_NUMBER_OF_ITEMS_THAT_CAN_BE_TRANSFERRED_AT_"
                                   "THE_SAME_TIME_HAS_BEEN_REACHED_A_MAXIMUM_OF_PS_ITEMS_CAN_BE_TRANSFERRED"),
                    QStringLiteral("The maximum number of items that can be transferred at the same time "
                                   "has been reached. A maximum of %d items can be transferred.")),
                {FileUtil::kMaxItems}));
        return;
    }
    if (uploader_ || downloader_) {
        VYN_LOG("KMSController: a transfer is already running; the answer for %lld is not acted on",
                static_cast<long long>(transferId));
        return;
    }
    // Only what the user offered under this transfer id may go out, whatever the answer names.
    const auto offered = offeredUploads_.find(transferId);
    if (offered == offeredUploads_.end()) {
        VYN_LOG("KMSController: refused an answer for transfer %lld, which was never offered",
                static_cast<long long>(transferId));
        return;
    }
    QStringList paths;
    QString root;
    for (const auto& info : infos) {
        if (info->fullPath().isEmpty()) {
            VYN_LOG("#### There is no fullpath. maybe because of you copied from Windows. ####");
            return;
        }
        if (!offered->contains(info->fullPath())) {
            VYN_LOG("KMSController: refused a request for a file that was not offered in transfer %lld",
                    static_cast<long long>(transferId));
            return;
        }
        paths << info->fullPath();
        if (!info->parentFolder().isEmpty()) {
            root = info->parentFolder();
        }
    }
    offeredUploads_.erase(offered);
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('/'))) {
        root += QLatin1Char('/');
    }
    uploader_ = MTOperator::create<KMSFileSetUploader>(paths, transferId, root);
    uploader_->setDelegate(this);
    services_->setTransferingFile(true);
    if (TLTransferServices* transfer = services_->transferServices()) {
        TLFileList records;
        for (const auto& info : uploader_->kmsFileInfos()) {
            records << info;
        }
        uploadPopup_ = transfer->showFileUploadPopup(records, uploader_->findStartFolder(), this);
    }
    startUploaderWhenTheFileConnectionIsUp();
}

void KMSController::startUploaderWhenTheFileConnectionIsUp() {
    // On USB the channel counts as up before its file connection has finished connecting on its
    // own thread; an answer that comes quickly waits for it instead of failing the upload.
    MTOperator* files = kmsCommunicator_ ? kmsCommunicator_->fileSocketOperator() : nullptr;
    if (!files || files->state() != SettingUp) {
        startChildOperator(uploader_);
        return;
    }
    std::weak_ptr<KMSFileSetUploader> waiting = uploader_;
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto startIfStillWaiting = [this, waiting, connection] {
        QObject::disconnect(*connection);
        const auto uploader = waiting.lock();
        if (uploader && uploader == uploader_ && uploader->state() == Stopped) {
            startChildOperator(uploader_);
        }
    };
    *connection = QObject::connect(
        files, &MTOperator::stateChanged, this,
        [startIfStillWaiting](int state) {
            if (state != SettingUp) {
                startIfStillWaiting();
            }
        },
        Qt::QueuedConnection);
    if (files->state() != SettingUp) {  // it changed before the connection was made
        startIfStillWaiting();
    }
}

bool KMSController::fileSetUploaderWillStartNewFile(KMSFileSetUploader*, const KMSFileInfo& info) {
    if (uploadPopup_) {
        uploadPopup_->didStartDownloadingNextFile();
    }
    return kmsCommunicator_ && kmsCommunicator_->sendWillStartFileTransfer(info);
}

void KMSController::fileTransferPopupControllerDidCancelByUser() {
    if (uploader_ && uploader_->state() != Stopped) {
        uploader_->fileTransferPopupControllerDidCancelByUser();
    }
}

QVariantMap KMSController::transferFileInfo() {
    return uploader_ ? uploader_->transferFileInfo() : QVariantMap();
}

bool KMSController::fileSetUploaderSendFileData(KMSFileSetUploader*, const QByteArray& data) {
    return kmsCommunicator_ && kmsCommunicator_->sendFileData(data);
}

bool KMSController::fileSetUploaderDidEndFile(KMSFileSetUploader*, const KMSFileInfo& info) {
    return kmsCommunicator_ && kmsCommunicator_->sendDidEndFileTransfer(info);
}

void KMSController::fileSetUploaderDidCancel(KMSFileSetUploader*) {
    if (kmsCommunicator_) {
        kmsCommunicator_->sendFileTransmissionSendCanceledMessage();
    }
}

void KMSController::kmsCommunicatorCanSendMoreFileData(KMSCommunicator*) {
    if (uploader_) {
        uploader_->doNext();
    }
}

void KMSController::kmsCommunicatorDidCancelFileTransferByDevice(KMSCommunicator*) {
    if (uploader_) {
        uploader_->fileTransferPopupControllerDidCancelByUser();
    }
}

// ---- downloads ----

void KMSController::kmsCommunicatorDidReceiveFileTransferRequest(
    KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferRequestMessage>& request) {
    const qint64 transferId = request->integerValue("transferId");
    if (downloader_ || uploader_) {
        kmsCommunicator_->replyFileTransferRequestWithIdShouldProceed(transferId, false);
        return;
    }
    draggedFileShare_ = false;
    isTransferFolder_ = false;
    filesDownloadInTransferFolder_.clear();
    downloader_ = MTOperator::create<KMSFileSetDownloader>(request->fileInfos(), transferId,
                                                           services_->transferServices());
    services_->setTransferingFileDownload(true);
    startDownloader();
}

void KMSController::startDownloader() {
    // While the set waits for the user, the file connection takes nothing more of the phone.
    connect(downloader_.get(), &KMSFileSetDownloader::intakeHeldChanged, this, [this](bool held) {
        if (KMSFileSocketOperator* files =
                kmsCommunicator_ ? kmsCommunicator_->fileSocketOperator() : nullptr) {
            files->setIntakeHeld(held);
        }
    });
    startChildOperator(downloader_);
}

void KMSController::kmsComunicatorDidReceiveSendFileBrowserListMessage(
    KMSCommunicator*, const std::shared_ptr<KMSSendFileBrowserListNotificationMessage>& message) {
    if (downloader_) {
        releaseTransferLater(std::move(downloader_));
        return;
    }
    const KMSFileInfoList infos = fileInfosOf(*message);
    if (infos.isEmpty() || uploader_) {
        return;
    }
    downloader_ = MTOperator::create<KMSFileSetDownloader>(infos, message->integerValue("transferId"),
                                                           services_->transferServices());
    services_->setTransferingFileDownload(true);
    startTransferFileWhenDroped(captureFolderForDownload());
}

QString KMSController::captureFolderForDownload() const {
    const QString folder = services_->captureFolder();
    // Its default, the user's Downloads, may not exist yet on a new account: it is made when the
    // folder above it is there. A folder missing further up (an unplugged disk) is not made; the
    // set then says that it is missing.
    const QFileInfo info(folder);
    if (!folder.isEmpty() && !info.exists() && QFileInfo(info.absolutePath()).isDir()) {
        if (QDir().mkdir(folder)) {
            VYN_LOG("KMSController: made the capture folder %s", qPrintable(folder));
        } else {
            VYN_LOG("KMSController: cannot make the capture folder %s", qPrintable(folder));
        }
    }
    return folder;
}

void KMSController::refuseDownload(const Error& error) {
    VYN_LOG("KMSController: %s", qPrintable(error.description));
    if (TLTransferServices* transfer = services_->transferServices()) {
        transfer->showDownloadFailure(error);
    }
    kmsCommunicator_->replyFileTransferRequestWithIdShouldProceed(downloader_->transferId(), false);
    releaseTransferLater(std::move(downloader_));
    services_->setTransferingFileDownload(false);
}

void KMSController::startTransferFileWhenDroped(const QString& folder) {
    if (!downloader_) {
        return;
    }
    downloader_->setDestinationDirectory(folder);
    isTransferFolder_ = false;
    filesDownloadInTransferFolder_.clear();
    static const QString kFolderMarker = QStringLiteral(":@@:");
    for (const auto& file : downloader_->files()) {
        if (file->fileName().contains(QLatin1Char('/')) || file->fileName().endsWith(kFolderMarker)) {
            isTransferFolder_ = true;
        }
    }
    if (isTransferFolder_) {
        VYN_LOG("process KMS start transfer file/folder");
        // The phone's top-level folders take free names of their own ("name (n)"), so a tree never
        // mixes into a folder of the same name that is already there. A file at the top is named
        // as in every other download: the file downloader gives a taken name "name(n).ext". Every
        // name is checked before anything is created: one that would leave the destination
        // refuses the whole set.
        TLSafeDestination destination(folder);
        if (!destination.isOpen()) {
            refuseDownload(TLFileSetDownloader::destinationFailure(destination));
            return;
        }
        QHash<QString, QString> topNames;
        TLFileList kept;
        QStringList folders;
        std::optional<Error> refused;
        for (const auto& file : downloader_->files()) {
            QString name = file->fileName();
            const bool emptyFolder = file->fileSize() == 0 && name.endsWith(kFolderMarker);
            if (emptyFolder) {
                name.chop(kFolderMarker.size());
            }
            QString why;
            const std::optional<QString> relative = TLSafePath::relativePathFromWireName(name, &why);
            if (!relative) {
                refused = TLFileSetDownloader::refusedNameFailure(file->fileName(), why);
                break;
            }
            const qsizetype slash = relative->indexOf(QLatin1Char('/'));
            if (slash < 0 && !emptyFolder) {
                kept << file;
                filesDownloadInTransferFolder_ << *relative;
                continue;
            }
            const QString top = slash < 0 ? *relative : relative->left(slash);
            const QString rest = slash < 0 ? QString() : relative->mid(slash);
            if (!topNames.contains(top)) {
                QString free = top;
                for (int n = 1; destination.exists(free) && n < 100000; ++n) {
                    free = QStringLiteral("%1 (%2)").arg(top).arg(n);
                }
                topNames.insert(top, free);
            }
            const QString place = topNames.value(top) + rest;
            if (emptyFolder) {
                folders << place;
            } else {
                kept << file;
                filesDownloadInTransferFolder_ << place;
            }
        }
        if (refused) {
            refuseDownload(*refused);
            return;
        }
        for (const QString& f : folders) {
            QString why;
            if (!destination.makeFolders(f, &why)) {
                VYN_LOG("KMSController: %s", qPrintable(why));
            }
        }
        downloader_->setFiles(kept);
    }
    if (downloader_->files().isEmpty()) {
        releaseTransferLater(std::move(downloader_));
        services_->setTransferingFileDownload(false);
        return;
    }
    startDownloader();
}

void KMSController::kmsCommunicatorWillStartFileTransfer(KMSCommunicator*) {
    if (downloader_) {
        downloader_->willStartDownloadNextFile(filesDownloadInTransferFolder_, isTransferFolder_);
    }
}

void KMSController::kmsCommunicatorDidReceiveFileData(KMSCommunicator*, const QByteArray& data) {
    if (downloader_) {
        downloader_->didReceiveFileData(data);
    }
}

void KMSController::kmsCommunicatorDidEndFileTransfer(KMSCommunicator*) {
    if (downloader_) {
        downloader_->didFinishDownloadCurrentFile();
        // A drag's files come one at a time, each when asked for.
        if (draggedFileShare_ && downloader_ && downloader_->state() == Started) {
            postSendMeNextFileMessageWhenDragDrop();
        }
    }
}

// ---- the drag out of the phone ----

void KMSController::kmsCommunicatorDidReceiveDragReadyNotification(
    KMSCommunicator*, const std::shared_ptr<KMSDragReadyNotificationMessage>&) {
    fileTransferState_ = 1;
}

void KMSController::kmsCommunicatorDidReceiveDragStartNotification(
    KMSCommunicator*, const std::shared_ptr<KMSDragStartNotificationMessage>& message) {
    const qint64 transferId = message->integerValue("transferId");
    if (downloader_ || uploader_) {
        // One transfer at a time: the running one goes on, the drag's set is declined.
        kmsCommunicator_->sendDragDropFileTransferNotificationWithIdShouldProceed(transferId, false);
        return;
    }
    const KMSFileInfoList infos = fileInfosOf(*message);
    if (infos.isEmpty()) {
        return;
    }
    draggedFileShare_ = true;
    dragFileCount_ = int(infos.size());
    downloader_ = MTOperator::create<KMSFileSetDownloader>(infos, transferId, services_->transferServices());
    services_->setTransferingFileDownload(true);
    if (fileTransferState_ == 2) {
        // The drop on the desktop came first.
        fileTransferState_ = 4;
        startTransferFileWhenDroped(dropFolder_);
        return;
    }
    fileTransferState_ = 3;
}

void KMSController::screenManagerLeftMouseDragInPCScreen(KMSScreenManager*) {
    if ((fileTransferState_ == 1 || fileTransferState_ == 3) && !isStartedDragView_ &&
        (!downloader_ || downloader_->state() == Stopped)) {
        startDraggingFile();
    }
}

void KMSController::startDraggingFile() {
    isStartedDragView_ = true;
    VYN_LOG("drag start in PC screen.....!");
    QPointer<KMSController> self(this);
    services_->startDragOut(dragFileCount_, [self](const QString& folder, bool dropped) {
        if (self) {
            self->dropDestinationDirectory(folder, dropped);
        }
    });
}

void KMSController::dropDestinationDirectory(const QString& folder, bool dropped) {
    isStartedDragView_ = false;
    if (!folder.isEmpty()) {
        VYN_LOG("KMSController: the phone's files go to the folder of the drop");
        leftMouseUpInPCScreen(folder);
        return;
    }
    if (!dropped) {
        cancelDownloader();
        return;
    }
    // The drop landed on something that takes no promised files: the files go to the capture
    // folder, and the user is told where.
    const QString capture = captureFolderForDownload();
    if (capture.isEmpty()) {
        cancelDownloader();
        return;
    }
    services_->showTransferAlert(
        localized(QStringLiteral("TLK_FILE_TRANSFER"), QStringLiteral("File transfer")),
        QStringLiteral("The phone's files are saved in %1.").arg(capture));
    leftMouseUpInPCScreen(capture);
}

void KMSController::leftMouseUpInPCScreen(const QString& folder) {
    services_->closeFileCursorWindow();
    dropFolder_ = folder;
    if (fileTransferState_ == 1) {
        fileTransferState_ = 2;  // the file list is still to come
    } else if (fileTransferState_ == 3) {
        fileTransferState_ = 4;
        startTransferFileWhenDroped(folder);
    }
}

void KMSController::cancelDownloader() {
    fileTransferState_ = 0;
    if (downloader_ && downloader_->state() == Stopped && draggedFileShare_) {
        VYN_LOG("cancel downloader when drop in virtual screen...!");
        if (kmsCommunicator_) {
            kmsCommunicator_->sendDragDropFileTransferNotificationWithIdShouldProceed(
                downloader_->transferId(), false);
        }
        releaseTransferLater(std::move(downloader_));
        services_->setTransferingFileDownload(false);
    }
    draggedFileShare_ = false;
}

void KMSController::postSendMeNextFileMessageWhenDragDrop() {
    if (!downloader_ || !kmsCommunicator_) {
        return;
    }
    const qint64 next = qint64(downloader_->currentIndex()) + 1;
    const auto& files = downloader_->files();
    if (next < 0 || next >= files.size()) {
        return;
    }
    kmsCommunicator_->sendMeNextFileNotificationFileName(downloader_->transferId(), files[next]->fileName());
}

void KMSController::kmsCommunicatorDidFailFileTransfer(KMSCommunicator*) {
    VYN_LOG("> Enter");
    if (downloader_) {
        downloader_->phoneStoppedCurrentFile(true);
    }
}

void KMSController::kmsCommunicatorDidCancelFileTransfer(KMSCommunicator*) {
    if (downloader_) {
        downloader_->phoneStoppedCurrentFile(false);
    }
}

bool KMSController::fileTransferStop() {
    if (downloader_) {
        if (downloader_->state() == Stopped) {
            releaseTransferLater(std::move(downloader_));
            return false;
        }
        downloader_->stopFileTransfer();
        return true;
    }
    if (uploader_) {
        if (uploader_->state() == Stopped) {
            // It never started (it waited for the file connection): its popup ends here.
            if (TLFileUploadPopup* popup = std::exchange(uploadPopup_, nullptr)) {
                popup->didFileTransferFinishedWithResult(Error{KMSFileSetUploaderErrorDomain,
                                                               KMSFileSetUploaderErrorCancelled,
                                                               QStringLiteral("The upload was stopped.")});
            }
            releaseTransferLater(std::move(uploader_));
            services_->setTransferingFile(false);
            return false;
        }
        uploader_->fileTransferPopupControllerDidCancelByUser();
        return true;
    }
    return false;
}

// ---- children ----

void KMSController::fileTransferChildDidStop(MTOperator* child, const OptionalError& error) {
    if (downloader_ && child == downloader_.get()) {
        const bool byPhone = error && error->domain == KMSFileSetDownloaderErrorDomain &&
                             (error->code == KMSFileSetDownloaderErrorCancelledByPhone ||
                              error->code == KMSFileSetDownloaderErrorFailedOnPhone);
        if (error && !byPhone && kmsCommunicator_) {
            // Whatever ended the set here (the user, a refused name, a failed write), the phone
            // stops sending.
            VYN_LOG("KMSController: download %lld ended after %d files: %s",
                    static_cast<long long>(downloader_->transferId()), downloader_->completedFileCount(),
                    qPrintable(error->description));
            kmsCommunicator_->sendDidCancelFileTransfer();
        }
        releaseTransferLater(std::move(downloader_));
        services_->setTransferingFileDownload(false);
        draggedFileShare_ = false;
        fileTransferState_ = 0;
    } else if (uploader_ && child == uploader_.get()) {
        const bool cancelled = error && error->domain == KMSFileSetUploaderErrorDomain &&
                               error->code == KMSFileSetUploaderErrorCancelled;
        if (error && !cancelled && kmsCommunicator_) {
            VYN_LOG("KMSController: upload %lld failed after %d files: %s",
                    static_cast<long long>(uploader_->transferId()), uploader_->sentFileCount(),
                    qPrintable(error->description));
            kmsCommunicator_->sendDidFailFileTransfer();
        }
        if (TLFileUploadPopup* popup = std::exchange(uploadPopup_, nullptr)) {
            popup->didFileTransferFinishedWithResult(error);
        }
        releaseTransferLater(std::move(uploader_));
        services_->setTransferingFile(false);
    }
}

void KMSController::releaseTransferLater(std::shared_ptr<MTOperator> op) {
    // Released after the current call chain, which may still be inside the operator.
    QTimer::singleShot(0, this, [op = std::move(op)] {});
}
