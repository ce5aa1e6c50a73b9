// The second way of offering the computer's files to the phone in screen-sharing mode: the
// computer serves them itself (IDCHTTPServer) and describes each by a record with its address,
// which the session sends on the device event channel. Nothing in the running system starts it
// yet; the session's file-send handler is its caller.
//
// Threads: the main thread.
#pragma once

#include <QList>
#include <QUrl>
#include <optional>

#include "foundation/MTOperator.h"
#include "transfer/IDCHTTPServer.h"

// One offered entry as the phone is told of it.
struct PTLOfferedFile {
    QString fileName;
    std::optional<qint64> fileSize;
    QString mimeType;
    QString httpUrl;  // empty: not served (the selection's parent folder)
};

// Where the server listens and whom it answers: the session's connection record, as the upload
// needs it.
struct PTLUploadAddress {
    QString ourIpAddress;  // the computer's address in the session: listened on, put in addresses
    QString peerAddress;   // the only address requests are answered from
    int port = IDCHTTPServer::kDefaultPort;
};

class PTLFileSetUploader : public MTOperator {
    Q_OBJECT
public:
    static constexpr int kMaxFiles = 100;

    explicit PTLFileSetUploader(PTLUploadAddress address);
    ~PTLFileSetUploader() override;
    QString className() const override { return QStringLiteral("PTLFileSetUploader"); }

    // A new offer (a new token): a record per URL, in order, at most kMaxFiles.
    QList<PTLOfferedFile> addFileURLs(const QList<QUrl>& urls, bool isContainFolder);
    PTLOfferedFile idcFileInfoForFileURL(const QUrl& url, bool isContainFolder);
    static QString extractMimeType(const QUrl& url);

    const QList<PTLOfferedFile>& records() const { return records_; }
    IDCHTTPServer& server() { return server_; }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    PTLUploadAddress address_;
    IDCHTTPServer server_;
    QList<QUrl> urls_;
    QList<PTLOfferedFile> records_;
};
