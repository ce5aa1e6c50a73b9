#include "phonesim/phone/PhoneMusic.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTcpSocket>
#include <memory>

#include "phonesim/phone/PhoneFiles.h"

// Where the build made the tone (PhoneMusicTonePath.cpp, which the build writes).
const char* phonesimTonePath();

namespace phonesim::phone {

namespace {

constexpr qsizetype kMaxHead = 8192;
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kMaxQueued = 256 * 1024;  // written but not yet sent, before reading more

QVariantMap musicMessage(const QString& subMessage, const QVariant& value) {
    return {{QStringLiteral("TYPE"), QStringLiteral("NOTI")},
            {QStringLiteral("MSG"), QStringLiteral("MusicMsgFromSrc")},
            {QStringLiteral("PARAM"), QVariantMap{{QStringLiteral("MusicSubMsg"), subMessage},
                                                  {QStringLiteral("MusicParamInfo"), value}}}};
}

}  // namespace

bool parseRange(const QByteArray& value, qint64 size, qint64& from, qint64& to) {
    if (!value.startsWith("bytes=")) {
        return false;
    }
    const QList<QByteArray> parts = value.mid(6).split('-');
    if (parts.size() != 2) {
        return false;
    }
    bool ok = false;
    from = parts[0].toLongLong(&ok);
    if (!ok || from < 0 || from >= size) {
        return false;
    }
    to = size - 1;
    if (!parts[1].isEmpty()) {
        to = std::min(parts[1].toLongLong(&ok), size - 1);
        if (!ok || to < from) {
            return false;
        }
    }
    return true;
}

PhoneMusicServer::PhoneMusicServer(QString trackFile, QObject* parent)
    : QObject(parent), trackFile_(std::move(trackFile)), server_(this) {
    connect(&server_, &QTcpServer::newConnection, this, &PhoneMusicServer::onConnection);
}

bool PhoneMusicServer::listen() {
    return server_.listen(QHostAddress::LocalHost, 0);
}

qint64 PhoneMusicServer::trackSize() const {
    return QFileInfo(trackFile_).size();
}

QByteArray PhoneMusicServer::artImage() {
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(QColor(40, 90, 160));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(250, 250, 250));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(28, 28, 40, 40));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void PhoneMusicServer::onConnection() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QObject::destroyed, this, [this, s] { pending_.remove(s); });
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            if (!pending_.contains(s) && s->property("answered").toBool()) {
                s->readAll();  // one request per connection
                return;
            }
            QByteArray& head = pending_[s];
            head += s->readAll();
            if (!head.contains("\r\n\r\n")) {
                if (head.size() > kMaxHead) {
                    s->abort();
                }
                return;
            }
            const QByteArray request = head;
            pending_.remove(s);
            s->setProperty("answered", true);
            answer(s, request);
        });
    }
}

void PhoneMusicServer::answer(QTcpSocket* s, const QByteArray& head) {
    if (files_ && files_->answer(s, head)) {
        return;
    }
    const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QString path = QString::fromLatin1(first.value(1));
    const bool get = first.value(0) == "GET";
    QByteArray range;
    for (const QByteArray& line : lines.mid(1)) {
        if (line.toLower().startsWith("range:")) {
            range = line.mid(6).trimmed();
        }
    }
    auto close = [s](const QByteArray& status) {
        s->write("HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        s->disconnectFromHost();
    };
    if (get && path == kArtPath) {
        const QByteArray body = artImage();
        emit requested(path, 200);
        s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
        return;
    }
    auto file = std::make_shared<QFile>(trackFile_);
    if (!get || path != kTrackPath || !file->open(QIODevice::ReadOnly)) {
        emit requested(path, 404);
        close("404 Not Found");
        return;
    }
    const qint64 size = file->size();
    qint64 from = 0, to = size - 1;
    int status = 200;
    if (!range.isEmpty()) {
        if (!parseRange(range, size, from, to)) {
            emit requested(path, 416);
            s->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                     QByteArray::number(size) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        status = 206;
    }
    emit requested(path, status);
    QByteArray reply = status == 206 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    reply += "Content-Type: audio/mpeg\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: " +
             QByteArray::number(to - from + 1) + "\r\n";
    if (status == 206) {
        reply += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/' +
                 QByteArray::number(size) + "\r\n";
    }
    s->write(reply + "\r\n");
    file->seek(from);
    // The file goes out a chunk at a time as the socket drains: never all of it in memory.
    auto left = std::make_shared<qint64>(to - from + 1);
    auto pump = [s, file, left] {
        while (*left > 0 && s->bytesToWrite() < kMaxQueued) {
            const QByteArray chunk = file->read(std::min(kChunk, *left));
            if (chunk.isEmpty()) {
                *left = 0;
                break;
            }
            *left -= chunk.size();
            s->write(chunk);
        }
        if (*left == 0) {
            s->disconnectFromHost();
        }
    };
    connect(s, &QTcpSocket::bytesWritten, s, pump);
    pump();
}

QString defaultTrackFile() {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/phonesim-tone.mp3");
    if (QFileInfo::exists(beside)) {
        return beside;
    }
    return QString::fromUtf8(phonesimTonePath());
}

QVariantMap musicNumberMessage(const QString& subMessage, qint64 value) {
    return musicMessage(subMessage, value);
}

QVariantMap musicTrackMessage(const QString& base, qint64 trackSize) {
    QVariantMap track{{QStringLiteral("MusicTitle"), QStringLiteral("Phonesim tone")},
                      {QStringLiteral("MusicArtist"), QStringLiteral("phonesim")},
                      {QStringLiteral("MusicPlaybackStateWithUri"), 1}};
    if (base.isEmpty()) {
        track.insert(QStringLiteral("MusicCurUri"), QString());
        track.insert(QStringLiteral("MusicCurAlbumArtUri"), QString());
    } else {
        track.insert(QStringLiteral("MusicCurUri"),
                     QStringLiteral("mp3%1%2&size=%3").arg(base, kTrackPath).arg(trackSize));
        track.insert(QStringLiteral("MusicCurAlbumArtUri"), base + kArtPath);
    }
    return musicMessage(QStringLiteral("LoomWireMusicData"), track);
}

QVariantMap callStateMessage(const QString& state) {
    return {{QStringLiteral("TYPE"), QStringLiteral("REQ")},
            {QStringLiteral("MSG"), QStringLiteral("CallState")},
            {QStringLiteral("PARAM"),
             QVariantMap{{QStringLiteral("State"), state}, {QStringLiteral("JSONObject"), QVariantMap{}}}}};
}

}  // namespace phonesim::phone
