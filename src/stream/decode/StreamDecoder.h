// One decode thread of a mirroring session. A transport stream: FFmpeg's demuxer reads it through
// a read callback over a StreamByteSource, the stream is analysed until the picture size is
// known, and then every packet is one decode step: the packet is sent to the decoder and every
// picture that is ready is received. Where the feeder cuts the video pictures itself (at the RTP
// marker bit or the PES length, Options::videoPictures), each picture it queued is decoded the
// next time the read callback runs, and the demuxer's own video packets, which it ends only when
// the next picture begins, are left alone; the demuxer then serves the analysis and the sound. The framed
// stream: every whole access unit the source hands over is one packet, sent to the decoder at once (no
// demuxer, no analysis). Pictures chosen for drawing go to the delegate at once (low delay, no frame
// threading, small probe); sound of a transport stream is converted to interleaved signed 16-bit samples and
// handed on.
//
// Two kinds: a transport stream (the Wi-Fi Display sink; video and sound) on a thread named
// "PTL_THREAD", and the framed stream's raw H.264 (video only) on
// "com.torvane.DecodeNewPTLThread".
//
// The decoding itself is the media module's (StreamCodecs.h), loaded by the first decode thread
// of the run; without it the thread ends as a failed set-up.
//
// Threads: start(), stop() and requestCapture() from the owner's thread (the main thread);
// every delegate call comes from the decode thread.
#pragma once

#include <QImage>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "stream/decode/DecodedPicture.h"
#include "stream/decode/StreamByteSource.h"

class StreamDecoder {
public:
    enum class Kind { TransportStream, FramedH264 };

    // How a decode thread ended.
    enum class End {
        Signalled,    // stop() was called
        StreamEnded,  // the read callback reported the end, or reading failed
        Failed,       // set-up, analysis, sample conversion or the audio output failed, or a
                      // framed stream showed no picture in its first packets
        GaveUp,       // the transport stream's size could not be found in 11 analyses
    };

    struct Options {
        Kind kind = Kind::FramedH264;
        int selectionMode = 0;  // transport stream only ("UseAllDecodedFrames")
        int ioBufferSize = 4096;
        QString tsDumpPath;  // transport stream only: file receiving the bytes demuxed
        // Transport stream only: whole video access units in stream order, queued by the feeder
        // before the bytes that complete them; null when the demuxer cuts the pictures.
        std::shared_ptr<ChunkQueue> videoPictures;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        // A picture to draw, in decode order.
        virtual void decoderDidProducePicture(const PicturePtr&) {}
        // The first decoded sound; its samples are already handed on. False ends the thread.
        virtual bool decoderStartAudio(int /*sampleRate*/, int /*channels*/) { return true; }
        // Interleaved signed 16-bit samples in the decoder's channel order.
        virtual void decoderDidDecodeAudio(const uint8_t* /*data*/, size_t /*size*/) {}
        // A requested capture, served by the next picture drawn (RGB24, as decoded).
        virtual void decoderDidCapture(const QImage&) {}
        // Right before packet `index` (from 0) of the video stream is sent to the decoder.
        virtual void decoderWillSendVideoPacket(int64_t /*index*/) {}
        // The last call of a decode thread, after it freed everything.
        virtual void decoderDidEnd(End) {}
    };

    StreamDecoder(std::unique_ptr<StreamByteSource> source, Options options, Delegate* delegate);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    void start();
    // Clears the running flag, wakes the read callback and joins the thread.
    void stop();
    bool isRunning() const { return running_; }
    bool hasEnded() const { return ended_; }

    // The next picture drawn is converted to RGB24 and handed to decoderDidCapture.
    void requestCapture() { captureRequested_ = true; }
    // The latest decoded picture (a reference that stays valid after the thread ends).
    PicturePtr latestPicture() const;

    // Figures of the current or last run.
    int64_t videoPacketsSent() const { return videoPackets_; }
    int64_t picturesDecoded() const { return pictures_; }
    int64_t decodeErrors() const { return decodeErrors_; }
    int pictureWidth() const { return width_; }
    int pictureHeight() const { return height_; }

private:
    // The decoding itself, in the media module: it runs on the decode thread and works on the
    // members below.
    friend class FFmpegStreamDecode;
    void threadBody();

    std::unique_ptr<StreamByteSource> source_;
    Options options_;
    Delegate* delegate_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> captureRequested_{false};
    mutable std::mutex latestMutex_;
    PicturePtr latest_;
    std::atomic<int64_t> videoPackets_{0};
    std::atomic<int64_t> pictures_{0};
    std::atomic<int64_t> decodeErrors_{0};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
};
