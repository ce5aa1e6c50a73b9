#include "files/TLFileDownloader.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <utility>

#include "foundation/VynDeskLogger.h"

TLFileDownloader::TLFileDownloader(std::shared_ptr<TLFile> file,
                                   std::shared_ptr<TLSafeDestination> destination, QString relativePath)
    : file_(std::move(file)), destination_(std::move(destination)), relativePath_(std::move(relativePath)) {
    totalBytes_ = file_ && file_->fileSize() > 0 ? quint64(file_->fileSize()) : 0;
}

TLFileDownloader::~TLFileDownloader() {
    closeFile();
}

QString TLFileDownloader::destinationFilePath() const {
    return finalRelative_.isEmpty() ? QString() : destination_->absolutePath(finalRelative_);
}

QString TLFileDownloader::partialFilePath() const {
    return partialRelative_.isEmpty() ? QString() : destination_->absolutePath(partialRelative_);
}

bool TLFileDownloader::prepare() {
    if (prepared_) {
        return isOpen();
    }
    prepared_ = true;
    auto fail = [this](const QString& why) {
        VYN_LOG("{ML} %s", qPrintable(why));
        openFailure_ = Error{TLFileDownloaderErrorDomain, TLFileDownloaderErrorCannotOpen, why};
        return false;
    };
    if (relativePath_.isEmpty() || !destination_ || !destination_->isOpen()) {
        return fail(QStringLiteral("destinatiion path is nil"));
    }
    const std::optional<QString> free = destination_->freeName(relativePath_);
    if (!free) {
        return fail(QStringLiteral("> Could not determine file name for save captured image"));
    }
    const std::optional<QString> partial = destination_->freeName(*free + TLSafeDestination::kPartialSuffix);
    if (!partial) {
        return fail(QStringLiteral("> Could not determine file name for save captured image"));
    }
    QString why;
    fd_ = destination_->createFile(*partial, &why);
    if (fd_ < 0) {
        return fail(QStringLiteral("cannot create %1: %2").arg(*partial, why));
    }
    duplicate_ = *free != relativePath_;
    finalRelative_ = *free;
    partialRelative_ = *partial;
    downloadedBytes_ = 0;
    startedDated_ = QDateTime::currentDateTimeUtc();
    if (writesOnWriterThread_) {
        // The writer ends before this object does (closeFile), so its news may name `this`.
        writer_ = std::make_unique<TLFileWriter>(fd_, [this] {
            QMetaObject::invokeMethod(
                this, [this] { takeWriterNews(); }, Qt::QueuedConnection);
        });
        writer_->start();
    }
    return true;
}

void TLFileDownloader::exeStart() {
    // The subclasses report started (on the first data); the file itself opens in `prepare`, which
    // the set downloader runs at once so that no data can arrive before it.
    prepare();
    if (openFailure_) {
        stopWithError(openFailure_);
    }
}

bool TLFileDownloader::didReceiveFileData(const QByteArray& bytes) {
    if (fd_ < 0) {
        return false;
    }
    if (writer_) {
        if (!writer_->append(bytes)) {
            takeWriterNews();  // the failure it refused them for
            return false;
        }
        return true;
    }
    qsizetype written = 0;
    if (const int error = TLFileWriter::writeAll(fd_, bytes.constData(), bytes.size(), &written)) {
        downloadedBytes_ += quint64(written);
        failWrite(error);
        return false;
    }
    noteWritten(quint64(written));
    return true;
}

void TLFileDownloader::noteWritten(quint64 bytes) {
    downloadedBytes_ += bytes;
    const double e = double(startedDated_.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    if (e <= 0) {
        estimatedRemainingTime_ = -1;
    } else {
        const double r = double(downloadedBytes_) / e;
        if (r <= 0) {
            estimatedRemainingTime_ = -1;
        } else if (totalBytes_ > downloadedBytes_) {
            estimatedRemainingTime_ = double(totalBytes_ - downloadedBytes_) / r;
        }
    }
    if (!didCancelTransferFile_ && delegate_) {
        delegate_->fileDownloaderDidProgress(this);
    }
}

Error TLFileDownloader::failWrite(int error) {
    const QString why =
        QStringLiteral("write to %1: %2").arg(partialRelative_, QString::fromLocal8Bit(strerror(error)));
    VYN_LOG("{ML} %s", qPrintable(why));
    const Error failure{TLFileDownloaderErrorDomain, TLFileDownloaderErrorWriteFailed, why};
    stopWithError(failure);
    return failure;
}

void TLFileDownloader::takeWriterNews() {
    if (!writer_) {
        return;  // news of a writer that has ended: counted when it ended, or of no concern
    }
    const TLFileWriter::News news = writer_->takeNews();
    if (news.written > 0) {
        noteWritten(news.written);
    }
    if (news.error != 0 && writer_) {
        failWrite(news.error);
    }
}

bool TLFileDownloader::truncateToStart() {
    if (fd_ < 0) {
        return false;
    }
    if (writer_) {
        // What was handed over lands first (and is emptied below); a failure among it ends the file.
        writer_->drain();
        if (const int error = writer_->takeNews().error; error != 0) {
            failWrite(error);
            return false;
        }
    }
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        const QString why =
            QStringLiteral("empty %1: %2").arg(partialRelative_, QString::fromLocal8Bit(strerror(errno)));
        VYN_LOG("{ML} %s", qPrintable(why));
        stopWithError(Error{TLFileDownloaderErrorDomain, TLFileDownloaderErrorWriteFailed, why});
        return false;
    }
    downloadedBytes_ = 0;
    return true;
}

bool TLFileDownloader::completeFile(OptionalError* failure) {
    if (completed_) {
        return true;
    }
    if (fd_ < 0) {
        if (failure) {
            *failure = openFailure_;
        }
        return false;
    }
    auto writeFailure = [this, failure](const QString& why) {
        VYN_LOG("{ML} %s: %s", qPrintable(finalRelative_), qPrintable(why));
        if (failure) {
            *failure = Error{TLFileDownloaderErrorDomain, TLFileDownloaderErrorWriteFailed, why};
        }
        return false;
    };
    if (writer_) {
        // Every byte handed over is written before the file is synced and named.
        writer_->finish();
        const TLFileWriter::News news = writer_->takeNews();
        writer_.reset();
        if (news.written > 0) {
            noteWritten(news.written);
            if (fd_ < 0) {
                return false;  // ended (a cancel) while its last bytes were told
            }
        }
        if (news.error != 0) {
            const Error error = failWrite(news.error);
            if (failure) {
                *failure = error;
            }
            return false;
        }
    }
    // The bytes are on the disk before the file counts as whole: a full server or a lost mount
    // shows here (in the sync or the close), not as a file that looks whole and is not.
    const int fd = std::exchange(fd_, -1);
    const bool synced = ::fsync(fd) == 0;
    const int syncErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed) {
        const char* what = synced ? "close" : "fsync";
        return writeFailure(QStringLiteral("%1 of %2: %3")
                                .arg(QLatin1String(what), partialRelative_,
                                     QString::fromLocal8Bit(strerror(synced ? errno : syncErrno))));
    }
    if (file_ && file_->hasFileSize() && downloadedBytes_ < totalBytes_) {
        const QString why = QStringLiteral("%1 ended after %2 of %3 bytes; kept as %4")
                                .arg(finalRelative_)
                                .arg(downloadedBytes_)
                                .arg(totalBytes_)
                                .arg(partialRelative_);
        VYN_LOG("{ML} %s", qPrintable(why));
        if (failure) {
            *failure = Error{TLFileDownloaderErrorDomain, TLFileDownloaderErrorShort, why};
        }
        partialRelative_.clear();  // it stays, under the name that says it is partial
        return false;
    }
    QString why;
    bool placed = false;
    if (replacesExisting_ && destination_->exists(relativePath_)) {
        // One rename over the old file: it stays whole until the new one holds its name. Only a
        // regular file gives up its place; a folder or a link there keeps it and the file arrives
        // under a free name instead.
        placed = destination_->replaceRegularFile(partialRelative_, relativePath_, &why);
        if (placed) {
            finalRelative_ = relativePath_;
        } else {
            VYN_LOG("{ML} not replaced, %s is not a regular file: %s", qPrintable(relativePath_),
                    qPrintable(why));
        }
    }
    for (int attempt = 0; !placed && attempt < 100; ++attempt) {
        bool taken = false;
        placed = destination_->renameNoReplace(partialRelative_, finalRelative_, &why, &taken);
        if (placed || !taken) {
            break;  // done, or no other name would fare better
        }
        // Someone took the name while the file was arriving: the next free one.
        const std::optional<QString> free = destination_->freeName(relativePath_);
        if (!free) {
            break;
        }
        finalRelative_ = *free;
    }
    if (!placed) {
        return writeFailure(QStringLiteral("cannot give %1 its name: %2").arg(partialRelative_, why));
    }
    completed_ = true;
    partialRelative_.clear();
    if (!destination_->syncFolderOf(finalRelative_, &why)) {
        // The file is whole under its name, but its name may not survive a crash: not a success.
        return writeFailure(why);
    }
    return true;
}

void TLFileDownloader::didErrorFileTransport() {
    closeFile();
    if (!partialRelative_.isEmpty()) {
        destination_->removeRegularFile(partialRelative_);
        partialRelative_.clear();
    }
}

void TLFileDownloader::skipFile() {
    skipped_ = true;
    didErrorFileTransport();
}

void TLFileDownloader::setValueOfReDownload(bool on) {
    if (delegate_) {
        delegate_->setBoolValue(on);
    }
}

void TLFileDownloader::stopWithError(const OptionalError& error) {
    if (error) {
        didErrorFileTransport();
    }
    MTOperator::stopWithError(error);
}

void TLFileDownloader::exeStop() {
    closeFile();
    startedDated_ = {};
}

void TLFileDownloader::closeFile() {
    if (writer_) {
        // Stops writing at once; the descriptor closes only once the writer is done with it.
        writer_->abandon();
        writer_.reset();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
