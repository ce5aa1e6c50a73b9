// One file of a screen-sharing download: a single HTTP GET of the address the phone announced,
// its body written through the download base. The answer is examined before a byte is written
// (PTLHttpAnswer): an error status fails the file and never lands as its content. A body that
// ends short is asked for again from where it stopped (a Range request), up to three times; an
// answer that ignores the range starts the file over from zero, so a whole body is never appended
// to a partial one. Without any size (none announced, no Content-Length) the body is complete only
// when the connection ends without an error. After the last re-request the file fails, and with
// it its set: a file that could not be fetched is never passed over in silence.
//
// Only http to the phone's own address is fetched (PhoneUrl: over USB through the forward of the
// address's port); redirects are not followed.
//
// Threads: the main thread (the replies of the shared QNetworkAccessManager arrive there).
#pragma once

#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

#include "files/TLFileDownloader.h"
#include "foundation/PhoneUrl.h"

class QNetworkReply;

inline const QString PTLFileDownloadDomainGraceStop = QStringLiteral("PTLFileDownloadDomainGraceStop");
inline const QString PTLFileDownloadErrorDomain = QStringLiteral("PTLFileDownloadErrorDomain");
enum PTLFileDownloadErrorCode : int {
    PTLFileDownloadErrorRefusedAddress = 1,  // not http to the phone's address
    PTLFileDownloadErrorAnswer = 2,          // an error status, or a range that does not fit
    PTLFileDownloadErrorConnection = 3,      // no answer at all
    PTLFileDownloadErrorGaveUp = 4,          // still short after the last re-request
};

// How the phone's addresses are reached: the session's connection record as the download needs it.
struct PTLDownloadConnection {
    QString peerAddress;
    bool overUsb = false;
    // The forward of a phone port over USB (runs on a worker when `forwardsWait`).
    std::function<ServiceInfo(int)> forwardForPort;
    bool forwardsWait = false;
};

// A file record the phone announced in screen-sharing mode, with the address it is served at.
class PTLHttpFile : public TLFile {
public:
    QString className() const override { return QStringLiteral("IDCFileInfo"); }
    QString httpUrl() const { return httpUrl_; }
    void setHttpUrl(const QString& url) { httpUrl_ = url; }

private:
    QString httpUrl_;
};

class PTLFileDownloader : public TLFileDownloader {
    Q_OBJECT
public:
    static constexpr int kMaxReRequests = 3;
    static constexpr qint64 kReadBufferBytes = 4 << 20;
    static constexpr qint64 kReadChunkBytes = 1 << 20;

    PTLFileDownloader(std::shared_ptr<TLFile> file, std::shared_ptr<TLSafeDestination> destination,
                      QString relativePath, QUrl httpUrl, PTLDownloadConnection connectionInfo,
                      std::shared_ptr<QNetworkAccessManager> network);
    ~PTLFileDownloader() override;
    QString className() const override { return QStringLiteral("PTLFileDownloader"); }

    const PTLDownloadConnection& connectionInfo() const { return connectionInfo_; }
    void setConnectionInfo(const PTLDownloadConnection& info) { connectionInfo_ = info; }
    // The GET of the record's address, kept for re-requests (set once the address is resolved).
    const QNetworkRequest& missRequest() const { return missRequest_; }
    int countDownload() const { return countDownload_; }

protected:
    void exeStart() override;
    void exeStop() override;
    void exeGraceStop() override;

private:
    void sendRequest();
    void connectionDidReceiveResponse();
    void connectionDidReceiveData();
    void connectionDidFinishLoading();
    // Writes what the connection holds.
    void drain(QNetworkReply* reply);
    void fail(int code, const QString& why);

    QUrl httpUrl_;
    PTLDownloadConnection connectionInfo_;
    std::shared_ptr<QNetworkAccessManager> network_;
    PhoneUrlWaiter urls_;
    QNetworkRequest missRequest_;
    QPointer<QNetworkReply> downloadConnection_;
    QByteArray buffer_;
    int countDownload_ = 0;
    bool answered_ = false;  // the current request's answer was accepted
    quint64 askedFrom_ = 0;  // the offset the current request asked for
};
