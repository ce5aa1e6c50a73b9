#include "stream/audio/StreamAudioOutput.h"

#include <QMetaObject>

#include "stream/audio/StreamSoundSinks.h"

FifoAudioDevice::FifoAudioDevice(std::shared_ptr<AudioByteFifo> fifo, std::function<bool()> mayPlay,
                                 QObject* parent)
    : QIODevice(parent), fifo_(std::move(fifo)), mayPlay_(std::move(mayPlay)) {
    // Unbuffered: every pull of the output reaches the FIFO with the output's own size.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 FifoAudioDevice::bytesAvailable() const {
    // The output may always pull: a short FIFO plays silence.
    return 1 << 20;
}

qint64 FifoAudioDevice::readData(char* data, qint64 maxSize) {
    if (mayPlay_ && !mayPlay_()) {
        return 0;
    }
    // Whole frames only (4 bytes for stereo 16-bit; 2 for mono).
    const qint64 n = maxSize & ~qint64(3);
    if (n <= 0) {
        return 0;
    }
    if (fifo_->render(reinterpret_cast<uint8_t*>(data), size_t(n))) {
        played_ += uint64_t(n);
    } else {
        silent_ += uint64_t(n);
    }
    return n;
}

StreamAudioOutput::StreamAudioOutput(std::shared_ptr<AudioByteFifo> fifo, std::function<bool()> mayPlay)
    : fifo_(std::move(fifo)), mayPlay_(std::move(mayPlay)) {
    thread_.setObjectName(QStringLiteral("StreamAudioOutput"));
    worker_.moveToThread(&thread_);
}

StreamAudioOutput::~StreamAudioOutput() {
    stop();
}

int StreamAudioOutput::setUp(int sampleRate, int channels) {
    if (sink_) {
        return 1;
    }
    StreamSoundSinks* sinks = StreamSoundSinks::get();
    if (!sinks) {
        return -1;
    }
    auto device = std::make_unique<FifoAudioDevice>(fifo_, mayPlay_);
    sink_ = sinks->start(device.get(), sampleRate, channels);
    if (!sink_) {
        return -1;
    }
    device_ = std::move(device);
    running_ = true;
    return 1;
}

int StreamAudioOutput::start(int sampleRate, int channels) {
    if (running_) {
        return 1;
    }
    if (QThread::currentThread() == &thread_) {
        return -1;
    }
    if (!thread_.isRunning()) {
        thread_.start();
    }
    int result = -1;
    QMetaObject::invokeMethod(
        &worker_, [&] { result = setUp(sampleRate, channels); }, Qt::BlockingQueuedConnection);
    return result;
}

void StreamAudioOutput::startAsync(int sampleRate, int channels, std::function<void(int)> done) {
    if (!thread_.isRunning()) {
        thread_.start();
    }
    QMetaObject::invokeMethod(
        &worker_,
        [this, sampleRate, channels, done] {
            const int result = setUp(sampleRate, channels);
            if (done) {
                done(result);
            }
        },
        Qt::QueuedConnection);
}

void StreamAudioOutput::stop() {
    if (thread_.isRunning()) {
        QMetaObject::invokeMethod(
            &worker_,
            [this] {
                // The sink stops pulling before the device it pulls from goes.
                sink_.reset();
                device_.reset();
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    running_ = false;
}
