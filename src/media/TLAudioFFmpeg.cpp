// The audio layer's decoding (FFmpeg) and output (Qt's audio sink, or the silent output), as the
// media module serves it to phoneevents/TLAudioLayer.cpp.
#include "media/TLAudioFFmpeg.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace TLAudioFFmpeg {

using namespace TLAudio;

namespace {

thread_local int lastError = kOk;

bool fail(int code) {
    lastError = code;
    return false;
}

constexpr std::size_t kBufferAhead = kOutputRate * kBytesPerFrame;  // one second decoded ahead
constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

// The address's bytes as FFmpeg reads them, counted (downloaded, total) and handed block by
// block to the download callback while they arrive in order.
struct UrlSource {
    AVIOContext* inner = nullptr;
    DownloadProc download;
    std::atomic<std::uint64_t> downloaded{0};
    std::int64_t total = 0;
    bool ended = false;

    static int read(void* opaque, std::uint8_t* buf, int size) {
        auto* self = static_cast<UrlSource*>(opaque);
        const std::int64_t at = avio_tell(self->inner);
        const int n = avio_read(self->inner, buf, size);
        if (n > 0) {
            const std::uint64_t end = static_cast<std::uint64_t>(at) + n;
            if (static_cast<std::uint64_t>(at) == self->downloaded.load() && self->download) {
                self->download(buf, static_cast<std::uint32_t>(n));
            }
            if (end > self->downloaded.load()) {
                self->downloaded = end;
            }
            return n;
        }
        if (!self->ended && self->download) {
            self->ended = true;
            self->download(nullptr, 0);
        }
        return n == 0 ? AVERROR_EOF : n;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<UrlSource*>(opaque);
        if (whence & AVSEEK_SIZE) {
            return self->total > 0 ? self->total : AVERROR(ENOSYS);
        }
        return avio_seek(self->inner, offset, whence & ~AVSEEK_FORCE);
    }
};

struct SyncEntry {
    Handle id;
    SyncProc proc;
};

class Channel {
public:
    Handle handle = 0;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVIOContext* customIo = nullptr;
    std::unique_ptr<UrlSource> url;
    int streamIndex = -1;
    std::uint64_t fileSize = 0;  // of a file stream
    std::uint64_t lengthBytes = kUnknown;

    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::uint8_t> pcm;  // decoded, not yet played
    std::size_t pcmRead = 0;
    bool decodedToEnd = false;
    bool quit = false;
    std::optional<std::uint64_t> seekTo;
    std::uint64_t position = 0;  // bytes handed to the output
    enum class State { Stopped, Playing, Paused } state = State::Stopped;
    bool endFired = false;
    float volume = 1.0f;
    float pan = 0.0f;
    std::vector<SyncEntry> endSyncs;
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<QIODevice> sinkSource;
    std::jthread decoder;

    // Read by FFmpeg's network waits: a stream being freed does not wait for a silent server.
    std::atomic_bool quitting{false};
    static int interrupted(void* opaque) { return static_cast<Channel*>(opaque)->quitting.load() ? 1 : 0; }

    // Ends the decoder and waits for it: after this no block of the stream reaches its owner's
    // callback. Freeing the stream calls it itself, since another thread may still hold the
    // channel for a moment and the last reference then goes there, after the owner is gone.
    void halt() {
        quitting = true;
        {
            std::lock_guard<std::mutex> g(lock);
            quit = true;
        }
        wake.notify_all();
        if (decoder.joinable()) {
            if (decoder.get_id() == std::this_thread::get_id()) {
                decoder.detach();  // the decoder itself let go of the last reference: it ends on its own
            } else {
                decoder.join();
            }
        }
    }

    ~Channel() {
        halt();
        if (sink) {
            sink->stop();
        }
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
        if (customIo) {
            av_freep(&customIo->buffer);
            avio_context_free(&customIo);
        }
        if (url && url->inner) {
            avio_closep(&url->inner);
        }
    }

    std::size_t buffered() const { return pcm.size() - pcmRead; }

    // Takes up to `length` played bytes, volume and pan applied; fires the end syncs once the
    // last byte has gone. Output threads.
    std::size_t pull(std::uint8_t* out, std::size_t length) {
        std::vector<SyncEntry> fire;
        std::size_t n = 0;
        {
            std::lock_guard<std::mutex> g(lock);
            if (state != State::Playing) {
                return 0;
            }
            n = std::min(length, buffered()) / kBytesPerFrame * kBytesPerFrame;
            if (n > 0) {  // an empty buffer has no data pointer to copy from
                std::memcpy(out, pcm.data() + pcmRead, n);
            }
            pcmRead += n;
            position += n;
            if (pcmRead > kBufferAhead) {
                pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(pcmRead));
                pcmRead = 0;
            }
            if (n == 0 && decodedToEnd && !seekTo && !endFired) {
                endFired = true;
                state = State::Stopped;
                fire = endSyncs;
            }
            applyGain(out, n);
        }
        wake.notify_all();
        for (const auto& s : fire) {
            s.proc(s.id, handle);
        }
        return n;
    }

    void applyGain(std::uint8_t* out, std::size_t n) const {
        const float left = volume * std::min(1.0f, 1.0f - pan);
        const float right = volume * std::min(1.0f, 1.0f + pan);
        if (left == 1.0f && right == 1.0f) {
            return;
        }
        auto* s = reinterpret_cast<std::int16_t*>(out);
        for (std::size_t i = 0; i + 1 < n / 2; i += 2) {
            s[i] = static_cast<std::int16_t>(s[i] * left);
            s[i + 1] = static_cast<std::int16_t>(s[i + 1] * right);
        }
    }

    // The decoder thread: keeps a second of sound decoded ahead, and seeks when asked.
    void run(std::stop_token) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::uint64_t skip = 0;  // bytes to drop after a seek, up to the asked position
        for (;;) {
            {
                std::unique_lock<std::mutex> g(lock);
                wake.wait(g, [&] { return quit || seekTo || (!decodedToEnd && buffered() < kBufferAhead); });
                if (quit) {
                    break;
                }
                if (seekTo) {
                    const std::uint64_t target = *seekTo;
                    seekTo.reset();
                    pcm.clear();
                    pcmRead = 0;
                    decodedToEnd = false;
                    endFired = false;
                    g.unlock();
                    const AVStream* st = fmt->streams[streamIndex];
                    const double seconds = double(target) / (kOutputRate * kBytesPerFrame);
                    const std::int64_t ts = static_cast<std::int64_t>(seconds / av_q2d(st->time_base));
                    const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
                    av_seek_frame(fmt, streamIndex, start + ts, AVSEEK_FLAG_BACKWARD);
                    avcodec_flush_buffers(codec);
                    swr_init(swr);
                    skip = kUnknown;  // learnt from the first frame's time
                    pendingTarget_ = target;
                    continue;
                }
            }
            const int r = av_read_frame(fmt, packet);
            if (r < 0) {
                avcodec_send_packet(codec, nullptr);
            } else if (packet->stream_index != streamIndex) {
                av_packet_unref(packet);
                continue;
            } else {
                avcodec_send_packet(codec, packet);
                av_packet_unref(packet);
            }
            while (avcodec_receive_frame(codec, frame) == 0) {
                if (skip == kUnknown) {
                    const AVStream* st = fmt->streams[streamIndex];
                    const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
                    const std::int64_t pts =
                        frame->best_effort_timestamp == AV_NOPTS_VALUE ? start : frame->best_effort_timestamp;
                    const double at = (pts - start) * av_q2d(st->time_base);
                    const auto atBytes =
                        static_cast<std::uint64_t>(std::max(0.0, at) * kOutputRate) * kBytesPerFrame;
                    skip = pendingTarget_ > atBytes ? pendingTarget_ - atBytes : 0;
                }
                append(frame, skip);
                av_frame_unref(frame);
            }
            if (r < 0) {
                append(nullptr, skip);  // what the resampler still holds
                {
                    std::lock_guard<std::mutex> g(lock);
                    decodedToEnd = true;
                }
                wake.notify_all();
            }
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    void append(const AVFrame* frame, std::uint64_t& skip) {
        const int inSamples = frame ? frame->nb_samples : 0;
        const int outMax = swr_get_out_samples(swr, inSamples);
        if (outMax <= 0) {
            return;
        }
        std::vector<std::uint8_t> out(static_cast<std::size_t>(outMax) * kBytesPerFrame);
        std::uint8_t* dst = out.data();
        const int got =
            swr_convert(swr, &dst, outMax,
                        frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inSamples);
        if (got <= 0) {
            return;
        }
        std::size_t bytes = static_cast<std::size_t>(got) * kBytesPerFrame;
        std::size_t from = 0;
        if (skip != kUnknown && skip > 0) {
            from = static_cast<std::size_t>(std::min<std::uint64_t>(skip, bytes));
            skip -= from;
        }
        {
            std::lock_guard<std::mutex> g(lock);
            pcm.insert(pcm.end(), out.begin() + static_cast<std::ptrdiff_t>(from),
                       out.begin() + static_cast<std::ptrdiff_t>(bytes));
        }
        wake.notify_all();
    }

private:
    std::uint64_t pendingTarget_ = 0;
};

// Hands the sound device's pulls to a channel.
class ChannelDevice : public QIODevice {
public:
    explicit ChannelDevice(Channel& c) : c_(c) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        return static_cast<qint64>(
            c_.pull(reinterpret_cast<std::uint8_t*>(data), static_cast<std::size_t>(maxlen)));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    Channel& c_;
};

struct Layer {
    std::mutex lock;
    bool initialised = false;
    int device = kDefaultDevice;
    std::map<Handle, std::shared_ptr<Channel>> channels;
    Handle next = 1;
    Handle nextSync = 1;
    std::jthread silentOutput;
};

Layer& layer() {
    static Layer l;
    return l;
}

std::shared_ptr<Channel> find(Handle h) {
    Layer& l = layer();
    std::lock_guard<std::mutex> g(l.lock);
    auto it = l.channels.find(h);
    if (it == l.channels.end()) {
        lastError = kErrorHandle;
        return nullptr;
    }
    return it->second;
}

// The silent output: pulls every playing channel at the pace of the sound.
void silentOutputLoop(std::stop_token stop) {
    using clock = std::chrono::steady_clock;
    constexpr auto kTick = std::chrono::milliseconds(20);
    constexpr std::size_t kTickBytes = kOutputRate / 50 * kBytesPerFrame;
    std::vector<std::uint8_t> scratch(kTickBytes);
    auto due = clock::now();
    while (!stop.stop_requested()) {
        due += kTick;
        std::vector<std::shared_ptr<Channel>> playing;
        {
            Layer& l = layer();
            std::lock_guard<std::mutex> g(l.lock);
            for (auto& [h, c] : l.channels) {
                playing.push_back(c);
            }
        }
        for (auto& c : playing) {
            c->pull(scratch.data(), scratch.size());
        }
        std::this_thread::sleep_until(due);  // the pace of playback itself
    }
}

Handle open(std::shared_ptr<Channel> c, AVFormatContext* fmt) {
    c->fmt = fmt;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        fail(kErrorFileOpen);
        return 0;
    }
    const AVCodec* decoder = nullptr;
    c->streamIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (c->streamIndex < 0 || !decoder) {
        fail(c->streamIndex == AVERROR_DECODER_NOT_FOUND ? kErrorFormat : kErrorFileOpen);
        return 0;
    }
    c->codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(c->codec, fmt->streams[c->streamIndex]->codecpar);
    if (avcodec_open2(c->codec, decoder, nullptr) < 0) {
        fail(kErrorFormat);
        return 0;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&c->swr, &stereo, AV_SAMPLE_FMT_S16, kOutputRate, &c->codec->ch_layout,
                            c->codec->sample_fmt, c->codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(c->swr) < 0) {
        fail(kErrorFormat);
        return 0;
    }
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
        c->lengthBytes =
            static_cast<std::uint64_t>(double(fmt->duration) / AV_TIME_BASE * kOutputRate) * kBytesPerFrame;
    }
    Layer& l = layer();
    {
        std::lock_guard<std::mutex> g(l.lock);
        c->handle = l.next++;
        l.channels[c->handle] = c;
    }
    Channel* raw = c.get();
    c->decoder = std::jthread([raw](std::stop_token st) { raw->run(st); });
    lastError = kOk;
    return c->handle;
}

}  // namespace

bool init(int device, int /*frequency*/) {
    Layer& l = layer();
    std::lock_guard<std::mutex> g(l.lock);
    if (device == kDefaultDevice && QMediaDevices::defaultAudioOutput().isNull()) {
        return fail(kErrorDevice);
    }
    if (device != kDefaultDevice && device != kNoSoundDevice) {
        return fail(kErrorDevice);
    }
    avformat_network_init();
    l.device = device;
    l.initialised = true;
    if (device == kNoSoundDevice && !l.silentOutput.joinable()) {
        l.silentOutput = std::jthread(silentOutputLoop);
    }
    lastError = kOk;
    return true;
}

void shutdown() {
    Layer& l = layer();
    std::map<Handle, std::shared_ptr<Channel>> gone;
    std::jthread output;
    {
        std::lock_guard<std::mutex> g(l.lock);
        gone.swap(l.channels);
        output = std::move(l.silentOutput);
        l.initialised = false;
    }
}

Handle streamCreateFile(const QString& path, std::uint64_t offset, std::uint64_t /*length*/,
                        std::uint32_t /*flags*/) {
    if (!layer().initialised) {
        fail(kErrorInit);
        return 0;
    }
    if (offset != 0 || path.contains(QLatin1String("://"))) {
        fail(kErrorFileOpen);  // a file, from its start
        return 0;
    }
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.toUtf8().constData(), nullptr, nullptr) < 0) {
        fail(kErrorFileOpen);
        return 0;
    }
    auto c = std::make_shared<Channel>();
    c->fileSize = fmt->pb ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, avio_size(fmt->pb))) : 0;
    const Handle h = open(c, fmt);
    if (!h) {
        const int code = lastError;
        c.reset();
        lastError = code;
    }
    return h;
}

Handle streamCreateURL(const QString& address, std::uint64_t offset, std::uint32_t /*flags*/,
                       DownloadProc download) {
    if (!layer().initialised) {
        fail(kErrorInit);
        return 0;
    }
    if (offset != 0 ||
        !(address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://")))) {
        fail(kErrorFileOpen);
        return 0;
    }
    auto c = std::make_shared<Channel>();
    c->url = std::make_unique<UrlSource>();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rw_timeout", "10000000", 0);  // a silent server ends the stream after 10 s
    const AVIOInterruptCB interrupt{&Channel::interrupted, c.get()};
    if (avio_open2(&c->url->inner, address.toUtf8().constData(), AVIO_FLAG_READ, &interrupt, &options) < 0) {
        av_dict_free(&options);
        fail(kErrorFileOpen);
        return 0;
    }
    av_dict_free(&options);
    c->url->total = avio_size(c->url->inner);
    c->url->download = std::move(download);
    constexpr int kIoBuffer = 32 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
    c->customIo =
        avio_alloc_context(buffer, kIoBuffer, 0, c->url.get(), &UrlSource::read, nullptr, &UrlSource::seek);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = c->customIo;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Small probes: the first sound should not wait for a large read of the track.
    fmt->probesize = 64 * 1024;
    fmt->max_analyze_duration = AV_TIME_BASE / 2;
    if (avformat_open_input(&fmt, nullptr, nullptr, nullptr) < 0) {
        fail(kErrorFileOpen);
        return 0;
    }
    const Handle h = open(c, fmt);
    if (!h) {
        const int code = lastError;
        c.reset();
        lastError = code;
    }
    return h;
}

bool streamFree(Handle handle) {
    std::shared_ptr<Channel> c;
    {
        Layer& l = layer();
        std::lock_guard<std::mutex> g(l.lock);
        auto it = l.channels.find(handle);
        if (it == l.channels.end()) {
            return fail(kErrorHandle);
        }
        c = std::move(it->second);
        l.channels.erase(it);
    }
    c->halt();
    c.reset();
    lastError = kOk;
    return true;
}

std::uint64_t streamGetFilePosition(Handle handle, int mode) {
    auto c = find(handle);
    if (!c) {
        return kUnknown;
    }
    lastError = kOk;
    if (mode == kFilePosDownload) {
        return c->url ? c->url->downloaded.load() : c->fileSize;
    }
    if (mode == kFilePosSize) {
        return c->url ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, c->url->total)) : c->fileSize;
    }
    fail(kErrorNotAvailable);
    return kUnknown;
}

bool channelPlay(Handle handle, bool restart) {
    auto c = find(handle);
    if (!c) {
        return false;
    }
    {
        std::lock_guard<std::mutex> g(c->lock);
        if (restart || c->endFired) {
            c->seekTo = 0;
            c->position = 0;
        }
        c->state = Channel::State::Playing;
    }
    c->wake.notify_all();
    if (layer().device == kDefaultDevice) {
        if (!c->sink) {
            QAudioFormat format;
            format.setSampleRate(kOutputRate);
            format.setChannelCount(2);
            format.setSampleFormat(QAudioFormat::Int16);
            c->sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
            c->sinkSource = std::make_unique<ChannelDevice>(*c);
            c->sink->start(c->sinkSource.get());
        } else {
            c->sink->resume();
        }
    }
    lastError = kOk;
    return true;
}

bool channelPause(Handle handle) {
    auto c = find(handle);
    if (!c) {
        return false;
    }
    std::lock_guard<std::mutex> g(c->lock);
    if (c->state != Channel::State::Playing) {
        return fail(kErrorNotPlaying);
    }
    c->state = Channel::State::Paused;
    if (c->sink) {
        c->sink->suspend();
    }
    lastError = kOk;
    return true;
}

bool channelStop(Handle handle) {
    auto c = find(handle);
    if (!c) {
        return false;
    }
    std::lock_guard<std::mutex> g(c->lock);
    c->state = Channel::State::Stopped;
    if (c->sink) {
        c->sink->suspend();
    }
    lastError = kOk;
    return true;
}

std::uint64_t channelGetLength(Handle handle, int mode) {
    auto c = find(handle);
    if (!c) {
        return kUnknown;
    }
    if (mode != kPosByte || c->lengthBytes == kUnknown) {
        fail(kErrorNotAvailable);
        return kUnknown;
    }
    lastError = kOk;
    return c->lengthBytes;
}

std::uint64_t channelGetPosition(Handle handle, int mode) {
    auto c = find(handle);
    if (!c) {
        return kUnknown;
    }
    if (mode != kPosByte) {
        fail(kErrorNotAvailable);
        return kUnknown;
    }
    std::lock_guard<std::mutex> g(c->lock);
    lastError = kOk;
    return c->position;
}

bool channelSetPosition(Handle handle, std::uint64_t position, int mode) {
    auto c = find(handle);
    if (!c) {
        return false;
    }
    if (mode != kPosByte || (c->lengthBytes != kUnknown && position >= c->lengthBytes) ||
        (c->fmt->pb && !(c->fmt->pb->seekable & AVIO_SEEKABLE_NORMAL))) {
        return fail(kErrorPosition);
    }
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->seekTo = position / kBytesPerFrame * kBytesPerFrame;
        c->position = *c->seekTo;
    }
    c->wake.notify_all();
    lastError = kOk;
    return true;
}

double channelBytes2Seconds(Handle handle, std::uint64_t bytes) {
    if (!find(handle)) {
        return -1;
    }
    lastError = kOk;
    return double(bytes) / (kOutputRate * kBytesPerFrame);
}

std::uint64_t channelSeconds2Bytes(Handle handle, double seconds) {
    if (!find(handle)) {
        return kUnknown;
    }
    lastError = kOk;
    return static_cast<std::uint64_t>(std::max(0.0, seconds) * kOutputRate) * kBytesPerFrame;
}

bool channelGetAttribute(Handle handle, int attribute, float* value) {
    auto c = find(handle);
    if (!c) {
        return false;
    }
    std::lock_guard<std::mutex> g(c->lock);
    if (attribute == kAttribVolume) {
        *value = c->volume;
    } else if (attribute == kAttribPan) {
        *value = c->pan;
    } else {
        return fail(kErrorNotAvailable);
    }
    lastError = kOk;
    return true;
}

bool channelSetAttribute(Handle handle, int attribute, float value) {
    auto c = find(handle);
    if (!c) {
        return false;
    }
    std::lock_guard<std::mutex> g(c->lock);
    if (attribute == kAttribVolume) {
        c->volume = std::clamp(value, 0.0f, 1.0f);
    } else if (attribute == kAttribPan) {
        c->pan = std::clamp(value, -1.0f, 1.0f);
    } else {
        return fail(kErrorNotAvailable);
    }
    lastError = kOk;
    return true;
}

Handle channelSetSync(Handle handle, int type, std::uint64_t /*parameter*/, SyncProc proc) {
    auto c = find(handle);
    if (!c) {
        return 0;
    }
    if (type != kSyncEnd || !proc) {
        fail(kErrorNotAvailable);
        return 0;
    }
    Handle id;
    {
        Layer& l = layer();
        std::lock_guard<std::mutex> g(l.lock);
        id = l.nextSync++;
    }
    std::lock_guard<std::mutex> g(c->lock);
    c->endSyncs.push_back({id, std::move(proc)});
    lastError = kOk;
    return id;
}

int errorGetCode() {
    return lastError;
}

int channelGetData(Handle handle, void* buffer, std::uint32_t length) {
    auto c = find(handle);
    if (!c) {
        return -1;
    }
    std::unique_lock<std::mutex> g(c->lock);
    c->wake.wait(g, [&] { return c->buffered() > 0 || c->decodedToEnd || c->quit; });
    const std::size_t n = std::min<std::size_t>(length, c->buffered());
    if (n == 0) {
        return -1;
    }
    std::memcpy(buffer, c->pcm.data() + c->pcmRead, n);
    c->pcmRead += n;
    c->position += n;
    if (c->pcmRead > kBufferAhead) {
        c->pcm.erase(c->pcm.begin(), c->pcm.begin() + static_cast<std::ptrdiff_t>(c->pcmRead));
        c->pcmRead = 0;
    }
    g.unlock();
    c->wake.notify_all();
    return static_cast<int>(n);
}

const TLAudioBackend& backend() {
    static const TLAudioBackend table{
        &TLAudioFFmpeg::init,
        &TLAudioFFmpeg::shutdown,
        &TLAudioFFmpeg::streamCreateFile,
        &TLAudioFFmpeg::streamCreateURL,
        &TLAudioFFmpeg::streamFree,
        &TLAudioFFmpeg::streamGetFilePosition,
        &TLAudioFFmpeg::channelPlay,
        &TLAudioFFmpeg::channelPause,
        &TLAudioFFmpeg::channelStop,
        &TLAudioFFmpeg::channelGetLength,
        &TLAudioFFmpeg::channelGetPosition,
        &TLAudioFFmpeg::channelSetPosition,
        &TLAudioFFmpeg::channelBytes2Seconds,
        &TLAudioFFmpeg::channelSeconds2Bytes,
        &TLAudioFFmpeg::channelGetAttribute,
        &TLAudioFFmpeg::channelSetAttribute,
        &TLAudioFFmpeg::channelSetSync,
        &TLAudioFFmpeg::errorGetCode,
        &TLAudioFFmpeg::channelGetData,
    };
    return table;
}

}  // namespace TLAudioFFmpeg
