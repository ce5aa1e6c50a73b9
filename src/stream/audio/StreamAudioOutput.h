// The sound output of a mirroring session: the media module's sound sink (Qt Multimedia's audio
// output, StreamSoundSinks.h) pulls interleaved signed 16-bit samples from an AudioByteFifo by
// the FIFO's render rule (silence while short, the backlog dropped when too long). The output
// lives on a thread of its own with an event loop, so that starting it from a decode thread
// never waits on the main thread.
//
// Threads: start() and stop() from any thread except the output's own; the pull side runs on
// the output's thread.
#pragma once

#include <QIODevice>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "stream/audio/AudioByteFifo.h"

class StreamSoundSink;

// What the audio output reads: the FIFO, by the render rule. While `mayPlay` answers false
// (the session's threads are being closed) a pull gets nothing and leaves the output's buffer
// as it is.
class FifoAudioDevice : public QIODevice {
    Q_OBJECT
public:
    FifoAudioDevice(std::shared_ptr<AudioByteFifo> fifo, std::function<bool()> mayPlay,
                    QObject* parent = nullptr);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

    uint64_t bytesPlayed() const { return played_; }
    uint64_t silentBytes() const { return silent_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int setUp(int sampleRate, int channels);  // on the output's thread

    std::shared_ptr<AudioByteFifo> fifo_;
    std::function<bool()> mayPlay_;
    std::atomic<uint64_t> played_{0};
    std::atomic<uint64_t> silent_{0};
};

class StreamAudioOutput {
public:
    StreamAudioOutput(std::shared_ptr<AudioByteFifo> fifo, std::function<bool()> mayPlay = {});
    ~StreamAudioOutput();
    StreamAudioOutput(const StreamAudioOutput&) = delete;
    StreamAudioOutput& operator=(const StreamAudioOutput&) = delete;

    // Starts the output for 16-bit samples at `sampleRate` with `channels`: 1 when it runs,
    // -1 on any failure (no output device, format refused, start failed), logged.
    int start(int sampleRate, int channels);
    // The same without waiting: the set-up runs on the output's thread, and `done` (when given)
    // is called there with the result. For callers that must not wait, like the main thread.
    void startAsync(int sampleRate, int channels, std::function<void(int)> done = {});
    void stop();
    bool running() const { return running_; }

private:
    int setUp(int sampleRate, int channels);  // on the output's thread

    std::shared_ptr<AudioByteFifo> fifo_;
    std::function<bool()> mayPlay_;
    QThread thread_;
    QObject worker_;                           // lives on thread_: the target of the calls made there
    std::unique_ptr<StreamSoundSink> sink_;    // lives on thread_
    std::unique_ptr<FifoAudioDevice> device_;  // lives on thread_
    std::atomic<bool> running_{false};
};
