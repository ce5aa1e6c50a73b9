#include "screenshare/PTLDownloadRun.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include "foundation/PhoneUrl.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCServices.h"
#include "screenshare/PTLController.h"
#include "screenshare/PTLSharePaths.h"

PTLDownloadRun::PTLDownloadRun(PTLController& session, QString destination)
    : session_(session), destination_(std::move(destination)) {}

PTLDownloadRun::~PTLDownloadRun() {
    if (poll_) {
        session_.clock().cancel(poll_);
    }
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void PTLDownloadRun::start() {
    VYN_LOG("==== Waiting for File list ====");
    pollFileList();
}

void PTLDownloadRun::pollFileList() {
    poll_ = 0;
    auto* mc = session_.env_.mainController;
    if (!mc || !mc->fileListFound()) {
        if (++attempts_ >= kFileListAttempts + 1) {
            VYN_LOG("==== File list NOT Found ====");
            fail();
            return;
        }
        poll_ = session_.clock().schedule(1.0, false, [this] { pollFileList(); });
        return;
    }
    files_ = session_.fileList_;
    VYN_LOG("==== Waiting for File list END ==== %lu", static_cast<unsigned long>(files_.size()));
    mc->setFileListFound(false);
    index_ = 0;
    total_ = 0;
    sizeNext();
}

void PTLDownloadRun::sizeNext() {
    for (; index_ < files_.size(); ++index_) {
        PTLSharedFile& f = files_[index_];
        if (f.fileSize > 0) {
            if (!addToTotal(f.fileSize)) {
                fail();
                return;
            }
            continue;
        }
        if (f.fileName.contains(PTLSharePaths::kEmptyFolderMarker)) {
            VYN_LOG("========= EmptyFolder found =======");
            f.fileSize = 0;
            continue;
        }
        const auto& record = session_.record_;
        const bool usb = record && record->connectionType() == LoomWireConnectionTypeUSB;
        // Over USB the phone names its file server on the loopback, as for the download itself
        // (the record of a USB connection has no peer address); the forward carries the port.
        const QString peer = usb      ? QStringLiteral("127.0.0.1")
                             : record ? record->value(QStringLiteral("peerIpAddress")).toString()
                                      : QString();
        urls_.resolve(
            QUrl(f.httpUrl), peer, usb,
            [record](int port) { return record ? record->connectionInfoForPort(port) : ServiceInfo{}; },
            record && record->forwardsWaitForDaemon(),
            [this, usb](const std::optional<QUrl>& url) {
                if (!url) {
                    VYN_LOG("Size probe refused: the address is not the phone's");
                    fail();
                    return;
                }
                probeSize(*url, usb);
            });
        return;
    }
    checkSpace();
}

void PTLDownloadRun::probeSize(const QUrl& url, bool usb) {
    // A redirect would lead the probe past the address check: only the phone's own answer counts.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    reply_ = network_.head(request);
    connect(reply_, &QNetworkReply::finished, this, [this, usb] {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->deleteLater();
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            VYN_LOG("Size probe failed: %s (HTTP %d)", qPrintable(reply->errorString()), status);
            fail();
            return;
        }
        if (!addToTotal(length)) {
            fail();
            return;
        }
        files_[index_].fileSize = length;
        // The USB phone may have gone while the probe ran.
        auto* mc = session_.env_.mainController;
        if (usb && mc && mc->usbConnectedStatus() == 0) {
            VYN_LOG("USB Connection Status = %d & transferingFileDownload = %d", 0, 0);
            fail();
            return;
        }
        ++index_;
        sizeNext();
    });
}

bool PTLDownloadRun::addToTotal(qint64 size) {
    // The sizes are the phone's word (its list, or the Content-Length of its answer, where Qt takes
    // negative values and numbers up to the 64-bit maximum): a negative size or a sum past the
    // maximum would wrap the total below the free space and pass the check.
    qint64 sum = 0;
    if (size < 0 || __builtin_add_overflow(total_, size, &sum)) {
        VYN_LOG("File size from the phone refused: %lld", static_cast<long long>(size));
        return false;
    }
    total_ = sum;
    return true;
}

void PTLDownloadRun::checkSpace() {
    const qint64 available =
        session_.env_.transfer ? session_.env_.transfer->availableBytes(destination_) : qint64(-1);
    if (available < 0) {
        VYN_LOG("Error retrieving resource keys: %s\n%s", qPrintable(destination_), "free space unreadable");
        fail();
        return;
    }
    VYN_LOG("Total Size = %ld", long(total_));
    VYN_LOG("Available capacity for important usage: %ld", long(available));
    if (available >= total_) {
        VYN_LOG("Storage is available");
        const auto files = files_;
        const auto destination = destination_;
        PTLController& session = session_;
        session.startPTLFileSetDownloaderWithFileListAndDes(files, destination);  // may delete this
        return;
    }
    VYN_LOG("not enough free disk space for the download: free some, then try again");
    if (auto* mc = session_.env_.mainController) {
        mc->showAlert(files_.size() < 2 ? QStringLiteral("PC_VYN_BODY_COULDN’T_TRANSFER_ITEM")
                                        : QStringLiteral("PC_VYN_BODY_COULDN’T_TRANSFER_ITEMS"),
                      QStringLiteral("PC_VYN_BODY_THERE_ISN'T_ENOUGH_SPACE_ON_YOUR_PC"));
    }
    fail();
}

void PTLDownloadRun::fail() {
    session_.endDownloadAttempt(true);  // deletes this
}
