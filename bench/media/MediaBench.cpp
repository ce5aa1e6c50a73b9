// The music player layer on phonesim's tone:
// - CPU time of our layer decoding the track (its decoder thread and the reader together)
//   beside `ffmpeg -threads 1 -f null` decoding the same file as often, with the ratio
//   (target <= 1.5);
// - time from the phone's "MusicCurUri" to the first decoded sound queued for the output, over
//   HTTP from the phone's music server on 127.0.0.1, p50 and p99.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "phoneevents/LoomWirePlayMusicView.h"
#include "phoneevents/TLAudioLayer.h"
#include "phonesim/phone/PhoneMusic.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 40;

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ourDecodeCpu(const QString& file) {
    std::vector<char> buffer(64 * 1024);
    const double start = cpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < kRounds; ++i) {
        const TLAudio::Handle h = TLAudio::streamCreateFile(file, 0, 0, TLAudio::kStreamFlags);
        while (TLAudio::channelGetData(h, buffer.data(), static_cast<std::uint32_t>(buffer.size())) > 0) {
        }
        TLAudio::streamFree(h);
    }
    return cpuSeconds(RUSAGE_SELF) - start;
}

double ffmpegCpu(const QString& file) {
    const QByteArray cmd = "ffmpeg -hide_banner -loglevel error -threads 1 -stream_loop " +
                           QByteArray::number(kRounds - 1) + " -i " + file.toLocal8Bit() + " -f null -";
    const double start = cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(cmd.constData()) != 0) {
        return -1;
    }
    return cpuSeconds(RUSAGE_CHILDREN) - start;
}

void BM_DecodeCpuVsFfmpeg(benchmark::State& state) {
    ensureTestApp();
    TLAudio::init(TLAudio::kNoSoundDevice, TLAudio::kOutputRate);
    const QString file = phonesim::phone::defaultTrackFile();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        ours = ourDecodeCpu(file);
        ref = ffmpegCpu(file);
    }
    state.counters["our_cpu_ms"] = ours * 1000;
    state.counters["ffmpeg_cpu_ms"] = ref * 1000;
    state.counters["ratio"] = ref > 0 ? ours / ref : 0;
    std::printf(
        "decode tone x%d: ours %.1f ms CPU, ffmpeg -threads 1 %.1f ms CPU, ratio %.2f (target <= 1.5)\n",
        kRounds, ours * 1000, ref * 1000, ref > 0 ? ours / ref : 0.0);
}
BENCHMARK(BM_DecodeCpuVsFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TrackToFirstSound(benchmark::State& state) {
    ensureTestApp();
    TLAudio::init(TLAudio::kNoSoundDevice, TLAudio::kOutputRate);
    QThread phoneThread;
    auto phone = std::make_unique<phonesim::phone::PhoneMusicServer>(phonesim::phone::defaultTrackFile());
    phone->moveToThread(&phoneThread);
    phoneThread.start();
    QMetaObject::invokeMethod(
        phone.get(), [&] { phone->listen(); }, Qt::BlockingQueuedConnection);
    const QString uri = QStringLiteral("mp3http://127.0.0.1:%1%2&size=%3")
                            .arg(phone->port())
                            .arg(phonesim::phone::kTrackPath)
                            .arg(phone->trackSize());
    std::vector<double> ms;
    char buffer[4096];
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            const auto start = Clock::now();
            const QString address =
                LoomWirePlayMusicView::valueForStreaming(uri).value(QStringLiteral("MUSIC_URL")).toString();
            const TLAudio::Handle h = TLAudio::streamCreateURL(address, 0, TLAudio::kStreamFlags, nullptr);
            const int got = TLAudio::channelGetData(h, buffer, sizeof buffer);
            const auto end = Clock::now();
            TLAudio::streamFree(h);
            if (got > 0) {
                ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            }
        }
    }
    std::sort(ms.begin(), ms.end());
    const double p50 = ms.empty() ? 0 : ms[ms.size() / 2];
    const double p99 = ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    std::printf("MusicCurUri to first decoded sound over HTTP: p50 %.2f ms, p99 %.2f ms (%zu runs)\n", p50,
                p99, ms.size());
    QMetaObject::invokeMethod(
        phone.get(), [&] { phone.reset(); }, Qt::BlockingQueuedConnection);
    phoneThread.quit();
    phoneThread.wait();
}
BENCHMARK(BM_TrackToFirstSound)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
