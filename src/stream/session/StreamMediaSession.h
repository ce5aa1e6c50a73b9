// The media half of a mirroring session: the one decode thread of the session, its pictures
// handed to the drawing side, its sound to the audio output, and screen captures. The Wi-Fi
// Display controller feeds it the transport stream in order; the framed client hands it its
// video queue. It reports on the stream bus: "Status_Notification" (2 after the first pictures,
// -5 when a transport-stream decode thread ended by itself), "CaptureSCR_Rsp" and
// "Hide_Connecting_window".
//
// The transport stream's video pictures are cut here, as the bytes come (VideoPesAssembler: at
// the RTP marker bit or the PES length), and queued for the decode thread before the bytes that
// completed them, so that a picture is decoded when its last byte arrives rather than when the
// next picture begins.
//
// Threads: the public operations on the main thread, except pushTransportStream (one thread at a
// time, in stream order: the controller's transport-stream reader).
#pragma once

#include <QImage>
#include <QObject>
#include <atomic>
#include <memory>

#include "stream/audio/AudioByteFifo.h"
#include "stream/audio/StreamAudioOutput.h"
#include "stream/decode/StreamDecoder.h"
#include "stream/decode/VideoPesAssembler.h"

class VideoFramePresenter;

// "CaptureSCR_Rsp": the captured picture, turned as the window shows it.
struct CaptureSCR_Rsp {
    QImage image;
};

class StreamMediaSession : public QObject, public StreamDecoder::Delegate {
    Q_OBJECT
public:
    explicit StreamMediaSession(VideoFramePresenter* presenter, QObject* parent = nullptr);
    ~StreamMediaSession() override;

    // Wi-Fi Display: starts the transport-stream decode thread ("PTL_THREAD"); false when a
    // decode thread is already running.
    bool startTransportStream(int selectionMode = 0);
    // The controller's transport-stream consumer: whole RTP payloads in order; `endsPicture`
    // when the last of them carried the RTP marker bit.
    void pushTransportStream(const uint8_t* data, size_t size, bool endsPicture = false);
    // Framed stream: starts the framed decode thread over the client's video queue.
    bool startFramed(std::shared_ptr<ChunkQueue> videoQueue);
    // Ends the decode thread (joined) and the sound; the session can start again afterwards.
    void stop();
    bool decodeRunning() const { return decoder_ && !decoder_->hasEnded(); }

    // "CaptureSCR_Req". Protocol kind 2 (framed) converts the latest picture at once; any other
    // kind waits for the next picture drawn.
    void requestCapture(int protocolKind);
    void setRotation(int rotation) { rotation_ = rotation; }
    void setVerticalDisplay(bool vertical) { verticalDisplay_ = vertical; }

    StreamDecoder* decoder() const { return decoder_.get(); }
    std::shared_ptr<AudioByteFifo> audioFifo() const { return fifo_; }
    bool audioRunning() const { return audio_.running(); }

signals:
    void statusNotification(int status);
    void captureReady(const QImage& image);
    void decodeEnded(int end);

private:
    // The transport stream's input of one decode thread: its bytes for the demuxer, and its
    // video pictures, cut by the assembler, for the decoder.
    struct TransportStreamInput {
        explicit TransportStreamInput(std::shared_ptr<ChunkQueue> pictureQueue);
        std::shared_ptr<ChunkQueue> bytes = std::make_shared<ChunkQueue>();
        std::shared_ptr<ChunkQueue> pictures;
        VideoPesAssembler assembler;
    };

    bool startDecoder(std::unique_ptr<StreamByteSource> source, StreamDecoder::Options options);
    void deliverCapture(const QImage& rgb, int protocolKind);
    void decodeThreadEnded(StreamDecoder::End end, uint64_t generation);

    void decoderDidProducePicture(const PicturePtr& picture) override;
    bool decoderStartAudio(int sampleRate, int channels) override;
    void decoderDidDecodeAudio(const uint8_t* data, size_t size) override;
    void decoderDidCapture(const QImage& image) override;
    void decoderDidEnd(StreamDecoder::End end) override;

    VideoFramePresenter* presenter_;
    std::unique_ptr<StreamDecoder> decoder_;
    std::shared_ptr<TransportStreamInput> tsInput_;
    std::shared_ptr<AudioByteFifo> fifo_;
    std::atomic<bool> running_{false};
    StreamAudioOutput audio_;
    bool transportStream_ = false;
    std::atomic<uint64_t> generation_{0};
    int rotation_ = 1;
    bool verticalDisplay_ = true;
};
