#include "stream/framed/FramedSocketReader.h"

#include <pthread.h>
#include <sys/socket.h>

#include <QEventLoop>
#include <QMetaObject>
#include <QTcpSocket>
#include <future>

#include "foundation/VynDeskLogger.h"

FramedSocketReader::FramedSocketReader(std::shared_ptr<ChunkQueue> video,
                                       std::shared_ptr<AudioByteFifo> sound, Callbacks callbacks)
    : video_(std::move(video)),
      sound_(std::move(sound)),
      callbacks_(std::move(callbacks)),
      reader_([this](uint32_t type, const QByteArray& body) {
          if (type != FramedPacketHeader::kTypeVideo) {
              if (sound_) {
                  sound_->append(body);
              }
              return;
          }
          queueVideo(body);
          if (!announced_) {
              announced_ = true;
              if (callbacks_.firstVideoPacket) {
                  callbacks_.firstVideoPacket();
              }
          }
      }) {
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    thread_ = std::thread([this, &ready] {
        pthread_setname_np(pthread_self(), "FramedReader");
        QEventLoop loop;
        QObject context;
        loop_ = &loop;
        context_ = &context;
        ready.set_value();
        loop.exec();
        // Leaving the scope deletes the socket (a child of the context) on this thread.
        socket_ = nullptr;
    });
    started.wait();
}

FramedSocketReader::~FramedSocketReader() {
    QMetaObject::invokeMethod(
        context_,
        [this] {
            if (socket_) {
                socket_->disconnect(context_);
                socket_->abort();
            }
            loop_->quit();
        },
        Qt::QueuedConnection);
    thread_.join();
}

void FramedSocketReader::connectToHost(const QString& host, quint16 port) {
    QMetaObject::invokeMethod(context_, [this, host, port] {
        if (socket_) {
            return;
        }
        socket_ = new QTcpSocket(context_);
        QObject::connect(socket_, &QTcpSocket::connected, context_, [this, host, port] {
            VYN_LOG("socket:%p didConnectToHost:%s port:%hu", static_cast<void*>(socket_), qPrintable(host),
                    port);
            const auto fd = int(socket_->socketDescriptor());
            if (fd > 0) {
                const int size = 1'048'576;
                const int r1 = ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
                const int r2 = ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
                VYN_LOG("[BUFFER] didConnectToHost:%s fd %d result %d %d", qPrintable(host), fd, r1, r2);
            }
        });
        QObject::connect(socket_, &QTcpSocket::readyRead, context_, [this] { onReadyRead(); });
        QObject::connect(socket_, &QTcpSocket::errorOccurred, context_, [this](QAbstractSocket::SocketError) {
            VYN_LOG("Error %s", qPrintable(socket_->errorString()));
        });
        socket_->connectToHost(host, port);
    });
}

bool FramedSocketReader::isKeyFrame(const QByteArray& accessUnit) {
    // Start codes are 00 00 01 (or 00 00 00 01); the NAL unit's type is the low 5 bits of the
    // byte after one.
    const auto* b = reinterpret_cast<const uint8_t*>(accessUnit.constData());
    const qsizetype n = accessUnit.size();
    for (qsizetype i = 0; i + 3 < n; ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            if ((b[i + 3] & 0x1F) == 5) {
                return true;
            }
            i += 2;
        }
    }
    return false;
}

void FramedSocketReader::queueVideo(const QByteArray& body) {
    if (!video_) {
        return;
    }
    const bool key = isKeyFrame(body);
    if (awaitingKeyFrame_ && !key) {
        return;
    }
    awaitingKeyFrame_ = false;
    const bool full = video_->withLock([&](std::deque<QByteArray>& pieces) {
        if (pieces.size() < kMaxQueuedPictures) {
            qsizetype bytes = body.size();
            for (const QByteArray& piece : pieces) {
                bytes += piece.size();
            }
            if (bytes <= kMaxQueuedVideoBytes) {
                return false;
            }
        }
        pieces.clear();
        return true;
    });
    if (full) {
        VYN_LOG("framed video queue full: the decoder is behind, dropped to the next key frame");
        if (!key) {
            awaitingKeyFrame_ = true;
            return;
        }
    }
    video_->push(body);
}

void FramedSocketReader::onReadyRead() {
    if (!socket_ || reader_.state() != FramedPacketReader::State::Reading) {
        return;
    }
    const FramedPacketReader::State state = reader_.feed(socket_->readAll());
    if (state == FramedPacketReader::State::Reading) {
        return;
    }
    if (state == FramedPacketReader::State::BadHeader) {
        VYN_LOG("Error invalid framed packet length");
        socket_->abort();
    }
    if (callbacks_.readingStopped) {
        callbacks_.readingStopped(state);
    }
}
