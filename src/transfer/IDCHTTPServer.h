// The embedded HTTP server of a screen-sharing upload: it serves the files the computer offers to
// the phone, each at "/fileshare/<token>/<index>", and nothing else.
//
// Every offer draws a new random token (128 bits), so an address is good for its own offer only
// and cannot be guessed; the server listens on the session's own address only (never on every
// interface), and answers requests from the session's phone only (its address; over USB the local
// end of the forwarded connection). A path that is not an offered index under the current token
// is not found. Files are streamed from the disk in chunks as the phone reads them, with byte
// ranges, never held in memory whole.
//
// Served by the media module's HTTP server (FileShareServers.h, on cpp-httplib), which serves
// connections on threads of its own; the policy above is this class's.
//
// Threads: `start`, `stop` and the offer calls on the owner's thread (the main thread); requests
// are answered on the server's threads, which read the offer under `mutex_`.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>
#include <optional>

#include "transfer/FileShareServers.h"

// The mapping from a request path to an offered file.
namespace IDCHTTPConnection {
inline const QString kFileSharePath = QStringLiteral("/fileshare/");
// The local path of the file that `uri` names under `token` in `filePaths`, or none: the path
// must be exactly "/fileshare/<token>/<decimal index>" with an index below the count.
std::optional<QString> filePathForURI(const QString& uri, const QString& token, const QList<QUrl>& filePaths);
}  // namespace IDCHTTPConnection

class IDCHTTPServer : private FileShareAnswerer {
public:
    static constexpr int kDefaultPort = 8081;

    IDCHTTPServer();
    ~IDCHTTPServer() override;
    IDCHTTPServer(const IDCHTTPServer&) = delete;
    IDCHTTPServer& operator=(const IDCHTTPServer&) = delete;

    // Listens on `address` (the session's own) at `port` (0: any free port) and answers only
    // requests from `peer`. False (the reason in `why`) when it cannot listen.
    bool start(const QString& address, int port, const QString& peer, QString* why = nullptr);
    void stop();
    bool isRunning() const { return listener_ != nullptr; }
    int port() const { return port_; }

    // Starts a new offer: a new token, and no file offered yet.
    void newOffer();
    QString token() const;
    // Offers a file; its index.
    int addFilePath(const QUrl& url);
    // The offered file at `index`, or none.
    std::optional<QUrl> filePathToSend(qint64 index) const;
    QList<QUrl> filePaths() const;
    void setFilePaths(const QList<QUrl>& paths);
    // The address of the file at `index`, for the phone: "http://host:port/fileshare/token/index".
    QString addressOf(int index, const QString& host) const;

private:
    // ---- FileShareAnswerer (the server's threads) ----
    bool accepts(const std::string& remoteAddress) override;
    FileShareAnswer answer(const std::string& path) override;

    mutable std::mutex mutex_;  // guards token_, filePaths_ and peer_ (read by the server's threads)
    QString token_;
    QList<QUrl> filePaths_;
    QString peer_;
    int port_ = 0;
    std::unique_ptr<FileShareListener> listener_;
};
