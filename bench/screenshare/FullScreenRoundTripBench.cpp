// Full screen in and out: from the command to the test picture drawn in its new place, over 50
// round trips, for the phone-screen window's real path (the video view and input surface lent
// to the full-screen window and given back, a new GL context each way) against reparenting a
// plain QOpenGLWidget that draws one textured quad between the same two kinds of window, in
// the same run. Run in a desktop session: `scripts/gui-session.sh -- <binary>`.
// p50 and p99 of a whole round trip are reported as counters (milliseconds) and printed with
// their ratio at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "media/FFmpegHandles.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/PTLFullScreenWindowController.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/PTLWindowHost.h"
#include "screenshare/SkinContentView.h"
#include "screenshare/TurnableGLView.h"
#include "support/TestSupport.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "tv_screenshare_fullscreen_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        qputenv("LP_NUM_THREADS", "0");
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// Eight vertical bars, as the phone's test picture.
PicturePtr testPicture() {
    auto p = std::make_shared<DecodedPicture>(ffh::pictureFrame(av_frame_alloc()));
    AVFrame* f = p->frame.get();
    f->width = 1280;
    f->height = 720;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f, 32);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? 720 : 360, cols = plane == 0 ? 1280 : 640;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const int bar = c * 8 / cols;
                f->data[plane][r * f->linesize[plane] + c] =
                    uint8_t(plane == 0 ? 235 - bar * 25 : 128 + (plane == 1 ? bar * 10 : -bar * 10));
            }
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

Percentiles gReal, gPlain;
// The phone-screen window's size and its video view's place, for the plain reference.
QRect gWindowGeometry(0, 0, 1536, 900), gVideoGeometry(20, 20, 1400, 788);
QRect gFullVideoGeometry(0, 20, 1850, 1040);

void waitExposed(QWidget* w) {
    waitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); });
}

void BM_FullScreenRoundTrip(benchmark::State& state) {
    app();
    PTLWindowController* controller = PTLWindowController::sharedInstance();
    controller->showWindowWithReposition();
    waitExposed(controller->window());
    SkinContentView* skin = controller->skinContentView();
    TurnableGLView* video = skin->ptlView();
    video->renderYuvImage(1, testPicture());
    waitUntil([&] { return video->picturesDrawn() > 0; });
    auto& full = PTLFullScreenWindowController::sharedInstance();
    gWindowGeometry = controller->window()->geometry();
    gVideoGeometry = video->geometry().translated(skin->pos());
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        int drawn = video->picturesDrawn();
        controller->maximizeSkinWindow();
        waitUntil(
            [&] { return full.window()->windowHandle()->isExposed() && video->picturesDrawn() > drawn; });
        gFullVideoGeometry = video->geometry().translated(full.controllView()->pos());
        drawn = video->picturesDrawn();
        full.clickReturnSize();
        waitUntil([&] {
            return controller->window()->windowHandle()->isExposed() && video->picturesDrawn() > drawn;
        });
        const double elapsed = t.nsecsElapsed() / 1e6;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
    }
    gReal = percentiles(ms);
    state.counters["p50_ms"] = gReal.p50;
    state.counters["p99_ms"] = gReal.p99;
    PTLFullScreenWindowController::destroyInstance();
    PTLWindowController::destroyInstance();
}

// One textured quad; the texture lives with the context and is made again in the next one.
class PlainQuad : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    QImage picture{1280, 720, QImage::Format_RGBA8888};
    int drawn = 0;
    PlainQuad() {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = qRgb(255 - x * 8 / 1280 * 30, 128, x * 8 / 1280 * 30);
            for (int y = 0; y < picture.height(); ++y) {
                picture.setPixel(x, y, c);
            }
        }
    }
    ~PlainQuad() override {
        if (context()) {
            disconnect(context(), nullptr, this, nullptr);
            makeCurrent();
            release();
            doneCurrent();
        }
    }

protected:
    void initializeGL() override {
        initializeOpenGLFunctions();
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
            makeCurrent();
            release();
            doneCurrent();
        });
        program_ = std::make_unique<QOpenGLShaderProgram>();
        program_->addShaderFromSourceCode(
            QOpenGLShader::Vertex,
            "attribute vec2 position; attribute vec2 texcoord; varying vec2 v;"
            "void main() { gl_Position = vec4(position, 0.0, 1.0); v = texcoord; }");
        program_->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                          "varying highp vec2 v; uniform sampler2D s;"
                                          "void main() { gl_FragColor = texture2D(s, v); }");
        program_->bindAttributeLocation("position", 0);
        program_->bindAttributeLocation("texcoord", 1);
        program_->link();
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width(), picture.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, picture.constBits());
    }
    void paintGL() override {
        static const std::array<float, 8> vertices{-1, -1, 1, -1, -1, 1, 1, 1};
        static const std::array<float, 8> texcoord{0, 1, 1, 1, 0, 0, 1, 0};
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        program_->bind();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        program_->setUniformValue("s", 0);
        program_->enableAttributeArray(0);
        program_->enableAttributeArray(1);
        program_->setAttributeArray(0, GL_FLOAT, vertices.data(), 2);
        program_->setAttributeArray(1, GL_FLOAT, texcoord.data(), 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        program_->release();
        ++drawn;
    }

private:
    void release() {
        if (texture_) {
            glDeleteTextures(1, &texture_);
        }
        texture_ = 0;
        program_.reset();
    }
    GLuint texture_ = 0;
    std::unique_ptr<QOpenGLShaderProgram> program_;
};

void BM_PlainGLWidgetReparent(benchmark::State& state) {
    app();
    // The same two places as the phone-screen window's video view: inside a window of its size,
    // and where the full-screen fit puts it.
    QWidget window;
    window.setGeometry(gWindowGeometry);
    QWidget fullScreen(nullptr, Qt::Window | Qt::FramelessWindowHint);
    fullScreen.setGeometry(QGuiApplication::primaryScreen()->geometry());
    auto* quad = new PlainQuad;
    quad->setParent(&window);
    quad->setGeometry(gVideoGeometry);
    window.show();
    waitExposed(&window);
    waitUntil([&] { return quad->drawn > 0; });
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        int drawn = quad->drawn;
        window.hide();
        quad->setParent(&fullScreen);
        quad->setGeometry(gFullVideoGeometry);
        quad->show();
        fullScreen.showFullScreen();
        waitUntil([&] { return fullScreen.windowHandle()->isExposed() && quad->drawn > drawn; });
        drawn = quad->drawn;
        fullScreen.hide();
        quad->setParent(&window);
        quad->setGeometry(gVideoGeometry);
        quad->show();
        window.show();
        waitUntil([&] { return window.windowHandle()->isExposed() && quad->drawn > drawn; });
        const double elapsed = t.nsecsElapsed() / 1e6;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
    }
    gPlain = percentiles(ms);
    state.counters["p50_ms"] = gPlain.p50;
    state.counters["p99_ms"] = gPlain.p99;
}

}  // namespace

// The real path first: the reference takes its sizes.
BENCHMARK(BM_FullScreenRoundTrip)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGLWidgetReparent)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gPlain.p99 > 0 && gReal.p99 > 0) {
        std::printf(
            "full screen round trip p50 %.2f ms p99 %.2f ms; plain QOpenGLWidget reparent p50 %.2f ms p99 "
            "%.2f "
            "ms; p50 ratio %.2f, p99 ratio %.2f (target: within 1.2x, p99 under 250 ms)\n",
            gReal.p50, gReal.p99, gPlain.p50, gPlain.p99, gReal.p50 / gPlain.p50, gReal.p99 / gPlain.p99);
    }
    benchmark::Shutdown();
    return 0;
}
