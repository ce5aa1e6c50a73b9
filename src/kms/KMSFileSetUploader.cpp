#include "kms/KMSFileSetUploader.h"

#include <QFileInfo>

#include "files/FileUtil.h"
#include "foundation/VynDeskLogger.h"

// ---- one file ----

KMSFileUploader::KMSFileUploader(QString path, std::shared_ptr<KMSFileInfo> info)
    : path_(std::move(path)), info_(std::move(info)) {}

bool KMSFileUploader::open(QString* why) {
    const QFileInfo fi(path_);
    started_.start();
    uploadedBytes_ = 0;
    if (!fi.exists() || fi.isDir()) {
        isFolder_ = true;  // a folder, or an empty folder's entry: a start and an end, no data
        return true;
    }
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadOnly)) {
        *why = file_.errorString();
        return false;
    }
    return true;
}

QByteArray KMSFileUploader::nextBlock(int maxBytes) {
    if (isFolder_ || failed_ || maxBytes <= 0) {
        return {};
    }
    QByteArray chunk(maxBytes, Qt::Uninitialized);
    const qint64 n = file_.read(chunk.data(), maxBytes);
    if (n < 0) {
        failed_ = true;
        errorText_ = file_.errorString();
        VYN_LOG("streamError: %s", qPrintable(errorText_));
        return {};
    }
    if (n == 0) {
        return {};
    }
    chunk.truncate(n);
    uploadedBytes_ += quint64(n);
    const double e = double(started_.elapsed()) / 1000.0;
    const double rate = e > 0 ? double(uploadedBytes_) / e : 0;
    estimatedRemainingTime_ = rate > 0 ? double(info_->fileSize() - qint64(uploadedBytes_)) / rate : -1;
    return chunk;
}

// ---- the set ----

KMSFileSetUploader::KMSFileSetUploader(const QStringList& paths, qint64 transferId, const QString& root)
    : transferId_(transferId) {
    for (const QString& path : paths) {
        if (kmsFileInfos_.size() >= kMaxRecords) {
            break;
        }
        auto info = std::make_shared<KMSFileInfo>();
        const QFileInfo fi(path);
        if (root.isEmpty()) {
            if (!fi.exists() || fi.isDir() || fi.size() <= 0 || fi.fileName().isEmpty()) {
                invalidFileUrls_ << path;
                continue;
            }
            info->setFileName(fi.fileName());
            info->setFileSize(fi.size());
            info->setFullPath(path);
        } else {
            const QString relative = path.startsWith(root) ? path.mid(root.size()) : QString();
            if (fi.fileName() == FileUtil::kEmptyFolderMarker) {
                VYN_LOG("Empty Folder found ***");
                info->setFileName(relative.left(relative.lastIndexOf(QLatin1Char('/'))));
                info->setFileSize(0);
                info->setFullPath(path.left(path.size() - FileUtil::kEmptyFolderMarker.size() - 1));
                info->setParentFolder(QStringLiteral("previous"));
            } else if (!fi.exists() || relative.isEmpty() || (!fi.isDir() && fi.size() < 1)) {
                invalidFileUrls_ << path;
                continue;
            } else {
                info->setFileName(relative);
                info->setFileSize(fi.isDir() ? 0 : fi.size());
                info->setFullPath(path);
                info->setParentFolder(fi.isDir()                            ? QStringLiteral("previous")
                                      : relative.contains(QLatin1Char('/')) ? root
                                                                            : QString());
            }
        }
        kmsFileInfos_ << info;
        paths_ << path;
    }
    VYN_LOG("KMSFileSetUploader: %d URLs, %d invalid", int(paths.size()), int(invalidFileUrls_.size()));
}

KMSFileSetUploader::~KMSFileSetUploader() = default;

QString KMSFileSetUploader::findStartFolder() const {
    if (paths_.isEmpty()) {
        return {};
    }
    const QStringList parts = paths_.first().split(QLatin1Char('/'));
    return parts.size() >= 2 ? parts[parts.size() - 2] : QString();
}

QVariantMap KMSFileSetUploader::transferFileInfo() const {
    if (!current_) {
        VYN_LOG("_currentFileUploader is nill, returning nill");
        return {};
    }
    return {{QStringLiteral("TIME_TRANSFER"), current_->estimatedRemainingTime()},
            {QStringLiteral("BYTES_TRANSFER"), current_->uploadedBytes()}};
}

void KMSFileSetUploader::exeStart() {
    VYN_LOG("KMSFileSetUploader: start, %d records", int(kmsFileInfos_.size()));
    currentIndex_ = 0;
    inFlight_.clear();
    bytesInFlight_ = 0;
    cancelled_ = false;
    current_.reset();
    didStart();
    pump();
}

void KMSFileSetUploader::doNext() {
    if (!inFlight_.empty()) {
        bytesInFlight_ -= inFlight_.front();
        inFlight_.pop_front();
    }
    pump();
}

void KMSFileSetUploader::posted(qint64 bytes) {
    inFlight_.push_back(bytes);
    bytesInFlight_ += bytes;
}

void KMSFileSetUploader::pump() {
    // A delegate call may come back here (a stop, a cancel): one loop at a time.
    if (pumping_) {
        return;
    }
    pumping_ = true;
    while (!cancelled_ && state() == Started && int(inFlight_.size()) < kWritesInFlight) {
        if (!current_) {
            if (currentIndex_ >= quint64(kmsFileInfos_.size())) {
                if (inFlight_.empty()) {
                    VYN_LOG("KMSFileSetUploader: all %d files written", int(currentIndex_));
                    stop();
                }
                break;
            }
            const auto& info = kmsFileInfos_[qsizetype(currentIndex_)];
            current_ = std::make_unique<KMSFileUploader>(paths_[qsizetype(currentIndex_)], info);
            QString why;
            if (!current_->open(&why)) {
                fail(KMSFileSetUploaderErrorReadFailed,
                     QStringLiteral("cannot open %1: %2").arg(info->fileName(), why));
                break;
            }
            if (!delegate_ || !delegate_->fileSetUploaderWillStartNewFile(this, *info)) {
                fail(KMSFileSetUploaderErrorNotPosted, QStringLiteral("the file connection is not up"));
                break;
            }
            posted(0);
            continue;
        }
        if (bytesInFlight_ + kBlockBytes > kBytesInFlight) {
            break;  // a completed write makes room
        }
        const QByteArray chunk = current_->nextBlock(kBlockBytes);
        if (current_->failed()) {
            fail(KMSFileSetUploaderErrorReadFailed, current_->errorText());
            break;
        }
        if (!chunk.isEmpty()) {
            if (!delegate_->fileSetUploaderSendFileData(this, chunk)) {
                fail(KMSFileSetUploaderErrorNotPosted, QStringLiteral("the file connection is not up"));
                break;
            }
            posted(chunk.size());
            continue;
        }
        const auto& info = *current_->fileInfo();
        if (!current_->isFolder() && qint64(current_->uploadedBytes()) != info.fileSize()) {
            // The phone was promised a size; anything else is not the file the user offered.
            fail(KMSFileSetUploaderErrorFileChanged,
                 QStringLiteral("%1 changed while it was sent (%2 of %3 bytes)")
                     .arg(info.fileName())
                     .arg(current_->uploadedBytes())
                     .arg(info.fileSize()));
            break;
        }
        if (!delegate_->fileSetUploaderDidEndFile(this, info)) {
            fail(KMSFileSetUploaderErrorNotPosted, QStringLiteral("the file connection is not up"));
            break;
        }
        posted(0);
        ++currentIndex_;
        current_.reset();
    }
    pumping_ = false;
}

void KMSFileSetUploader::fail(int code, const QString& why) {
    VYN_LOG("KMSFileSetUploader: %s", qPrintable(why));
    current_.reset();
    stopWithError(Error{KMSFileSetUploaderErrorDomain, code, why});
}

void KMSFileSetUploader::fileTransferPopupControllerDidCancelByUser() {
    if (cancelled_ || state() != Started) {
        return;
    }
    cancelled_ = true;
    VYN_LOG("KMSFileSetUploader: cancelled at %d of %d", int(currentIndex_), int(kmsFileInfos_.size()));
    if (delegate_) {
        if (current_) {
            delegate_->fileSetUploaderDidEndFile(this, *current_->fileInfo());
        } else {
            VYN_LOG("Not posting the end message as kmsFileInfo not found!!!!");
        }
        delegate_->fileSetUploaderDidCancel(this);
    }
    current_.reset();
    stopWithError(Error{KMSFileSetUploaderErrorDomain, KMSFileSetUploaderErrorCancelled,
                        QStringLiteral("The upload was cancelled.")});
}

void KMSFileSetUploader::exeStop() {
    VYN_LOG("KMSFileSetUploader: stop");
    current_.reset();
}
