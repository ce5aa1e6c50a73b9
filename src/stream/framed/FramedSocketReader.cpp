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
          if (video_) {
              video_->push(body);
          }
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
