#include "stream/framed/TLNewPTLClientOperator.h"

#include <sys/socket.h>

#include <QMetaObject>

#include "foundation/VynDeskLogger.h"

TLNewPTLClientOperator::TLNewPTLClientOperator(std::shared_ptr<StreamConnectionInfo> connectionInfo)
    : PTLClientOperator(std::move(connectionInfo)),
      forward_(new ForwardWaiter(
          kFramedPhonePort,
          [info = _connectionInfo] {
              return info ? info->connectionInfoForPort(kFramedPhonePort) : ServiceInfo{};
          },
          _connectionInfo && _connectionInfo->forwardsWaitForDaemon(), this)) {
    if (_connectionInfo) {
        setScreenSize(QSizeF(_connectionInfo->widthRes(), _connectionInfo->heightRes()));
    }
}

TLNewPTLClientOperator::~TLNewPTLClientOperator() = default;

void TLNewPTLClientOperator::exeStart() {
    host_.clear();
    port_ = 0;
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
    if (_connectionInfo) {
        forward_->start([this](const ServiceInfo& phone) {
            host_ = phone.ipAddress;
            port_ = phone.port;
            if (socket_) {
                socket_->connectToHost(host_, quint16(port_ & 0xffff));
            }
        });
    } else {
        socket_->connectToHost(host_, 0);  // nowhere: the error ends the stream as before
    }
    audioData_ = std::make_shared<AudioByteFifo>();
    // The output plays silence until sound arrives; a failed set-up leaves the stream silent.
    if (playsSound_) {
        audioOutput_ = std::make_unique<StreamAudioOutput>(audioData_);
        audioOutput_->startAsync(48'000, 2);
    }
    videoQueue_ = std::make_shared<ChunkQueue>();
    isDecoding_ = false;
    readingStopped_ = false;
    reader_ = std::make_unique<FramedPacketReader>([this](uint32_t type, const QByteArray& body) {
        if (type == FramedPacketHeader::kTypeVideo) {
            processVideoPackageData(body);
        } else if (audioData_) {
            audioData_->append(body);
        }
    });
    didStart();
}

void TLNewPTLClientOperator::exeStop() {
    forward_->stop();
    isDecoding_ = false;
    if (videoQueue_) {
        videoQueue_->clear();
        videoQueue_->close();  // the decode thread finds the queue gone and ends
    }
    videoQueue_.reset();
    if (audioOutput_) {
        audioOutput_->stop();  // waits for a set-up still running on the output's thread
        audioOutput_.reset();
    }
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
    if (!socket_ || !reader_ || readingStopped_) {
        return;
    }
    switch (reader_->feed(socket_->readAll())) {
        case FramedPacketReader::State::Reading:
            break;
        case FramedPacketReader::State::UnknownType:
            readingStopped_ = true;
            break;
        case FramedPacketReader::State::BadHeader:
            VYN_LOG("Error invalid framed packet length");
            readingStopped_ = true;
            socket_->abort();
            stopWithError(Error{kErrorDomain, kBadHeader, QStringLiteral("invalid framed packet length")});
            break;
    }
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
