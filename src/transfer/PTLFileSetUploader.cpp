#include "transfer/PTLFileSetUploader.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include "files/FileUtil.h"
#include "foundation/VynDeskLogger.h"

PTLFileSetUploader::PTLFileSetUploader(PTLUploadAddress address) : address_(std::move(address)) {}

PTLFileSetUploader::~PTLFileSetUploader() = default;

void PTLFileSetUploader::exeStart() {
    QString why;
    if (!server_.start(address_.ourIpAddress, address_.port, address_.peerAddress, &why)) {
        VYN_LOG("PTLFileSetUploader: %s", qPrintable(why));
        stopWithError(Error{QStringLiteral("IDCHTTPServerErrorDomain"), 1, why});
        return;
    }
    didStart();
}

void PTLFileSetUploader::exeStop() {
    server_.stop();
    records_.clear();
}

QString PTLFileSetUploader::extractMimeType(const QUrl& url) {
    return QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name();
}

PTLOfferedFile PTLFileSetUploader::idcFileInfoForFileURL(const QUrl& url, bool isContainFolder) {
    const QString path = url.toLocalFile();
    PTLOfferedFile record;
    if (path.endsWith(QLatin1Char('/') + FileUtil::kParentFolderMarker)) {
        record.fileName = path.left(path.size() - FileUtil::kParentFolderMarker.size() - 1);
        return record;
    }
    if (path.endsWith(QLatin1Char('/') + FileUtil::kEmptyFolderMarker)) {
        record.fileName = path.left(path.size() - FileUtil::kEmptyFolderMarker.size() - 1);
        record.fileSize = 0;
        record.mimeType = QString();
        record.httpUrl = server_.addressOf(server_.addFilePath(url), address_.ourIpAddress);
        return record;
    }
    const QFileInfo info(path);
    record.fileName = isContainFolder ? path : info.fileName();
    if (info.exists()) {
        record.fileSize = info.size();
    }
    record.mimeType = extractMimeType(url);
    record.httpUrl = server_.addressOf(server_.addFilePath(url), address_.ourIpAddress);
    return record;
}

QList<PTLOfferedFile> PTLFileSetUploader::addFileURLs(const QList<QUrl>& urls, bool isContainFolder) {
    urls_ = urls;
    server_.newOffer();
    records_.clear();
    for (const QUrl& url : urls_) {
        if (records_.size() >= kMaxFiles) {
            break;
        }
        records_ << idcFileInfoForFileURL(url, isContainFolder);
    }
    return records_;
}
