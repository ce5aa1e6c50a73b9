#include "transfer/PTLFileDownloader.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include "foundation/VynDeskLogger.h"
#include "transfer/PTLHttpAnswer.h"

PTLFileDownloader::PTLFileDownloader(std::shared_ptr<TLFile> file,
                                     std::shared_ptr<TLSafeDestination> destination, QString relativePath,
                                     QUrl httpUrl, PTLDownloadConnection connectionInfo,
                                     std::shared_ptr<QNetworkAccessManager> network)
    : TLFileDownloader(std::move(file), std::move(destination), std::move(relativePath)),
      httpUrl_(std::move(httpUrl)),
      connectionInfo_(std::move(connectionInfo)),
      network_(std::move(network)) {}

PTLFileDownloader::~PTLFileDownloader() {
    if (downloadConnection_) {
        downloadConnection_->disconnect(this);
        downloadConnection_->abort();
        downloadConnection_->deleteLater();
    }
}

void PTLFileDownloader::exeStart() {
    TLFileDownloader::exeStart();
    if (state() != SettingUp) {
        return;
    }
    countDownload_ = 0;
    if (httpUrl_.scheme() != QLatin1String("http")) {
        fail(PTLFileDownloadErrorRefusedAddress, QStringLiteral("not an http address"));
        return;
    }
    const PTLDownloadConnection& info = connectionInfo_;
    urls_.resolve(httpUrl_, info.peerAddress, info.overUsb, info.forwardForPort, info.forwardsWait,
                  [this](const std::optional<QUrl>& url) {
                      if (!url) {
                          fail(PTLFileDownloadErrorRefusedAddress,
                               QStringLiteral("the address is not the phone's"));
                          return;
                      }
                      missRequest_ = QNetworkRequest(*url);
                      // A redirect would lead past the address check: only the phone's answer counts.
                      missRequest_.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                                QNetworkRequest::ManualRedirectPolicy);
                      sendRequest();
                  });
}

void PTLFileDownloader::sendRequest() {
    QNetworkRequest request = missRequest_;
    askedFrom_ = downloadedBytes();
    if (askedFrom_ > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(askedFrom_) + '-');
    }
    answered_ = false;
    downloadConnection_ = network_->get(request);
    QNetworkReply* reply = downloadConnection_;
    // Bounded: the connection waits for the disk instead of piling the body up in memory (and
    // copying it again at every growth of the buffer).
    reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply == downloadConnection_) {
            connectionDidReceiveResponse();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == downloadConnection_) {
            connectionDidReceiveData();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == downloadConnection_) {
            connectionDidFinishLoading();
        }
    });
}

void PTLFileDownloader::connectionDidReceiveResponse() {
    QNetworkReply* reply = downloadConnection_;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (answered_ || !status.isValid()) {
        return;
    }
    auto header = [reply](const char* name) -> std::optional<QByteArray> {
        return reply->hasRawHeader(name) ? std::optional<QByteArray>(reply->rawHeader(name)) : std::nullopt;
    };
    const auto decision =
        PTLHttpAnswer::decide(status.toInt(), header("Content-Length"), header("Content-Range"), askedFrom_);
    if (decision.action == PTLHttpAnswer::Action::Fail) {
        fail(PTLFileDownloadErrorAnswer, decision.why);
        return;
    }
    if (decision.action == PTLHttpAnswer::Action::Restart) {
        VYN_LOG("{ML} %s: the phone sent the whole file again; starting it over",
                qPrintable(file()->fileName()));
        if (!truncateToStart()) {
            return;  // stopped with the error
        }
    }
    answered_ = true;
    if (totalBytes() == 0 && decision.total > 0) {
        setTotalBytes(decision.total);
    }
    if (state() == SettingUp) {
        didStart();
    }
}

void PTLFileDownloader::connectionDidReceiveData() {
    if (!answered_) {
        connectionDidReceiveResponse();
        if (!answered_) {
            return;
        }
    }
    drain(downloadConnection_);
}

void PTLFileDownloader::drain(QNetworkReply* reply) {
    // One buffer, reused: each piece is copied once from the connection and written from there.
    buffer_.resize(kReadChunkBytes);
    while (reply->bytesAvailable() > 0 && (state() == SettingUp || state() == Started)) {
        const qint64 n = reply->read(buffer_.data(), buffer_.size());
        if (n <= 0) {
            break;
        }
        if (!didReceiveFileData(n == buffer_.size() ? buffer_
                                                    : QByteArray::fromRawData(buffer_.constData(), n))) {
            break;
        }
    }
}

void PTLFileDownloader::connectionDidFinishLoading() {
    QNetworkReply* reply = downloadConnection_;
    downloadConnection_ = nullptr;
    reply->deleteLater();
    if (state() != SettingUp && state() != Started) {
        return;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        return;
    }
    if (!answered_) {
        connectionDidReceiveResponse();
    }
    if (!answered_) {
        if (state() == SettingUp || state() == Started) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            fail(status ? PTLFileDownloadErrorAnswer : PTLFileDownloadErrorConnection,
                 status ? QStringLiteral("HTTP status %1").arg(status) : reply->errorString());
        }
        return;
    }
    if (reply->bytesAvailable() > 0) {
        drain(reply);
        if (state() != Started) {
            return;
        }
    }
    const bool clean = reply->error() == QNetworkReply::NoError;
    // With a size known the bytes decide; without one, only a clean end of the connection does.
    const bool whole = totalBytes() > 0 ? downloadedBytes() >= totalBytes() : clean;
    if (whole) {
        OptionalError failure;
        if (!completeFile(&failure)) {
            stopWithError(failure ? failure
                                  : Error{TLFileDownloaderErrorDomain, TLFileDownloaderErrorWriteFailed,
                                          QStringLiteral("the file could not take its name")});
            return;
        }
        setValueOfReDownload(false);
        stop();
        return;
    }
    if (countDownload_ < kMaxReRequests) {
        VYN_LOG("{ML} %s ended after %llu of %llu bytes (%s): asking again", qPrintable(file()->fileName()),
                static_cast<unsigned long long>(downloadedBytes()),
                static_cast<unsigned long long>(totalBytes()),
                clean ? "clean end" : qPrintable(reply->errorString()));
        setValueOfReDownload(true);
        ++countDownload_;
        sendRequest();
        return;
    }
    VYN_LOG("don't continue download this file");
    fail(PTLFileDownloadErrorGaveUp,
         QStringLiteral("%1 still short after %2 re-requests").arg(file()->fileName()).arg(kMaxReRequests));
}

void PTLFileDownloader::fail(int code, const QString& why) {
    VYN_LOG("{ML} %s: %s", qPrintable(file() ? file()->fileName() : QString()), qPrintable(why));
    stopWithError(Error{PTLFileDownloadErrorDomain, code, why});
}

void PTLFileDownloader::exeStop() {
    urls_.stop();
    if (downloadConnection_) {
        QNetworkReply* reply = downloadConnection_;
        downloadConnection_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    TLFileDownloader::exeStop();
}

void PTLFileDownloader::exeGraceStop() {
    stopWithError(Error{PTLFileDownloadDomainGraceStop, 0, {}});
}
