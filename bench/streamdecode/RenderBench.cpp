// Upload and draw time of one 1080p picture in the OpenGL view (run under `xvfb-run -a`; Mesa's
// llvmpipe draws there): three plane uploads into kept textures, the YUV shader quad, and a wait
// for the GPU to finish.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>

#include "StreamFixtures.h"
#include "stream/render/PTLGLView.h"
#include "support/TestSupport.h"

namespace {

std::vector<PicturePtr> decodedClip() {
    fixtures::Clip clip{1920, 1080, 30, 1, 60, 30, true, true};
    const auto units = fixtures::encodeH264(clip);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    std::vector<PicturePtr> pictures;
    for (const QByteArray& unit : units) {
        av_new_packet(pkt, int(unit.size()));
        memcpy(pkt->data, unit.constData(), size_t(unit.size()));
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        for (;;) {
            auto p = std::make_shared<DecodedPicture>(ffh::pictureFrame(av_frame_alloc()));
            if (avcodec_receive_frame(ctx, p->frame.get()) < 0) {
                break;
            }
            pictures.push_back(p);
        }
    }
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return pictures;
}

void BM_UploadAndDraw1080p(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "tv_streamdecode_render_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    const auto pictures = decodedClip();
    const auto path = ViewPath(state.range(0));
    state.SetLabel(viewpath::name(path));
    PTLGLView view(path);
    view.resize(1920, 1080);
    view.show();
    if (!tvtest::waitFor([&] { return view.isValid(); })) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    std::vector<double> ms;
    size_t k = 0;
    for (auto _ : state) {
        view.renderYuvImage(1, pictures[k++ % pictures.size()]);
        const double t = view.drawNowAndWait();
        state.SetIterationTime(t / 1000.0);
        ms.push_back(t);
    }
    std::sort(ms.begin(), ms.end());
    const double p50 = ms[ms.size() / 2];
    const double p99 = ms[size_t(double(ms.size() - 1) * 0.99)];
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["texture_allocations"] = view.textureAllocations();
    std::printf(
        "%s path, upload+draw (hardware) or conversion (software) of 1080p to the view: p50 %.2f ms, "
        "p99 %.2f ms over %zu pictures (textures specified %d times)\n",
        viewpath::name(path), p50, p99, ms.size(), view.textureAllocations());
}
BENCHMARK(BM_UploadAndDraw1080p)
    ->Arg(int(ViewPath::Software))
    ->Arg(int(ViewPath::Hardware))
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
