#include "kms/KMSFileSetDownloader.h"

#include <utility>

#include "foundation/VynDeskLogger.h"

namespace {

TLFileList asFiles(const KMSFileInfoList& infos) {
    TLFileList files;
    for (const auto& info : infos) {
        files << info;
    }
    return files;
}

}  // namespace

void KMSFileDownloader::exeStart() {
    TLFileDownloader::exeStart();
    if (state() == SettingUp) {
        didStart();
    }
}

void KMSFileDownloader::exeGraceStop() {
    stopWithError(Error{KMSFileDownloadGraceStopDomain, 0, {}});
}

KMSFileSetDownloader::KMSFileSetDownloader(const KMSFileInfoList& files, qint64 transferId,
                                           TLTransferServices* services)
    : TLFileSetDownloader(asFiles(files), services), transferId_(transferId) {}

Error KMSFileSetDownloader::cancelError() {
    return Error{KMSFileSetDownloaderErrorDomain, KMSFileSetDownloaderErrorCancelledByUser,
                 QStringLiteral("KMS File Download is Canceled by User.")};
}

void KMSFileSetDownloader::exeStart() {
    setCurrentIndex(~quint64(0));  // the first start message makes it 0
    TLFileSetDownloader::exeStart();
}

std::shared_ptr<TLFileDownloader> KMSFileSetDownloader::createDownloader(const std::shared_ptr<TLFile>& file,
                                                                         const QString& relativePath) {
    auto downloader = MTOperator::create<KMSFileDownloader>(file, destination(), relativePath);
    // The phone's data arrive as fast as the link moves them; written here, they would cost the
    // main thread as much as the link does.
    downloader->setWritesOnWriterThread(true);
    return downloader;
}

bool KMSFileSetDownloader::holdBack(bool isData, std::function<void()> handle) {
    // Data of the file the question is about go on to its partial file; anything else waits
    // behind the question, and once something waits, everything after it does too.
    const bool wait = heldBack_.empty() ? !isData && isWaitingForDuplicateAnswer() : true;
    if (!wait) {
        return false;
    }
    heldBack_.push_back({isData, std::move(handle)});
    updateIntake();
    return true;
}

void KMSFileSetDownloader::updateIntake() {
    const bool held = state() == Started && (isWaitingForDuplicateAnswer() || !heldBack_.empty());
    if (held != intakeHeld_) {
        intakeHeld_ = held;
        emit intakeHeldChanged(held);
    }
}

void KMSFileSetDownloader::duplicateQuestionAnswered() {
    if (replaying_) {
        return;  // the replay below goes on
    }
    replaying_ = true;
    while (!heldBack_.empty() && state() == Started) {
        if (isWaitingForDuplicateAnswer() && !heldBack_.front().isData) {
            break;  // a new question: the rest waits for its answer
        }
        HeldBack next = std::move(heldBack_.front());
        heldBack_.pop_front();
        next.handle();
    }
    replaying_ = false;
    updateIntake();
}

void KMSFileSetDownloader::exeStop() {
    heldBack_.clear();
    if (std::exchange(intakeHeld_, false)) {
        emit intakeHeldChanged(false);
    }
    TLFileSetDownloader::exeStop();
}

void KMSFileSetDownloader::willStartDownloadNextFile(const QStringList& relativePaths, bool isContainFolder) {
    if (state() != Started || holdBack(false, [this, relativePaths, isContainFolder] {
            startNextFile(relativePaths, isContainFolder);
        })) {
        return;
    }
    startNextFile(relativePaths, isContainFolder);
}

void KMSFileSetDownloader::startNextFile(const QStringList& relativePaths, bool isContainFolder) {
    const quint64 next = currentIndex() + 1;
    if (next >= quint64(files().size())) {
        VYN_LOG("KMSFileSetDownloader: the phone started a file it never announced");
        stopWithError(Error{KMSFileSetDownloaderErrorDomain, KMSFileSetDownloaderErrorUnannouncedFile,
                            QStringLiteral("The phone sent more files than it announced.")});
        return;
    }
    if (const auto& previous = currentFileDownloader(); previous && !previous->isCompleted()) {
        // A start without the previous file's end: that file never arrived whole.
        previous->didErrorFileTransport();
    }
    setCurrentIndex(next);
    startNextFileDownloader(relativePaths, isContainFolder);
    updateIntake();  // a taken name opens the question
}

void KMSFileSetDownloader::didReceiveFileData(const QByteArray& bytes) {
    if (state() != Started || holdBack(true, [this, bytes] { writeFileData(bytes); })) {
        return;
    }
    writeFileData(bytes);
}

void KMSFileSetDownloader::writeFileData(const QByteArray& bytes) {
    const auto& downloader = currentFileDownloader();
    if (state() != Started || !downloader || downloader->isCompleted() || !downloader->isOpen()) {
        return;
    }
    downloader->didReceiveFileData(bytes);
}

void KMSFileSetDownloader::didFinishDownloadCurrentFile() {
    if (state() != Started || holdBack(false, [this] { finishCurrentFile(); })) {
        return;
    }
    finishCurrentFile();
}

void KMSFileSetDownloader::finishCurrentFile() {
    const auto downloader = currentFileDownloader();
    if (state() != Started || !downloader) {
        return;
    }
    if (downloader->isSkipped()) {
        downloader->stop();
        if (currentIndex() + 1 >= quint64(files().size())) {
            stop();
        }
        return;
    }
    OptionalError failure;
    if (!downloader->completeFile(&failure)) {
        stopWithError(failure ? failure
                              : Error{TLFileDownloaderErrorDomain, TLFileDownloaderErrorCannotOpen,
                                      QStringLiteral("The file could not be written.")});
        return;
    }
    noteFileCompleted();
    downloader->stop();
    if (currentIndex() + 1 >= quint64(files().size())) {
        VYN_LOG("KMSFileSetDownloader: all %d files received", completedFileCount());
        stop();
    }
}

void KMSFileSetDownloader::phoneStoppedCurrentFile(bool failed) {
    if ((state() != Started && state() != SettingUp) ||
        holdBack(false, [this, failed] { stopCurrentFile(failed); })) {
        return;
    }
    stopCurrentFile(failed);
}

void KMSFileSetDownloader::stopCurrentFile(bool failed) {
    if (state() != Started && state() != SettingUp) {
        return;
    }
    if (const auto& downloader = currentFileDownloader(); downloader && !downloader->isCompleted()) {
        // Whole, it takes its name; short, it keeps the partial one.
        if (downloader->completeFile()) {
            noteFileCompleted();
        }
        downloader->stop();
    }
    stopWithError(failed ? Error{KMSFileSetDownloaderErrorDomain, KMSFileSetDownloaderErrorFailedOnPhone,
                                 QStringLiteral("The phone could not send the files.")}
                         : Error{KMSFileSetDownloaderErrorDomain, KMSFileSetDownloaderErrorCancelledByPhone,
                                 QStringLiteral("The phone cancelled the transfer.")});
}

void KMSFileSetDownloader::fileTransferPopupControllerDidCancelByUser() {
    if (const auto& downloader = currentFileDownloader()) {
        downloader->setDidCancelTransferFile(true);
        downloader->didErrorFileTransport();
    }
    stopWithError(cancelError());
}
