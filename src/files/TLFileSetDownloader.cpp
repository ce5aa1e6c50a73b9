#include "files/TLFileSetDownloader.h"

#include <errno.h>
#include <string.h>

#include <QPointer>

#include "foundation/VynDeskLogger.h"

TLFileSetDownloader::TLFileSetDownloader(TLFileList files, TLTransferServices* services)
    : files_(std::move(files)), services_(services ? services : &ownServices_) {}

TLFileSetDownloader::~TLFileSetDownloader() = default;

QString TLFileSetDownloader::findDestinationFolder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.mid(slash + 1);
}

void TLFileSetDownloader::exeStart() {
    const quint64 run = ++run_;
    completedFileCount_ = 0;
    skippedFileCount_ = 0;
    stopError_.reset();
    choiceForAll_.reset();
    if (!destinationDirectory_.isEmpty()) {
        continueStartWithDestination(destinationDirectory_);
        return;
    }
    QPointer<TLFileSetDownloader> self(this);
    services_->chooseDestinationDirectory([self, run](const QString& chosen) {
        if (!self || self->run_ != run || self->state() != SettingUp) {
            return;
        }
        if (chosen.isEmpty()) {
            VYN_LOG("TLFileSetDownloader: the folder choice was cancelled");
            self->stopWithError(Error{TLFileSetDownloaderErrorDomain, TLFileSetDownloaderErrorStopped,
                                      QStringLiteral("No folder was chosen.")});
            return;
        }
        self->continueStartWithDestination(chosen);
    });
}

Error TLFileSetDownloader::destinationFailure(const TLSafeDestination& destination) {
    const QString why =
        destination.openErrno() == ENOENT
            ? QStringLiteral("The folder \"%1\" does not exist.").arg(destination.path())
            : QStringLiteral("The folder \"%1\" cannot be opened (%2).")
                  .arg(destination.path(), QString::fromLocal8Bit(strerror(destination.openErrno())));
    return Error{TLFileSetDownloaderErrorDomain, TLFileSetDownloaderErrorNoDestination, why};
}

Error TLFileSetDownloader::refusedNameFailure(const QString& wireName, const QString& why) {
    return Error{TLFileSetDownloaderErrorDomain, TLFileSetDownloaderErrorRefusedName,
                 QStringLiteral("The phone's file \"%1\" was refused: %2.").arg(wireName, why)};
}

void TLFileSetDownloader::continueStartWithDestination(const QString& directory) {
    destinationDirectory_ = directory;
    destination_ = std::make_shared<TLSafeDestination>(directory);
    auto failBeforeStart = [this](const Error& error) {
        VYN_LOG("TLFileSetDownloader: %s", qPrintable(error.description));
        services_->showDownloadFailure(error);
        stopWithError(error);
    };
    if (!destination_->isOpen()) {
        failBeforeStart(destinationFailure(*destination_));
        return;
    }
    // Every name is checked before the first byte moves: a refused one stops the set with nothing
    // written, rather than after the files before it.
    for (const auto& file : files_) {
        QString why;
        if (file && !placeOfRecord(*file, &why)) {
            failBeforeStart(refusedNameFailure(file->fileName(), why));
            return;
        }
    }
    openFileTransferProgressPopup();
    didStart();
}

void TLFileSetDownloader::openFileTransferProgressPopup() {
    popup_ = services_->showFileDownloadPopup(files_, findDestinationFolder(destination_->path()), this);
    if (popup_) {
        popup_->setSavedPath(destination_->path());
    }
}

void TLFileSetDownloader::didStart() {
    MTOperator::didStart();
    if (popup_) {
        popup_->didFileTransferFinished(false);
    }
}

std::shared_ptr<TLFileDownloader> TLFileSetDownloader::startNextFileDownloader(const QStringList& paths,
                                                                               bool isContainFolder) {
    auto downloader = isContainFolder ? downloaderForFileAtIndexInModeFolderTransfer(currentIndex_, paths)
                                      : downloaderForFileAtIndex(currentIndex_);
    if (!downloader) {
        stopWithError(Error{TLFileSetDownloaderErrorDomain, TLFileSetDownloaderErrorRefusedName,
                            QStringLiteral("A file name from the phone was refused.")});
        return nullptr;
    }
    currentFileDownloader_ = downloader;
    downloader->prepare();
    startChildOperator(downloader);
    askAboutDuplicateIfNeeded(downloader, isContainFolder);
    return downloader;
}

void TLFileSetDownloader::askAboutDuplicateIfNeeded(const std::shared_ptr<TLFileDownloader>& downloader,
                                                    bool isContainFolder) {
    if (!asksAboutTakenNames() || !downloader->isOpen() || !downloader->isDuplicate()) {
        return;
    }
    if (choiceForAll_) {
        applyDuplicateChoice(*choiceForAll_);
        return;
    }
    questionOpen_ = true;
    const quint64 question = ++question_;
    TLDuplicateQuestion asked;
    asked.fileName = downloader->relativePath().section(QLatin1Char('/'), -1);
    asked.keepBothName = downloader->finalRelativePath().section(QLatin1Char('/'), -1);
    asked.pendingCount = pendingDuplicateCount(isContainFolder);
    QPointer<TLFileSetDownloader> self(this);
    services_->askDuplicateName(asked, [self, question](TLDuplicateChoice choice, bool applyToAll) {
        if (!self || !self->questionOpen_ || self->question_ != question) {
            return;
        }
        self->questionOpen_ = false;
        if (applyToAll) {
            self->choiceForAll_ = choice;
        }
        self->applyDuplicateChoice(choice);
        if (self && self->state() == Started) {
            self->duplicateQuestionAnswered();
        }
    });
}

int TLFileSetDownloader::pendingDuplicateCount(bool isContainFolder) const {
    // The phone's top-level folders take free names of their own, so only plain files can meet a
    // name that is taken further on.
    int count = 1;
    if (isContainFolder || !destination_) {
        return count;
    }
    for (qsizetype i = qsizetype(currentIndex_) + 1; i < files_.size(); ++i) {
        const std::optional<QString> name = files_[i] ? placeOfRecord(*files_[i], nullptr) : std::nullopt;
        count += name && destination_->exists(*name) ? 1 : 0;
    }
    return count;
}

void TLFileSetDownloader::applyDuplicateChoice(TLDuplicateChoice choice) {
    const std::shared_ptr<TLFileDownloader> downloader = currentFileDownloader_;
    if (!downloader) {
        return;
    }
    switch (choice) {
        case TLDuplicateChoice::Replace:
            downloader->setReplacesExisting(true);
            break;
        case TLDuplicateChoice::KeepBoth:
            break;
        case TLDuplicateChoice::NoCopy:
        case TLDuplicateChoice::Skip:
            VYN_LOG("TLFileSetDownloader: %s is not copied, as the user chose",
                    qPrintable(downloader->relativePath()));
            downloader->skipFile();
            ++skippedFileCount_;
            // The popup counts the file as done once it shows it as the current one.
            if (downloader->state() == Started) {
                if (popup_) {
                    popup_->didSkipCurrentFile();
                }
            } else {
                skipReportPending_ = true;
            }
            break;
        case TLDuplicateChoice::CancelAll:
            fileTransferPopupControllerDidCancelByUser();
            break;
    }
}

std::shared_ptr<TLFileDownloader> TLFileSetDownloader::makeDownloader(quint64 index,
                                                                      const QString& relativePath) {
    auto downloader = createDownloader(files_.value(qsizetype(index)), relativePath);
    downloader->setDelegate(this);
    downloader->setShouldNotFail(true);
    return downloader;
}

std::shared_ptr<TLFileDownloader> TLFileSetDownloader::createDownloader(const std::shared_ptr<TLFile>& file,
                                                                        const QString& relativePath) {
    return MTOperator::create<TLFileDownloader>(file, destination_, relativePath);
}

std::shared_ptr<TLFileDownloader> TLFileSetDownloader::downloaderForFileAtIndex(quint64 index) {
    if (index >= quint64(files_.size()) || !files_[qsizetype(index)]) {
        return nullptr;
    }
    QString why;
    const std::optional<QString> place = placeOfRecord(*files_[qsizetype(index)], &why);
    if (!place) {
        VYN_LOG("TLFileSetDownloader: file %llu refused: %s", static_cast<unsigned long long>(index),
                qPrintable(why));
        return nullptr;
    }
    const qsizetype slash = place->lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !destination_->makeFolders(place->left(slash), &why)) {
        VYN_LOG("TLFileSetDownloader: %s", qPrintable(why));
        return nullptr;
    }
    return makeDownloader(index, *place);
}

std::optional<QString> TLFileSetDownloader::placeOfRecord(const TLFile& record, QString* why) const {
    return TLSafePath::fileNameFromWireName(record.fileName(), why);
}

std::shared_ptr<TLFileDownloader> TLFileSetDownloader::downloaderForFileAtIndexInModeFolderTransfer(
    quint64 index, const QStringList& relativePaths) {
    if (index >= quint64(files_.size()) || index >= quint64(relativePaths.size())) {
        return nullptr;
    }
    QString why;
    const std::optional<QString> path =
        TLSafePath::relativePathFromWireName(relativePaths[qsizetype(index)], &why);
    if (!path) {
        VYN_LOG("TLFileSetDownloader: file %llu refused: %s", static_cast<unsigned long long>(index),
                qPrintable(why));
        return nullptr;
    }
    const qsizetype slash = path->lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !destination_->makeFolders(path->left(slash), &why)) {
        VYN_LOG("TLFileSetDownloader: %s", qPrintable(why));
        return nullptr;
    }
    return makeDownloader(index, *path);
}

void TLFileSetDownloader::stopFileTransfer() {
    if (currentFileDownloader_) {
        currentFileDownloader_->didErrorFileTransport();
    }
    stopWithError(Error{TLFileSetDownloaderErrorDomain, TLFileSetDownloaderErrorStopped,
                        QStringLiteral("The transfer was stopped.")});
}

void TLFileSetDownloader::fileDownloaderDidProgress(TLFileDownloader* downloader) {
    if (popup_) {
        popup_->setEstimatedRemainingTime(downloader->estimatedRemainingTime());
        popup_->didProgressDownloadingFileWithBytes(downloader->downloadedBytes());
    }
}

void TLFileSetDownloader::setBoolValue(bool on) {
    if (popup_) {
        popup_->setIsReDownload(on);
    }
}

void TLFileSetDownloader::childOperatorDidStart(MTOperator* child) {
    MTOperator::childOperatorDidStart(child);
    if (popup_) {
        popup_->didStartDownloadingNextFile();
        if (skipReportPending_ && child == currentFileDownloader_.get()) {
            popup_->didSkipCurrentFile();
        }
    }
    skipReportPending_ = false;
}

void TLFileSetDownloader::childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) {
    MTOperator::childOperatorDidStopWithError(child, error);
    if (error && popup_) {
        popup_->didFailWithError(*error);
    }
}

void TLFileSetDownloader::willStopWithError(const OptionalError& error) {
    stopError_ = error;
    MTOperator::willStopWithError(error);
}

void TLFileSetDownloader::exeStop() {
    if (questionOpen_) {
        questionOpen_ = false;
        services_->withdrawDuplicateQuestion();
    }
    // Whatever ended the set, a file still on its way is not left behind.
    if (currentFileDownloader_ && !currentFileDownloader_->isCompleted()) {
        currentFileDownloader_->didErrorFileTransport();
    }
    if (popup_) {
        TLFileDownloadPopup* popup = popup_;
        popup_ = nullptr;
        popup->didFileTransferFinishedWithResult(stopError_);
    }
    destination_.reset();
    destinationDirectory_.clear();
}
