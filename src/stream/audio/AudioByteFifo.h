// The sound byte queue between a producer (the decode thread, or the framed client's socket
// handler) and the audio output's pull side. It holds interleaved signed 16-bit samples.
//
// The render rule keeps the sound close to the picture: a backlog above 65,536 bytes (about
// 0.34 s at 48 kHz stereo) is dropped whole, and a pull is served only when strictly more bytes
// than asked for are queued; otherwise it plays silence and the bytes wait for the next pull.
//
// The queue holds no more than that backlog even when nothing pulls (no output device, or an
// output that failed to start, while the phone goes on sending sound): bytes that the next pull
// would drop are dropped as they come instead, which leaves what every pull plays unchanged.
//
// Threads: any; every access holds the queue's lock; render() neither waits nor allocates.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <mutex>

class AudioByteFifo {
public:
    static constexpr size_t kMaxBacklog = 65'536;

    void append(const uint8_t* data, size_t size);
    void append(const QByteArray& bytes) {
        append(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    // Fills `out` with `n` bytes by the render rule; answers whether queued sound was played.
    bool render(uint8_t* out, size_t n);
    void clear();
    size_t size() const;
    // Every byte handed in so far, kept or dropped: what reached the queue.
    uint64_t bytesAppended() const;

private:
    mutable std::mutex mutex_;
    QByteArray bytes_;
    // The backlog passed the limit since the last pull: the next pull drops all that came
    // meanwhile, so it is not kept.
    bool overflowed_ = false;
    uint64_t appended_ = 0;
};
