// What the stream's sound output needs of the media module (foundation/MediaModule.h): a sound
// sink on the default output device that pulls 16-bit samples from a device of ours. Qt
// Multimedia, and the sound server's libraries it brings, are loaded with the module the first
// time a session plays sound, not at the program's start.
//
// Threads: get() from any thread (it loads the module the first time); start() and the sink on
// the thread that runs the sink's event loop.
#pragma once

#include <memory>

class QIODevice;

// One running sink; destroying it stops it.
class StreamSoundSink {
public:
    virtual ~StreamSoundSink() = default;
};

class StreamSoundSinks {
public:
    // The symbol the media module exports: StreamSoundSinks* (*)().
    static constexpr const char* kSymbol = "tv_media_stream_sound_sinks";

    virtual ~StreamSoundSinks() = default;
    // The module's implementation; null (logged once) when the module cannot be loaded.
    static StreamSoundSinks* get();

    // A sink pulling interleaved signed 16-bit samples at `sampleRate` with `channels` from
    // `device` (which it does not own); null on any failure (no output device, format refused,
    // start failed), logged.
    virtual std::unique_ptr<StreamSoundSink> start(QIODevice* device, int sampleRate, int channels) = 0;
};
