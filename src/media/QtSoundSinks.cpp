#include "media/QtSoundSinks.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include "media/MediaLog.h"

namespace {

class Sink final : public StreamSoundSink {
public:
    explicit Sink(std::unique_ptr<QAudioSink> sink) : sink_(std::move(sink)) {}
    ~Sink() override { sink_->stop(); }

private:
    std::unique_ptr<QAudioSink> sink_;
};

class Sinks final : public StreamSoundSinks {
public:
    std::unique_ptr<StreamSoundSink> start(QIODevice* device, int sampleRate, int channels) override {
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull()) {
            MEDIA_LOG("AudioComponentFindNext, ret: %p", static_cast<void*>(nullptr));
            return nullptr;
        }
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!output.isFormatSupported(format)) {
            MEDIA_LOG("AudioUnitSetProperty, kAudioUnitProperty_StreamFormat, status: %d", -1);
            return nullptr;
        }
        auto sink = std::make_unique<QAudioSink>(output, format);
        sink->start(device);
        if (sink->error() != QAudio::NoError && sink->error() != QAudio::UnderrunError) {
            MEDIA_LOG("AudioOutputUnitStart, status: %d", int(sink->error()));
            return nullptr;
        }
        return std::make_unique<Sink>(std::move(sink));
    }
};

}  // namespace

namespace QtSoundSinks {

StreamSoundSinks& instance() {
    static Sinks sinks;
    return sinks;
}

}  // namespace QtSoundSinks
