#include "stream/session/StreamMediaSession.h"

#include <QMetaObject>

#include "foundation/VynDeskLogger.h"
#include "stream/StreamNotificationNames.h"
#include "stream/StreamRecords.h"
#include "stream/capture/PictureCapture.h"
#include "stream/decode/PictureConversion.h"
#include "stream/render/VideoFramePresenter.h"

StreamMediaSession::StreamMediaSession(VideoFramePresenter* presenter, QObject* parent)
    : QObject(parent),
      presenter_(presenter),
      fifo_(std::make_shared<AudioByteFifo>()),
      audio_(fifo_, [this] { return running_.load(); }) {
    if (presenter_) {
        connect(presenter_, &VideoFramePresenter::firstPictureRendered, this, [this] {
            auto status = std::make_shared<Rtsp_Status>();
            status->status = kRtspStatusFirstPicture;
            NotificationCenter::defaultCenter().post(StreamNotificationName::Status_Notification, status);
            emit statusNotification(kRtspStatusFirstPicture);
        });
        connect(presenter_, &VideoFramePresenter::hideConnectingWindow, this,
                [] { NotificationCenter::defaultCenter().post(QStringLiteral("Hide_Connecting_window")); });
    }
}

StreamMediaSession::~StreamMediaSession() {
    stop();
}

bool StreamMediaSession::startDecoder(std::unique_ptr<StreamByteSource> source,
                                      StreamDecoder::Options options) {
    if (decodeRunning()) {
        VYN_LOG("decode thread is already started");
        return false;
    }
    if (decoder_) {
        decoder_->stop();
    }
    ++generation_;
    running_ = true;
    if (presenter_) {
        presenter_->resetSession();
    }
    decoder_ = std::make_unique<StreamDecoder>(std::move(source), options, this);
    decoder_->start();
    return true;
}

namespace {
// Pictures held while the decode thread still analyses the stream (a few seconds of a phone's
// screen); beyond this the oldest are dropped, and the decoder waits for the next I picture.
constexpr size_t kMaxQueuedPictures = 240;
}  // namespace

StreamMediaSession::TransportStreamInput::TransportStreamInput(std::shared_ptr<ChunkQueue> pictureQueue)
    : pictures(std::move(pictureQueue)),
      assembler([queue = pictures](QByteArray picture, VideoPesAssembler::Cut) {
          queue->withLock([](std::deque<QByteArray>& queued) {
              while (queued.size() >= kMaxQueuedPictures) {
                  queued.pop_front();
              }
          });
          queue->push(std::move(picture));
      }) {}

bool StreamMediaSession::startTransportStream(int selectionMode) {
    auto input = std::make_shared<TransportStreamInput>(std::make_shared<ChunkQueue>());
    StreamDecoder::Options options;
    options.kind = StreamDecoder::Kind::TransportStream;
    options.selectionMode = selectionMode;
    options.videoPictures = input->pictures;
    transportStream_ = true;
    if (!startDecoder(std::make_unique<TransportStreamReader>(input->bytes), options)) {
        return false;
    }
    std::atomic_store(&tsInput_, input);
    return true;
}

void StreamMediaSession::pushTransportStream(const uint8_t* data, size_t size, bool endsPicture) {
    if (auto input = std::atomic_load(&tsInput_)) {
        // The picture first: the bytes wake the decode thread, which then finds it queued.
        input->assembler.feedDatagram(data, size, endsPicture);
        input->bytes->push(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    }
}

bool StreamMediaSession::startFramed(std::shared_ptr<ChunkQueue> videoQueue) {
    transportStream_ = false;
    StreamDecoder::Options options;
    options.kind = StreamDecoder::Kind::FramedH264;
    return startDecoder(std::make_unique<FramedChunkReader>(std::move(videoQueue)), options);
}

void StreamMediaSession::stop() {
    running_ = false;
    if (auto input = std::atomic_exchange(&tsInput_, std::shared_ptr<TransportStreamInput>())) {
        input->bytes->close();
        input->pictures->close();
    }
    if (decoder_) {
        decoder_->stop();
    }
    audio_.stop();
    fifo_->clear();
}

void StreamMediaSession::requestCapture(int protocolKind) {
    if (protocolKind != 2) {
        if (decoder_) {
            decoder_->requestCapture();
        }
        return;
    }
    // The latest picture is a reference of its own: the decode thread may go on or end meanwhile.
    const PicturePtr picture = decoder_ ? decoder_->latestPicture() : nullptr;
    if (!picture) {
        return;
    }
    const QImage rgb = PictureConversion::toRgbImage(picture->frame.get());
    if (!rgb.isNull()) {
        deliverCapture(rgb, protocolKind);
    }
}

void StreamMediaSession::deliverCapture(const QImage& rgb, int protocolKind) {
    auto response = std::make_shared<CaptureSCR_Rsp>();
    response->image = PictureCapture::captureForRotation(rgb, protocolKind, rotation_, verticalDisplay_);
    NotificationCenter::defaultCenter().post(QStringLiteral("CaptureSCR_Rsp"), response);
    emit captureReady(response->image);
}

void StreamMediaSession::decoderDidProducePicture(const PicturePtr& picture) {
    if (presenter_) {
        presenter_->offer(picture);
    }
}

bool StreamMediaSession::decoderStartAudio(int sampleRate, int channels) {
    if (audio_.start(sampleRate, channels) < 0) {
        // No output on this machine: the picture goes on without sound.
        VYN_LOG("init_au, ret: %d (video continues without sound)", -1);
    }
    return true;
}

void StreamMediaSession::decoderDidDecodeAudio(const uint8_t* data, size_t size) {
    fifo_->append(data, size);
}

void StreamMediaSession::decoderDidCapture(const QImage& image) {
    QMetaObject::invokeMethod(
        this, [this, image] { deliverCapture(image, 1); }, Qt::QueuedConnection);
}

void StreamMediaSession::decoderDidEnd(StreamDecoder::End end) {
    const uint64_t generation = generation_;
    QMetaObject::invokeMethod(
        this, [this, end, generation] { decodeThreadEnded(end, generation); }, Qt::QueuedConnection);
}

void StreamMediaSession::decodeThreadEnded(StreamDecoder::End end, uint64_t generation) {
    if (generation != generation_) {
        return;  // a thread of an earlier session
    }
    emit decodeEnded(int(end));
    if (end == StreamDecoder::End::Signalled || !running_) {
        return;
    }
    // Ended by itself: the sound stops with it, and the session hears of a transport stream.
    running_ = false;
    audio_.stop();
    fifo_->clear();
    if (transportStream_) {
        auto status = std::make_shared<Rtsp_Status>();
        status->status = kRtspStatusDecodeEnded;
        NotificationCenter::defaultCenter().post(StreamNotificationName::Status_Notification, status);
        emit statusNotification(kRtspStatusDecodeEnded);
    }
}
