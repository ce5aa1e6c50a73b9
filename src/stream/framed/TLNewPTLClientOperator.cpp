#include "stream/framed/TLNewPTLClientOperator.h"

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
    audioData_ = std::make_shared<AudioByteFifo>();
    // The output plays silence until sound arrives; a failed set-up leaves the stream silent.
    if (playsSound_) {
        audioOutput_ = std::make_unique<StreamAudioOutput>(audioData_);
        audioOutput_->startAsync(48'000, 2);
    }
    videoQueue_ = std::make_shared<ChunkQueue>();
    isDecoding_ = false;
    readingStopped_ = false;
    FramedSocketReader::Callbacks callbacks;
    callbacks.firstVideoPacket = [this] {
        QMetaObject::invokeMethod(
            this, [this] { didReceiveFirstVideoPacket(); }, Qt::QueuedConnection);
    };
    callbacks.readingStopped = [this](FramedPacketReader::State state) {
        QMetaObject::invokeMethod(
            this, [this, state] { readerDidStopReading(state); }, Qt::QueuedConnection);
    };
    socketReader_ = std::make_unique<FramedSocketReader>(videoQueue_, audioData_, std::move(callbacks));
    if (_connectionInfo) {
        forward_->start([this](const ServiceInfo& phone) {
            host_ = phone.ipAddress;
            port_ = phone.port;
            if (socketReader_) {
                socketReader_->connectToHost(host_, quint16(port_ & 0xffff));
            }
        });
    } else {
        socketReader_->connectToHost(host_, 0);  // nowhere: the error ends the stream as before
    }
    didStart();
}

void TLNewPTLClientOperator::exeStop() {
    forward_->stop();
    isDecoding_ = false;
    // The reader first: once it is joined, nothing pushes to the queues any more.
    socketReader_.reset();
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
    MTOperator::exeStop();
}

void TLNewPTLClientOperator::readerDidStopReading(FramedPacketReader::State state) {
    if (!socketReader_ || readingStopped_) {
        return;  // news of a reader already stopped
    }
    readingStopped_ = true;
    if (state == FramedPacketReader::State::BadHeader) {
        stopWithError(Error{kErrorDomain, kBadHeader, QStringLiteral("invalid framed packet length")});
    }
}

void TLNewPTLClientOperator::didReceiveFirstVideoPacket() {
    if (!socketReader_ || isDecoding_) {
        return;
    }
    isDecoding_ = true;
    VYN_LOG("post notifyStartDecodeThread");
    if (startDecode_) {
        startDecode_(this);
    }
}
