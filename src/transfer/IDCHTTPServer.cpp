#include "transfer/IDCHTTPServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QMimeDatabase>
#include <QRandomGenerator>

#include "foundation/MediaModule.h"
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
    FileShareServers* servers = FileShareServers::get();
    if (!servers) {
        if (why) {
            *why = QStringLiteral("no HTTP server: %1").arg(MediaModule::module().loadError());
        }
        return false;
    }
    listener_ = servers->listen(address.toStdString(), port, *this, why);
    port_ = listener_ ? listener_->port() : 0;
    return listener_ != nullptr;
}

void IDCHTTPServer::stop() {
    listener_.reset();
}

bool IDCHTTPServer::accepts(const std::string& remoteAddress) {
    std::lock_guard lock(mutex_);
    if (QString::fromStdString(remoteAddress) != peer_) {
        VYN_LOG("File share request refused: not from the session's phone");
        return false;
    }
    return true;
}

FileShareAnswer IDCHTTPServer::answer(const std::string& uri) {
    std::optional<QString> path;
    {
        std::lock_guard lock(mutex_);
        path = IDCHTTPConnection::filePathForURI(QString::fromStdString(uri), token_, filePaths_);
    }
    FileShareAnswer a;
    const int fd = path ? ::open(QFile::encodeName(*path).constData(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        a.status = 404;
        return a;
    }
    a.status = 200;
    a.fd = fd;
    a.size = size_t(st.st_size);
    a.mime = QMimeDatabase().mimeTypeForFile(*path).name().toStdString();
    return a;
}
