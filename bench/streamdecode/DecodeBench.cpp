// Decode speed and latency of the stream path on a generated 1080p60 clip:
// - throughput of our decode thread (drawing stubbed) beside `ffmpeg -threads 1 -f null` on the
//   same transport stream, with the ratio;
// - latency from the last datagram of a picture to the picture handed on (p50, p99), with the
//   datagrams queued at the clip's real pace;
// - time to the first picture of a real-time-paced stream.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "StreamFixtures.h"
#include "stream/decode/StreamDecoder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Clip {
    fixtures::Clip clip{1920, 1080, 600, 1, 60, 60, true, true};
    QByteArray ts;
    std::vector<int64_t> unitEnds;
    std::vector<QByteArray> datagrams;
};

const Clip& clip() {
    static Clip c = [] {
        Clip c;
        const auto units = fixtures::encodeH264(c.clip);
        c.ts = fixtures::muxTransportStream(c.clip, units, &c.unitEnds);
        c.datagrams = fixtures::rtpDatagrams(c.ts);
        return c;
    }();
    return c;
}

class Counter : public StreamDecoder::Delegate {
public:
    void decoderDidProducePicture(const PicturePtr& p) override {
        std::lock_guard lock(m);
        const auto now = Clock::now();
        times.push_back({fixtures::readCounter(p->frame.get()), now});
        cv.notify_all();
    }
    void decoderDidEnd(StreamDecoder::End) override {
        std::lock_guard lock(m);
        ended = true;
        cv.notify_all();
    }
    void waitEnd() {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(120), [&] { return ended; });
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int64_t, Clock::time_point>> times;
    bool ended = false;
};

size_t lastPictures = 0;

double ourDecodeSeconds() {
    const Clip& c = clip();
    auto q = std::make_shared<ChunkQueue>();
    // Fed by a producer that keeps the queue short, as the RTP receiver does at line rate.
    Counter counter;
    StreamDecoder::Options o;
    o.kind = StreamDecoder::Kind::TransportStream;
    StreamDecoder decoder(std::make_unique<RtpPayloadReader>(q), o, &counter);
    const auto start = Clock::now();
    decoder.start();
    for (const QByteArray& d : c.datagrams) {
        while (q->size() > 400) {
            std::this_thread::yield();
        }
        q->push(d);
    }
    q->close();
    counter.waitEnd();
    decoder.stop();
    lastPictures = counter.times.size();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ffmpegSeconds(const QString& path) {
    const QByteArray cmd =
        "ffmpeg -hide_banner -loglevel error -threads 1 -i " + path.toLocal8Bit() + " -f null -";
    const auto start = Clock::now();
    if (std::system(cmd.constData()) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_DecodeThroughputVsFfmpeg(benchmark::State& state) {
    const Clip& c = clip();
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.ts");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(c.ts);
    f.close();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        ours = ourDecodeSeconds();
        ref = ffmpegSeconds(path);
    }
    state.counters["pictures"] = double(lastPictures);
    state.counters["our_fps"] = c.clip.frames / ours;
    state.counters["ffmpeg_fps"] = ref > 0 ? c.clip.frames / ref : 0;
    state.counters["ratio"] = ref > 0 ? ref / ours : 0;
    std::printf("decode 1080p60: ours %.1f fps, ffmpeg -threads 1 %.1f fps, ratio %.2f (target >= 0.9)\n",
                c.clip.frames / ours, ref > 0 ? c.clip.frames / ref : 0.0, ref > 0 ? ref / ours : 0.0);
}
BENCHMARK(BM_DecodeThroughputVsFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LatencyLastDatagramToPicture(benchmark::State& state) {
    const Clip& c = clip();
    std::vector<double> latencies;
    double firstPictureMs = 0;
    for (auto _ : state) {
        auto q = std::make_shared<ChunkQueue>();
        Counter counter;
        StreamDecoder::Options o;
        o.kind = StreamDecoder::Kind::TransportStream;
        StreamDecoder decoder(std::make_unique<RtpPayloadReader>(q), o, &counter);
        decoder.start();
        std::vector<Clock::time_point> lastDatagram(c.unitEnds.size());
        const auto begin = Clock::now();
        size_t d = 0;
        for (size_t k = 0; k < c.unitEnds.size(); ++k) {
            std::this_thread::sleep_until(begin +
                                          std::chrono::microseconds(int64_t(k) * 1'000'000 / c.clip.fps));
            // Every datagram holding bytes of picture k.
            while (d < c.datagrams.size() && int64_t(d) * 188 * 7 < c.unitEnds[k]) {
                q->push(c.datagrams[d++]);
            }
            lastDatagram[k] = Clock::now();
        }
        while (d < c.datagrams.size()) {
            q->push(c.datagrams[d++]);
        }
        q->close();
        counter.waitEnd();
        decoder.stop();
        for (const auto& [seq, at] : counter.times) {
            if (seq >= 0 && seq < int64_t(lastDatagram.size())) {
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(at - lastDatagram[size_t(seq)]).count());
            }
        }
        if (!counter.times.empty()) {
            firstPictureMs =
                std::chrono::duration<double, std::milli>(counter.times.front().second - begin).count();
        }
    }
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[size_t(p * double(latencies.size() - 1))];
    };
    state.counters["p50_ms"] = pct(0.5);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["first_picture_ms"] = firstPictureMs;
    std::printf(
        "latency last datagram -> picture (1080p60, %zu pictures): p50 %.2f ms, p99 %.2f ms (target p99 < 16 "
        "ms); "
        "first picture after %.1f ms (target < 500 ms)\n",
        latencies.size(), pct(0.5), pct(0.99), firstPictureMs);
}
BENCHMARK(BM_LatencyLastDatagramToPicture)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
