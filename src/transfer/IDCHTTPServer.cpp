#include "transfer/IDCHTTPServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <QFile>
#include <QMimeDatabase>
#include <QRandomGenerator>

#include "foundation/VynDeskLogger.h"

namespace {
constexpr int kMaxIndexDigits = 9;
}

std::optional<QString> IDCHTTPConnection::filePathForURI(const QString& uri, const QString& token,
                                                         const QList<QUrl>& filePaths) {
    const QString prefix = kFileSharePath + token + QLatin1Char('/');
    if (token.isEmpty() || !uri.startsWith(prefix)) {
        return std::nullopt;
    }
    const QString digits = uri.mid(prefix.size());
    if (digits.isEmpty() || digits.size() > kMaxIndexDigits) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    const qsizetype index = digits.toLongLong();
    if (index >= filePaths.size() || !filePaths[index].isLocalFile()) {
        return std::nullopt;
    }
    return filePaths[index].toLocalFile();
}

IDCHTTPServer::IDCHTTPServer() {
    newOffer();
}

IDCHTTPServer::~IDCHTTPServer() {
    stop();
}

void IDCHTTPServer::newOffer() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (const quint32 w : words) {
        token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    }
    std::lock_guard lock(mutex_);
    token_ = token;
    filePaths_.clear();
}

QString IDCHTTPServer::token() const {
    std::lock_guard lock(mutex_);
    return token_;
}

int IDCHTTPServer::addFilePath(const QUrl& url) {
    std::lock_guard lock(mutex_);
    filePaths_ << url;
    return int(filePaths_.size() - 1);
}

std::optional<QUrl> IDCHTTPServer::filePathToSend(qint64 index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= filePaths_.size()) {
        return std::nullopt;
    }
    return filePaths_[index];
}

QList<QUrl> IDCHTTPServer::filePaths() const {
    std::lock_guard lock(mutex_);
    return filePaths_;
}

void IDCHTTPServer::setFilePaths(const QList<QUrl>& paths) {
    std::lock_guard lock(mutex_);
    filePaths_ = paths;
}

QString IDCHTTPServer::addressOf(int index, const QString& host) const {
    return QStringLiteral("http://%1:%2%3%4/%5")
        .arg(host)
        .arg(port_)
        .arg(IDCHTTPConnection::kFileSharePath, token())
        .arg(index);
}

bool IDCHTTPServer::start(const QString& address, int port, const QString& peer, QString* why) {
    stop();
    {
        std::lock_guard lock(mutex_);
        peer_ = peer;
    }
    server_ = std::make_unique<httplib::Server>();
    // A stop waits for the connections kept open between requests: keep that short.
    server_->set_keep_alive_timeout(1);
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        if (QString::fromStdString(req.remote_addr) != peer_) {
            VYN_LOG("File share request refused: not from the session's phone");
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::optional<QString> path;
        {
            std::lock_guard lock(mutex_);
            path = IDCHTTPConnection::filePathForURI(QString::fromStdString(req.path), token_, filePaths_);
        }
        const int fd = path ? ::open(QFile::encodeName(*path).constData(), O_RDONLY | O_CLOEXEC) : -1;
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) {
                ::close(fd);
            }
            res.status = 404;
            return;
        }
        const std::string mime = QMimeDatabase().mimeTypeForFile(*path).name().toStdString();
        res.set_content_provider(
            size_t(st.st_size), mime,
            [fd](size_t offset, size_t length, httplib::DataSink& sink) {
                char buffer[64 * 1024];
                const ssize_t n = ::pread(fd, buffer, std::min(length, sizeof buffer), off_t(offset));
                if (n <= 0) {
                    return false;  // the file shrank or cannot be read: the connection ends short
                }
                return sink.write(buffer, size_t(n));
            },
            [fd](bool) { ::close(fd); });
    });
    const std::string host = address.toStdString();
    const bool bound = port == 0 ? (port_ = server_->bind_to_any_port(host)) > 0
                                 : (port_ = port, server_->bind_to_port(host, port));
    if (!bound) {
        if (why) {
            *why = QStringLiteral("cannot listen on %1:%2").arg(address).arg(port);
        }
        server_.reset();
        port_ = 0;
        return false;
    }
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    // A stop before the loop runs would find nothing to stop and leave the thread listening.
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
    return true;
}

void IDCHTTPServer::stop() {
    if (server_) {
        server_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}
