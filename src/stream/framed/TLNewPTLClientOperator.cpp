#include "stream/framed/TLNewPTLClientOperator.h"

#include <sys/socket.h>

#include <QMetaObject>

#include "foundation/VynDeskLogger.h"

TLNewPTLClientOperator::TLNewPTLClientOperator(QString host, int port)
    : host_(std::move(host)), port_(port) {}

TLNewPTLClientOperator::~TLNewPTLClientOperator() = default;

void TLNewPTLClientOperator::exeStart() {
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, [this] {
        VYN_LOG("socket:%p didConnectToHost:%s port:%hu", static_cast<void*>(socket_), qPrintable(host_),
                quint16(port_));
        const auto fd = int(socket_->socketDescriptor());
        if (fd > 0) {
            const int size = 1'048'576;
            const int r1 = ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            const int r2 = ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            VYN_LOG("[BUFFER] didConnectToHost:%s fd %d result %d %d", qPrintable(host_), fd, r1, r2);
        }
    });
    connect(socket_, &QTcpSocket::readyRead, this, &TLNewPTLClientOperator::onReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        VYN_LOG("Error %s", qPrintable(socket_->errorString()));
    });
    socket_->connectToHost(host_, quint16(port_ & 0xffff));
    audioData_ = std::make_shared<AudioByteFifo>();
    videoQueue_ = std::make_shared<PieceQueue>();
    isDecoding_ = false;
    readingStopped_ = false;
    buffer_.clear();
    header_.reset();
    didStart();
}

void TLNewPTLClientOperator::exeStop() {
    isDecoding_ = false;
    if (videoQueue_) {
        videoQueue_->clear();
        videoQueue_->close();  // the decode thread finds the queue gone and ends
    }
    videoQueue_.reset();
    audioData_.reset();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    MTOperator::exeStop();
}

void TLNewPTLClientOperator::onReadyRead() {
    if (!socket_ || readingStopped_) {
        return;
    }
    buffer_.append(socket_->readAll());
    qsizetype pos = 0;
    for (;;) {
        if (!header_) {
            if (buffer_.size() - pos < FramedPacketHeader::kSize) {
                break;
            }
            header_ = FramedPacketHeader::parse(reinterpret_cast<const uint8_t*>(buffer_.constData() + pos));
            if (!header_) {
                VYN_LOG("Error invalid framed packet length");
                buffer_.clear();
                socket_->abort();
                stopWithError(
                    Error{kErrorDomain, kBadHeader, QStringLiteral("invalid framed packet length")});
                return;
            }
            pos += FramedPacketHeader::kSize;
        }
        if (buffer_.size() - pos < header_->length) {
            break;
        }
        const QByteArray body = buffer_.mid(pos, header_->length);
        pos += header_->length;
        const uint32_t type = header_->type;
        header_.reset();
        if (type == FramedPacketHeader::kTypeVideo) {
            processVideoPackageData(body);
        } else if (type == FramedPacketHeader::kTypeSound) {
            if (audioData_) {
                audioData_->append(body);
            }
        } else {
            // Unknown type: nothing more is read; the connection stays open and silent.
            readingStopped_ = true;
            break;
        }
    }
    buffer_.remove(0, pos);
}

void TLNewPTLClientOperator::processVideoPackageData(QByteArray body) {
    if (videoQueue_) {
        videoQueue_->push(std::move(body));
    }
    if (!isDecoding_) {
        isDecoding_ = true;
        VYN_LOG("post notifyStartDecodeThread");
        if (startDecode_) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (startDecode_) {
                        startDecode_(this);
                    }
                },
                Qt::QueuedConnection);
        }
    }
}
