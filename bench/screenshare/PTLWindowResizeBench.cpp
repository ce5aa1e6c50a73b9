// Resizing the phone-screen window's content at 1920 x 1080: the skin laid out (video rectangle,
// input surface, overlays, side strip) and painted with the OpenGL view drawing a 1080p picture,
// against a plain widget painting one scaled pixmap, in the same run. Run under `xvfb-run -a`.
// Each iteration alternates between two sizes and paints synchronously; p50 and p99 are
// reported as counters (milliseconds), and the ratio of the two p99s is printed at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QPixmap>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "media/FFmpegHandles.h"
#include "screenshare/SkinContentView.h"
#include "screenshare/TurnableGLView.h"
#include "support/TestSupport.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "tv_screenshare_window_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

PicturePtr picture1080p() {
    auto p = std::make_shared<DecodedPicture>(ffh::pictureFrame(av_frame_alloc()));
    AVFrame* f = p->frame.get();
    f->width = 1920;
    f->height = 1080;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f, 32);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? 1080 : 540;
        for (int r = 0; r < rows; ++r) {
            memset(f->data[plane] + r * f->linesize[plane], plane == 0 ? (r * 255 / rows) : 128,
                   size_t(f->linesize[plane]));
        }
    }
    return p;
}

struct Percentiles {
    double p50 = 0, p99 = 0;
};
Percentiles percentiles(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        return {};
    }
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(ms.size() * 0.99))]};
}

Percentiles gSkin, gPlain;

void waitExposed(QWidget& w) {
    w.show();
    (void)tvtest::waitFor([&] { return w.windowHandle()->isExposed(); }, 10000);
}

template <class Resize>
std::vector<double> run(benchmark::State& state, QWidget& top, Resize&& resize) {
    std::vector<double> ms;
    bool flip = false;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        flip = !flip;
        resize(flip ? QSize(1920, 1080) : QSize(1900, 1068));
        QCoreApplication::sendPostedEvents();
        top.repaint();
        const double elapsed = t.nsecsElapsed() / 1e6;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
    }
    return ms;
}

void BM_SkinResizeAndPaint1080p(benchmark::State& state) {
    app();
    QWidget top;
    top.resize(1920, 1080);
    auto* skin = new SkinContentView(nullptr, &top);
    skin->setGeometry(0, 0, 1920, 1080);
    skin->setSkinWithModelName(QStringLiteral("Mobile(New)"));
    waitExposed(top);
    skin->ptlView()->renderYuvImage(1, picture1080p());
    const auto ms = run(state, top, [&](QSize s) {
        skin->resize(s);
        skin->updateComponentsFrame(true);
        // The GL view's drawing is waited for, so the figure is the whole frame's work (the
        // software path paints within the frame itself).
        if (QOpenGLContext* context = skin->ptlView()->context()) {
            skin->ptlView()->makeCurrent();
            context->functions()->glFinish();
            skin->ptlView()->doneCurrent();
        }
    });
    gSkin = percentiles(ms);
    state.counters["p50_ms"] = gSkin.p50;
    state.counters["p99_ms"] = gSkin.p99;
}

class PlainPixmap : public QWidget {
public:
    QPixmap pixmap{1920, 1080};
    PlainPixmap() { pixmap.fill(Qt::darkGray); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(rect(), pixmap);
    }
};

void BM_PlainScaledPixmap1080p(benchmark::State& state) {
    app();
    QWidget top;
    top.resize(1920, 1080);
    auto* plain = new PlainPixmap;
    plain->setParent(&top);
    plain->setGeometry(0, 0, 1920, 1080);
    waitExposed(top);
    const auto ms = run(state, top, [&](QSize s) { plain->resize(s); });
    gPlain = percentiles(ms);
    state.counters["p50_ms"] = gPlain.p50;
    state.counters["p99_ms"] = gPlain.p99;
}

}  // namespace

BENCHMARK(BM_PlainScaledPixmap1080p)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinResizeAndPaint1080p)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gPlain.p99 > 0 && gSkin.p99 > 0) {
        std::printf(
            "skin p50 %.2f ms p99 %.2f ms; plain pixmap p50 %.2f ms p99 %.2f ms; p99 ratio %.2f "
            "(target: within 2x and under 16 ms)\n",
            gSkin.p50, gSkin.p99, gPlain.p50, gPlain.p99, gSkin.p99 / gPlain.p99);
    }
    benchmark::Shutdown();
    return 0;
}
