// The session's hooks: files from and to the phone, the clipboard, media the phone shares,
// pause and resume, the gestures the phone asks for, and a few commands to the phone.
#include <algorithm>

#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>

#include "foundation/PhoneUrl.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCServices.h"
#include "screenshare/PTLController.h"
#include "screenshare/PTLDownloadRun.h"
#include "screenshare/PTLServices.h"
#include "screenshare/PTLSharePaths.h"
#include "screenshare/PTLUtil.h"
#include "stream/TLRTSPClientOperator.h"

namespace {

// A download refused before it starts: the user is told why, under the title of the low-space
// alert.
void alertRefusedDownload(PTLMainControllerServices* mc, qsizetype count, const QString& why) {
    VYN_LOG("Download refused: %s", qPrintable(why));
    if (mc) {
        mc->showAlert(count < 2 ? QStringLiteral("PC_VYN_BODY_COULDN’T_TRANSFER_ITEM")
                                : QStringLiteral("PC_VYN_BODY_COULDN’T_TRANSFER_ITEMS"),
                      why);
    }
}

QString refusedNameText(const QString& name) {
    return QStringLiteral("The phone's file \"%1\" was refused: its name would lead outside the folder.")
        .arg(name);
}

}  // namespace

qint64 PTLTransferServices::availableBytes(const QString& path) const {
    QStorageInfo info(path);
    if (!info.isValid() || !info.isReady()) {
        return -1;
    }
    return info.bytesAvailable();
}

namespace {
constexpr int kMaxUploadFiles = 100;
constexpr double kGestureStep = 0.05;
}  // namespace

// ---- Downloads from the phone ----

void PTLController::idcDidReceivefileTransferCountMessage(const QString& count) {
    defaultFileCount_ = count.toInt();
    if (env_.transfer) {
        downloadPopup_ = env_.transfer->showFileDownloadConnectingPopup(this);
    }
}

void PTLController::idcDidReceiveFileListShareWithFileInfos(const QList<PTLSharedFile>& files) {
    fileList_.clear();
    if (downloading_ || downloadRun_) {
        VYN_LOG("{ML} Download work already exist");
        // Lets go of the drag the phone started.
        if (uibc_.sender) {
            uibc_.sender->sendMouseDownInXY(-1, -1);
            uibc_.sender->sendMouseUpInXY(-1, -1);
        }
        return;
    }
    if (auto* w = window()) {
        w->setDragStart(true);
    }
    if (!files.isEmpty()) {
        fileList_ = files;
    }
}

void PTLController::sendDragDropMessageWithDestinationFolder(const QUrl& folder) {
    if (downloading_ || downloadRun_) {
        VYN_LOG("{ML} Download work already exist");
        return;
    }
    dropDestination_ = folder;
    const QString destination = folder.toLocalFile();
    if (!PTLSharePaths::isUsableDestination(destination)) {
        alertRefusedDownload(
            env_.mainController, 2,
            QStringLiteral(
                "The folder \"%1\" cannot take the phone's files: it is not a folder you can write to.")
                .arg(destination));
        endDownloadAttempt(true);
        return;
    }
    downloadRun_ = std::make_unique<PTLDownloadRun>(*this, destination);
    downloadRun_->start();
}

void PTLController::endDownloadAttempt(bool tellPhone) {
    if (downloadRun_) {
        downloadRun_.release()->deleteLater();
    }
    if (downloadPopup_ && downloadPopup_->isOpen()) {
        downloadPopup_->close();
    }
    downloading_ = false;
    if (env_.mainController) {
        env_.mainController->setIsTransferor(false);
        env_.mainController->setTransferingFileDownload(false);
    }
    if (tellPhone) {
        idcFileShareFinishMessageWithInfo(QStringLiteral("-1"));
    }
}

void PTLController::startPTLFileSetDownloaderWithFileListAndDes(const QList<PTLSharedFile>& files,
                                                                const QString& destination) {
    if (downloadRun_) {
        downloadRun_.release()->deleteLater();
    }
    if (files.isEmpty()) {
        return;
    }
    downloader_.reset();
    const bool withFolders = std::any_of(files.begin(), files.end(), [](const PTLSharedFile& f) {
        return f.fileName.contains(QLatin1Char('/'));
    });
    QList<PTLSharedFile> list = files;
    if (withFolders) {
        const auto plan = PTLSharePaths::prepareForDownloadFolderAtDestination(files, destination);
        if (!plan) {
            const auto bad = std::find_if(files.begin(), files.end(), [](const PTLSharedFile& f) {
                return !PTLSharePaths::isSafeRelativeName(f.fileName);
            });
            alertRefusedDownload(env_.mainController, files.size(),
                                 refusedNameText(bad != files.end() ? bad->fileName : QString()));
            endDownloadAttempt(true);
            return;
        }
        QString notMade;
        for (const QString& folder : plan->folders) {
            const bool ok = PTLSharePaths::createFolderUnder(destination, folder);
            VYN_LOG("Create folder %s %s", qPrintable(folder), ok ? "success!" : "failed!");
            if (!ok && notMade.isEmpty()) {
                notMade = folder;
            }
        }
        if (!notMade.isEmpty()) {
            alertRefusedDownload(env_.mainController, files.size(),
                                 QStringLiteral("The folder \"%1\" could not be made.").arg(notMade));
            endDownloadAttempt(true);
            return;
        }
        if (plan->files.isEmpty()) {
            if (downloadPopup_ && downloadPopup_->isOpen()) {
                downloadPopup_->close();
            }
            idcFileShareFinishMessageWithInfo(QStringLiteral("0"));
            return;
        }
        list = plan->files;
        VYN_LOG("Download will starts for files : %lu", static_cast<unsigned long>(list.size()));
    } else {
        for (const PTLSharedFile& f : files) {
            if (!PTLSharePaths::isSafeRelativeName(f.fileName)) {
                alertRefusedDownload(env_.mainController, files.size(), refusedNameText(f.fileName));
                endDownloadAttempt(true);
                return;
            }
        }
    }
    if (env_.transfer) {
        downloader_ = env_.transfer->createFileSetDownloader(list, destination,
                                                             !withFolders && ptlSupportSelectionPopup_);
    }
    if (!downloader_) {
        endDownloadAttempt(true);
        return;
    }
    downloading_ = true;
    downloaderFileCount_ = int(list.size());
    if (env_.mainController) {
        env_.mainController->setIsTransferor(true);
    }
    if (downloadPopup_ && downloadPopup_->isCancelDowload()) {
        downloader_.reset();
        downloading_ = false;
        if (env_.mainController) {
            env_.mainController->setIsTransferor(false);
        }
        downloadPopup_->setIsCancelDowload(false);
        idcFileShareFinishMessageWithInfo(QStringLiteral("-1"));
        return;
    }
    startChildOperator(downloader_);
    if (env_.mainController) {
        env_.mainController->didUseFunctionWithType(QStringLiteral("DocumentShare"));
    }
}

void PTLController::idcStartDragFile() {
    if (idc())
        idc()->sendDragDropMessage();
}

void PTLController::idcDidReceiveFileShareStopMessage() {
    if (uploader_) {
        auto up = std::move(uploader_);
        uploader_.reset();
        up->stop();
    }
}

void PTLController::idcFileShareFinishMessageWithInfo(const QString& info) {
    if (idc())
        idc()->sendFileShareFinishMessageWithInfo(info);
}

bool PTLController::isDownLoading() const {
    if (!stateController_) {
        return false;
    }
    if (uploader_) {
        return true;
    }
    return downloading_;
}

bool PTLController::fileTransferStop() {
    if (!stateController_) {
        return false;
    }
    if (uploader_) {
        terminatePending_ = false;
        return false;
    }
    if (downloader_ && downloading_) {
        if (downloader_->state() != Stopped) {
            terminatePending_ = true;
            downloader_->stopFileTransfer();
            return true;
        }
        downloader_.reset();
    }
    return false;
}

void PTLController::openFileTransferSkinActionWithTag(int tag) {
    if (!idc())
        return;
    if (tag == 1) {
        idc()->sendOpenFileTransferHistoryMessage();
    } else if (tag == 0) {
        idc()->sendOpenFileTransferBrowserActionMessage();
    }
}

// ---- Uploads to the phone ----

void PTLController::sendFilesWithUrls(const QList<QUrl>& urls) {
    auto* mc = env_.mainController;
    if (mc)
        mc->activateApplication();
    if (urls.size() > kMaxUploadFiles) {
        if (mc)
            mc->showAlert(QStringLiteral("TLK_Error"),
                          QStringLiteral("Can't transfer more than 100 files in once time"));
        return;
    }
    const bool hasFolder = std::any_of(urls.begin(), urls.end(),
                                       [](const QUrl& u) { return QFileInfo(u.toLocalFile()).isDir(); });
    const bool foldersAccepted = idc() && idc()->isDeviceSupportTransferFolder();
    QList<QUrl> items;
    for (const QUrl& u : urls) {
        const QFileInfo fi(u.toLocalFile());
        if (fi.isDir() && !foldersAccepted)
            continue;  // the phone takes no folders
        if (fi.suffix() == QStringLiteral("textClipping"))
            continue;
        items << u;
    }
    if (hasFolder && !foldersAccepted && mc) {
        mc->showAlert(QStringLiteral("TLK_Error"), QStringLiteral("TLK_FOLDER_CANNOT_TRANSFER"));
    }
    if (items.isEmpty())
        return;
    if (!uploader_ && env_.transfer) {
        uploader_ = env_.transfer->createFileSetUploader();
        if (uploader_)
            startChildOperator(uploader_);
    }
    if (!env_.transfer)
        return;
    const auto records = env_.transfer->addFileURLs(items, hasFolder && foldersAccepted);
    if (idc())
        idc()->sendFileShareWithFiles(records);
    if (mc)
        mc->didUseFunctionWithType(QStringLiteral("DocumentShare"));
}

// ---- Clipboard ----

void PTLController::pasteboardManagerDidChangeContent() {
    auto* t = env_.transfer;
    auto* mc = env_.mainController;
    if (!t || !mc)
        return;
    const QStringList types = t->pasteboardTypes();
    if (types.contains(QStringLiteral("text/uri-list"))) {
        VYN_LOG("[ClipboardSize] Pasteboard data type is File");
        mc->shouldSendClipboardWithFile(t->pasteboardFileUrls());
        return;
    }
    const bool fromOffice = std::any_of(types.begin(), types.end(), [](const QString& s) {
        return s.contains(QStringLiteral("com.microsoft"));
    });
    if (types.contains(QStringLiteral("text/html")) && !fromOffice) {
        mc->shouldSendClipboardWithHtmlText(t->pasteboardHtml());
        return;
    }
    mc->shouldSendClipboardWithText(t->pasteboardText());
}

void PTLController::idcDidReceiveClipboardText(const QString& text) {
    if (env_.transfer)
        env_.transfer->writeText(text);
}

// ---- Media ----

void PTLController::idcDidReceiveMediaShare(const PTLSharedFile& file) {
    const bool usb = record_ && record_->connectionType() == LoomWireConnectionTypeUSB;
    const QString peer = record_ ? record_->value(QStringLiteral("peerIpAddress")).toString() : QString();
    auto record = record_;
    // Over USB the forward of the address's port is asked for away from the main thread.
    mediaUrls_.resolve(
        QUrl(file.httpUrl), peer, usb,
        [record](int port) { return record ? record->connectionInfoForPort(port) : ServiceInfo{}; },
        record && record->forwardsWaitForDaemon(),
        [this](const std::optional<QUrl>& url) {
            if (!url) {
                VYN_LOG("Media share refused: the address is not the phone's");
                return;
            }
            playSharedMedia(*url);
        });
}

void PTLController::playSharedMedia(const QUrl& target) {
    gestureTimers_.push_back(clock_->schedule(0.1, false, [this, target] {
        auto* mc = env_.mainController;
        if (!mc)
            return;
        auto play = [mc, target] {
            mc->playMedia(target);
            mc->didUseFunctionWithType(QStringLiteral("MediaShare"));
        };
        if (mc->isFullScreenVisible()) {
            mc->leaveFullScreenThen(play);
        } else {
            play();
        }
    }));
}

// ---- Pause and resume ----

void PTLController::idcDidReceivePauseRequest() {
    if (auto* w = window())
        w->showPauseView();
    PTLUtil::sharedInstance().enableScreenSaver();
    PTLUtil::sharedInstance().setIsVynShowing(false);
}

void PTLController::idcDidReceiveResumeResponse() {
    if (auto* w = window())
        w->hidePauseView();
    PTLUtil::sharedInstance().disableScreenSaver();
}

void PTLController::idcDidReceiveResumeRequest() {
    idcDidReceiveResumeResponse();
}

void PTLController::showVynBuffer() {
    NotificationCenter::defaultCenter().post(QStringLiteral("Start_Vyn_Buffer"));
}

void PTLController::idcDidReceiveDeviceEvent() {
    if (env_.mainController)
        env_.mainController->requestUserAttention();
}

// ---- Gestures ----

void PTLController::showImageIntoMessageBox(bool lock) {
    gestureTimers_.push_back(clock_->schedule(1.0, false, [this, lock] {
        if (lock) {
            unlockDevice();
        } else {
            clickScreen();
        }
    }));
}

void PTLController::runGestureSteps(std::vector<std::function<void()>> steps) {
    // Step k runs k × 50 ms after the first.
    for (size_t k = 0; k < steps.size(); ++k) {
        auto fn = steps[k];
        if (k == 0) {
            fn();
        } else {
            gestureTimers_.push_back(clock_->schedule(kGestureStep * double(k), false, fn));
        }
    }
}

void PTLController::unlockDevice() {
    const QSizeF size = streamScreenSize();
    const unsigned w = unsigned(size.width());
    const unsigned h = unsigned(size.height());
    const int y = int(h * 4 / 5);
    const int step = int((int(w) - 20) / 10);
    VYN_LOG("Start point: (%u, %u)", 10u, unsigned(y));
    std::vector<std::function<void()>> steps;
    int endX = 10;
    if (ptlType() == 1) {
        steps.push_back([this, y] {
            if (!uibc_.sender)
                return;
            uibc_.sender->sendMouseDownInXY(10, y);
            uibc_.sender->sendMouseMoveToXY(10, y);
        });
        steps.push_back([] {});  // the wait after the first move
        for (int k = 1; k <= 10; ++k) {
            const int x = 10 + k * step;
            const bool last = k == 10;
            steps.push_back([this, x, y, last] {
                if (!uibc_.sender)
                    return;
                uibc_.sender->sendMouseMoveToXY(x, y);
                if (last)
                    uibc_.sender->sendMouseUpInXY(x, y);
            });
        }
        endX = 10 + 10 * step;
    } else if (ptlType() == 2) {
        steps.push_back([this, y] {
            if (eventShare_.sender)
                eventShare_.sender->sendMouseDownInXY(10, y);
        });
        for (int k = 1; k <= 9; ++k) {
            const int x = 10 + k * step;
            steps.push_back([this, x, y] {
                if (eventShare_.sender)
                    eventShare_.sender->sendMouseMoveInXY(x, y);
            });
        }
        const int x = 10 + 9 * step;
        steps.push_back([this, x, y] {
            if (eventShare_.sender)
                eventShare_.sender->sendMouseUpInXY(x, y);
        });
        endX = x;
    } else {
        return;
    }
    runGestureSteps(std::move(steps));
    VYN_LOG("End point: (%u, %u)", unsigned(endX), unsigned(y));
}

void PTLController::clickScreen() {
    const QSizeF size = streamScreenSize();
    const int x = int(size.width() * clickPoint_.x());
    const int y = int(size.height() * clickPoint_.y());
    std::vector<std::function<void()>> steps;
    steps.push_back([this, x, y] {
        if (uibc_.sender)
            uibc_.sender->sendMouseDownInXY(x, y);
    });
    for (int dx : {20, 25, 30, 35}) {
        steps.push_back([this, x, y, dx] {
            if (uibc_.sender)
                uibc_.sender->sendMouseMoveToXY(x + dx, y);
        });
    }
    steps.push_back([this, x, y] {
        if (uibc_.sender)
            uibc_.sender->sendMouseUpInXY(x + 35, y);
    });
    runGestureSteps(std::move(steps));
}
