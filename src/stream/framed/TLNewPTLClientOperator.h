// The stream client of framed-stream phones (stream type 2): one TCP connection to the phone's
// port 7236 carrying packets of an 8-byte header and a body. Video bodies go to the video queue
// that the framed decode thread drains (the first one is announced once); sound bodies go to the
// client's own sound FIFO, which its audio output pulls.
//
// A header whose length is negative or oversize ends the stream: the connection is closed and
// the client stops with an error. A packet of an unknown type stops the reading for good while
// the connection stays open, as the phone expects.
//
// Threads: the operator hooks on the main thread; the connection is read on the reader's own
// thread (FramedSocketReader), so a picture reaches the decode thread without waiting for the
// main thread, and the reader's news reaches the client as queued calls. The queues are shared
// with the decode thread and the audio output under their own locks. The forward of the phone's
// port is asked for on the forwards' workers (ForwardWaiter), again until it opens; the socket
// connects then.
#pragma once

#include <QByteArray>
#include <functional>
#include <memory>

#include "foundation/ForwardWaiter.h"
#include "stream/TLRTSPClientOperator.h"
#include "stream/audio/AudioByteFifo.h"
#include "stream/audio/StreamAudioOutput.h"
#include "stream/decode/ChunkQueue.h"
#include "stream/framed/FramedSocketReader.h"

class TLNewPTLClientOperator : public PTLClientOperator {
    Q_OBJECT
public:
    inline static const QString kErrorDomain = QStringLiteral("TLNewPTLClientErrorDomain");
    enum ErrorCode : int { kBadHeader = 1 };

    // The phone's port of the framed stream; the connection record says where it is reached.
    static constexpr int kFramedPhonePort = 7236;

    explicit TLNewPTLClientOperator(std::shared_ptr<StreamConnectionInfo> connectionInfo);
    ~TLNewPTLClientOperator() override;

    QString className() const override { return QStringLiteral("TLNewPTLClientOperator"); }

    // The queue the framed decode thread reads; null after the stop.
    std::shared_ptr<ChunkQueue> videoQueue() const { return videoQueue_; }
    std::shared_ptr<AudioByteFifo> audioData() const { return audioData_; }
    // "notifyStartDecodeNewPTLThread": called once, on the first video packet (main thread).
    void setStartDecodeHandler(std::function<void(TLNewPTLClientOperator*)> handler) {
        startDecode_ = std::move(handler);
    }
    bool readingStopped() const { return readingStopped_; }
    // Without the output the sound stays in audioData() for whoever pulls it (tests pull it
    // themselves, as a null sink). Set before start.
    void setPlaysSound(bool plays) { playsSound_ = plays; }
    bool audioRunning() const { return audioOutput_ && audioOutput_->running(); }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    // Main thread: the reader's news.
    void didReceiveFirstVideoPacket();
    void readerDidStopReading(FramedPacketReader::State state);

    QString host_;
    int port_ = 0;
    ForwardWaiter* forward_;  // child
    std::unique_ptr<FramedSocketReader> socketReader_;
    std::shared_ptr<ChunkQueue> videoQueue_;
    std::shared_ptr<AudioByteFifo> audioData_;
    std::unique_ptr<StreamAudioOutput> audioOutput_;
    std::function<void(TLNewPTLClientOperator*)> startDecode_;
    bool playsSound_ = true;
    bool isDecoding_ = false;
    bool readingStopped_ = false;
};
