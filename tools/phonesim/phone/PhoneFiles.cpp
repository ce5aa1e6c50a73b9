#include "phonesim/phone/PhoneFiles.h"

#include "phonesim/phone/PhoneMusic.h"

#include <QHash>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace phonesim::phone {

namespace {

constexpr qsizetype kMaxHead = 8192;
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kMaxQueued = 256 * 1024;  // written but not yet sent, before making more
constexpr qint64 kSlowChunk = 1024;
constexpr int kSlowPeriodMs = 20;

}  // namespace

PhoneFileServer::PhoneFileServer(QObject* parent) : QObject(parent), server_(this) {
    connect(&server_, &QTcpServer::newConnection, this, &PhoneFileServer::onConnection);
}

bool PhoneFileServer::listen() {
    return server_.listen(QHostAddress::LocalHost, 0);
}

void PhoneFileServer::setMode(PhoneFileMode mode) {
    mode_ = mode;
    sequence_.clear();
    lastRequest_.clear();
    released_ = false;
}

void PhoneFileServer::setModes(QList<PhoneFileMode> sequence) {
    mode_ = PhoneFileMode::Whole;
    sequence_ = std::move(sequence);
    lastRequest_.clear();
    released_ = false;
}

void PhoneFileServer::release() {
    released_ = true;
    for (const QPointer<QTimer>& timer : std::as_const(held_)) {
        if (timer) {
            timer->start(kSlowPeriodMs);
        }
    }
    held_.clear();
}

bool PhoneFileServer::modeFromName(const QString& name, PhoneFileMode* mode) {
    static const QHash<QString, PhoneFileMode> names{
        {QStringLiteral("whole"), PhoneFileMode::Whole},
        {QStringLiteral("404"), PhoneFileMode::NotFound},
        {QStringLiteral("short"), PhoneFileMode::Short},
        {QStringLiteral("no-length"), PhoneFileMode::NoLength},
        {QStringLiteral("slow"), PhoneFileMode::Slow},
        {QStringLiteral("ignore-range"), PhoneFileMode::IgnoreRange},
        {QStringLiteral("held"), PhoneFileMode::Held},
    };
    const auto it = names.find(name);
    if (it == names.end()) {
        return false;
    }
    *mode = *it;
    return true;
}

PhoneFileMode PhoneFileServer::takeMode(const QByteArray& request) {
    // A request the same as the one before gets the same answer: an HTTP client may send a
    // request again by itself when the connection closed early, and that is not a new request.
    if (request.isEmpty() || request != lastRequest_) {
        lastMode_ = sequence_.isEmpty() ? mode_ : sequence_.takeFirst();
        lastRequest_ = request;
    }
    return lastMode_;
}

QByteArray PhoneFileServer::content(qint64 from, qint64 length) {
    // One period plus a chunk, made once: a chunk is then a copy out of it.
    static const QByteArray pattern = [] {
        QByteArray p(251 + kChunk, Qt::Uninitialized);
        for (qsizetype i = 0; i < p.size(); ++i) {
            p[i] = contentByte(i);
        }
        return p;
    }();
    QByteArray bytes;
    bytes.reserve(length);
    while (length > 0) {
        const qint64 n = std::min(length, kChunk);
        bytes.append(pattern.constData() + from % 251, n);
        from += n;
        length -= n;
    }
    return bytes;
}

QStringList PhoneFileServer::announcements(const QString& base) const {
    QStringList lists;
    QStringList pieces;
    for (qsizetype i = 0; i < files_.size(); ++i) {
        const PhoneFileEntry& f = files_[i];
        QString piece = QStringLiteral("application/octet-stream%1%2%3").arg(base, kFilesPath).arg(i);
        if (f.nameInAddress) {
            piece += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(f.name));
        } else {
            piece += QStringLiteral("?ttl=%1&fn=%1").arg(f.name);
            piece += f.announceSize ? QStringLiteral("&size=%1").arg(f.size) : QStringLiteral("&size=");
        }
        pieces << piece;
        if (pieces.size() == kFilesPerList) {
            lists << pieces.join(QStringLiteral("/&%/&%"));
            pieces.clear();
        }
    }
    if (!pieces.isEmpty()) {
        lists << pieces.join(QStringLiteral("/&%/&%"));
    }
    return lists;
}

void PhoneFileServer::onConnection() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        connect(s, &QTcpSocket::readyRead, s, [this, s, head] {
            if (s->property("answered").toBool()) {
                s->readAll();  // one request per connection
                return;
            }
            *head += s->readAll();
            if (!head->contains("\r\n\r\n")) {
                if (head->size() > kMaxHead) {
                    s->abort();
                }
                return;
            }
            s->setProperty("answered", true);
            if (!answer(s, *head)) {
                emit requested(QString(), {}, 404);
                s->write("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                s->disconnectFromHost();
            }
        });
    }
}

bool PhoneFileServer::answer(QTcpSocket* s, const QByteArray& head) {
    const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QString path = QString::fromLatin1(first.value(1));
    if (!path.startsWith(kFilesPath)) {
        return false;
    }
    const QByteArray method = first.value(0);
    QByteArray range;
    for (const QByteArray& line : lines.mid(1)) {
        if (line.toLower().startsWith("range:")) {
            range = line.mid(6).trimmed();
        }
    }
    // "/files/<index>", or "/files/<index>/<name>" for a name that travels in the address.
    bool isIndex = false;
    const int index = path.mid(kFilesPath.size()).section(QLatin1Char('/'), 0, 0).toInt(&isIndex);
    const PhoneFileMode mode = takeMode(path.toLatin1() + ' ' + range);
    auto status = [&](int code, const QByteArray& text, const QByteArray& extra, const QByteArray& body) {
        emit requested(path, range, code);
        s->write("HTTP/1.1 " + QByteArray::number(code) + ' ' + text + "\r\nConnection: close\r\n" + extra +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
    };
    if ((method != "GET" && method != "HEAD") || !isIndex || index < 0 || index >= files_.size() ||
        mode == PhoneFileMode::NotFound) {
        status(404, "Not Found", "Content-Type: text/html\r\n", "<html><body>404 Not Found</body></html>");
        return true;
    }
    const qint64 size = files_[index].size;
    qint64 from = 0, to = size - 1;
    bool partial = false;
    if (!range.isEmpty() && mode != PhoneFileMode::IgnoreRange) {
        if (!parseRange(range, size, from, to)) {
            status(416, "Range Not Satisfiable",
                   "Content-Range: bytes */" + QByteArray::number(size) + "\r\n", {});
            return true;
        }
        partial = true;
    }
    const int code = partial ? 206 : 200;
    emit requested(path, range, code);
    QByteArray reply = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    reply += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
    if (mode != PhoneFileMode::NoLength) {
        reply += "Content-Length: " + QByteArray::number(to - from + 1) + "\r\n";
    }
    if (partial) {
        reply += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/' +
                 QByteArray::number(size) + "\r\n";
    }
    s->write(reply + "\r\n");
    if (method == "HEAD") {
        s->disconnectFromHost();
        return true;
    }
    // What is sent: the range, less the missing tail of a short body.
    auto next = std::make_shared<qint64>(from);
    const qint64 end = mode == PhoneFileMode::Short ? std::max(from, to + 1 - kShortBy) : to + 1;
    if (mode == PhoneFileMode::Slow || mode == PhoneFileMode::Held) {
        auto* timer = new QTimer(s);
        connect(timer, &QTimer::timeout, s, [s, timer, next, end] {
            const qint64 n = std::min(kSlowChunk, end - *next);
            s->write(content(*next, n));
            *next += n;
            if (*next >= end) {
                timer->stop();
                s->disconnectFromHost();
            }
        });
        if (mode == PhoneFileMode::Held && !released_) {
            held_ << QPointer<QTimer>(timer);
        } else {
            timer->start(kSlowPeriodMs);
        }
        return true;
    }
    // The body goes out a chunk at a time as the socket drains: never all of it in memory.
    auto pump = [s, next, end] {
        while (*next < end && s->bytesToWrite() < kMaxQueued) {
            const qint64 n = std::min(kChunk, end - *next);
            s->write(content(*next, n));
            *next += n;
        }
        if (*next >= end && s->property("closing").isNull()) {
            s->setProperty("closing", true);
            s->disconnectFromHost();
        }
    };
    connect(s, &QTcpSocket::bytesWritten, s, pump);
    pump();
    return true;
}

}  // namespace phonesim::phone
