// Reads the framed stream's connection on a thread of its own, so that no byte of a picture
// waits for the main thread: the socket lives on the reader thread, which cuts the packets
// (FramedPacketReader) and queues each video body for the decode thread, and each sound body for
// the audio output, the moment its last byte has come. What the owner must hear of (the first
// video packet, the end of reading) is handed to its own callbacks, which run on the reader
// thread and pass it on as queued calls.
//
// The video queue is bounded (`kMaxQueuedPictures`, `kMaxQueuedVideoBytes`): a decoder that stalls
// must not turn the phone's bit rate into memory. At the bound the queued pictures are dropped,
// and so is every picture up to the next key frame, from which the decoder goes on cleanly.
//
// Threads: construction, connectToHost() and destruction on the owner's thread; the socket and
// the callbacks on the reader thread. The queues are shared under their own locks.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <thread>

#include "stream/audio/AudioByteFifo.h"
#include "stream/decode/ChunkQueue.h"
#include "stream/framed/FramedPacketReader.h"

class QEventLoop;
class QObject;
class QTcpSocket;

class FramedSocketReader {
public:
    struct Callbacks {
        std::function<void()> firstVideoPacket;
        // The reading stopped for good: an unknown packet type (the connection stays open) or a
        // damaged header (the connection was closed).
        std::function<void(FramedPacketReader::State)> readingStopped;
    };

    FramedSocketReader(std::shared_ptr<ChunkQueue> video, std::shared_ptr<AudioByteFifo> sound,
                       Callbacks callbacks);
    // Closes the connection on the reader thread, ends its event loop and joins the thread.
    ~FramedSocketReader();
    FramedSocketReader(const FramedSocketReader&) = delete;
    FramedSocketReader& operator=(const FramedSocketReader&) = delete;

    void connectToHost(const QString& host, quint16 port);

    // About 5 s of pictures at 60 a second, and room for several seconds of a high bit rate.
    static constexpr size_t kMaxQueuedPictures = 300;
    static constexpr qsizetype kMaxQueuedVideoBytes = 32 << 20;
    // Whether an Annex B access unit holds an IDR picture (a NAL unit of type 5).
    static bool isKeyFrame(const QByteArray& accessUnit);

private:
    void onReadyRead();                       // reader thread
    void queueVideo(const QByteArray& body);  // reader thread

    std::shared_ptr<ChunkQueue> video_;
    std::shared_ptr<AudioByteFifo> sound_;
    Callbacks callbacks_;
    // A plain thread running a Qt event loop, joined in the destructor.
    std::thread thread_;
    QEventLoop* loop_ = nullptr;     // the reader thread's, set before the constructor returns
    QObject* context_ = nullptr;     // lives on the reader thread, as long as its loop runs
    QTcpSocket* socket_ = nullptr;   // reader thread only, child of context_
    FramedPacketReader reader_;      // reader thread only
    bool announced_ = false;         // reader thread only
    bool awaitingKeyFrame_ = false;  // reader thread only: dropping up to the next key frame
};
