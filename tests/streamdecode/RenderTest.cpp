// The view and the drawing side, under Xvfb, on both of the view's paths: colour bars come out
// of the YUV shader or the conversion within tolerance, the stride padding is never drawn, the
// textures are kept between pictures, the software path converts on the decoding side at the
// view's device pixels and never on a plain repaint, and the mailbox and first-picture rules of
// the presenter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <thread>

#include "StreamFixtures.h"
#include "stream/decode/FrameMailbox.h"
#include "stream/render/PTLGLView.h"
#include "stream/render/PictureScaler.h"
#include "stream/render/VideoFramePresenter.h"
#include "support/TestSupport.h"

// Test names and failures show the path by name.
void PrintTo(ViewPath path, std::ostream* out) {
    *out << viewpath::name(path);
}

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "tv_streamdecode_gui_tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: destroying it among the static destructors would tear
    // down the GL platform under objects that still refer to it.
    // The view needs no session bus; without one the platform plugin leaves nothing behind.
    static QApplication* instance =
        (qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:"), new QApplication(argc, argv));
    return *instance;
}

// A picture of w × h filled with one YUV colour, with `pad` extra bytes per line holding a
// bright magenta that must never show.
PicturePtr solidPicture(int w, int h, uint8_t y, uint8_t u, uint8_t v, int pad = 0) {
    auto p = std::make_shared<DecodedPicture>(ffh::pictureFrame(av_frame_alloc()));
    AVFrame* f = p->frame.get();
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_YUV420P;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const int strides[3] = {w + pad, cw + pad / 2, cw + pad / 2};
    const int rows[3] = {h, ch, ch};
    const uint8_t value[3] = {y, u, v};
    const uint8_t padValue[3] = {235, 240, 240};
    for (int i = 0; i < 3; ++i) {
        f->buf[i] = av_buffer_alloc(size_t(strides[i] * rows[i]));
        f->data[i] = f->buf[i]->data;
        f->linesize[i] = strides[i];
        for (int r = 0; r < rows[i]; ++r) {
            const int cols = i == 0 ? w : cw;
            memset(f->data[i] + r * strides[i], value[i], size_t(cols));
            memset(f->data[i] + r * strides[i] + cols, padValue[i], size_t(strides[i] - cols));
        }
    }
    return p;
}

class RenderTest : public testing::TestWithParam<ViewPath> {
protected:
    void SetUp() override {
        app();
        view = std::make_unique<PTLGLView>(GetParam());
        ASSERT_EQ(view->path(), GetParam()) << "the GL view module was not found";
        view->resize(320, 240);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return view->isValid(); }));
    }
    QImage drawAndGrab(PicturePtr p) {
        const int before = view->picturesDrawn();
        view->renderYuvImage(1, std::move(p));
        EXPECT_TRUE(waitUntil([&] { return view->picturesDrawn() > before; }));
        return view->grabFramebuffer();
    }
    std::unique_ptr<PTLGLView> view;
};

TEST_P(RenderTest, ColourBarsWithinTolerance) {
    fixtures::Clip clip{320, 240, 1, 1, 30, 30, true};
    // Decode the pattern's first picture through the real path.
    const auto units = fixtures::encodeH264(clip);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, int(units[0].size()));
    memcpy(pkt->data, units[0].constData(), size_t(units[0].size()));
    ASSERT_EQ(avcodec_send_packet(ctx, pkt), 0);
    avcodec_send_packet(ctx, nullptr);
    auto picture = std::make_shared<DecodedPicture>(ffh::pictureFrame(av_frame_alloc()));
    ASSERT_EQ(avcodec_receive_frame(ctx, picture->frame.get()), 0);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);

    const QImage image = drawAndGrab(picture);
    ASSERT_FALSE(image.isNull());
    const int y = image.height() * 3 / 4;
    for (int bar = 0; bar < 8; ++bar) {
        const int x = (2 * bar + 1) * image.width() / 16;
        const QColor got = image.pixelColor(x, y);
        const uint32_t want = fixtures::kBarColours[bar];
        EXPECT_NEAR(got.red(), int((want >> 16) & 0xff), 12) << "bar " << bar;
        EXPECT_NEAR(got.green(), int((want >> 8) & 0xff), 12) << "bar " << bar;
        EXPECT_NEAR(got.blue(), int(want & 0xff), 12) << "bar " << bar;
    }
}

TEST_P(RenderTest, StridePaddingIsNotDrawn) {
    // Mid grey (Y 126, neutral chroma) with 64 bytes of bright padding on every line.
    const QImage image = drawAndGrab(solidPicture(64, 48, 126, 128, 128, 64));
    ASSERT_FALSE(image.isNull());
    for (int x : {0, image.width() / 2, image.width() - 1}) {
        const QColor c = image.pixelColor(x, image.height() / 2);
        EXPECT_NEAR(c.red(), 128, 6) << "x " << x;
        EXPECT_NEAR(c.green(), 128, 6) << "x " << x;
        EXPECT_NEAR(c.blue(), 128, 6) << "x " << x;
    }
}

using HardwareRenderTest = RenderTest;

TEST_P(HardwareRenderTest, TexturesAreKeptUntilTheSizeChanges) {
    drawAndGrab(solidPicture(64, 48, 100, 128, 128));
    EXPECT_EQ(view->textureAllocations(), 3);
    drawAndGrab(solidPicture(64, 48, 150, 128, 128));
    EXPECT_EQ(view->textureAllocations(), 3);
    EXPECT_EQ(view->planeWidth(0), 64);
    drawAndGrab(solidPicture(96, 48, 150, 128, 128));
    EXPECT_EQ(view->textureAllocations(), 6);
    EXPECT_EQ(view->planeWidth(1), 48);
    EXPECT_EQ(view->planeHeight(2), 24);
}

class FakeHost : public VideoFramePresenter::Host {
public:
    bool isMinimized() const override { return minimized; }
    bool takeInfoAndBufferStatus() override { return std::exchange(statusSet, false); }
    bool minimized = false;
    bool statusSet = false;
};

TEST_P(RenderTest, PresenterReportsTheFirstPictureAtTheFourthAndSkipsStalePictures) {
    FakeHost host;
    VideoFramePresenter presenter(view.get(), &host);
    QSignalSpy first(&presenter, &VideoFramePresenter::firstPictureRendered);
    QSignalSpy hide(&presenter, &VideoFramePresenter::hideConnectingWindow);
    host.minimized = true;  // the report comes even while minimised
    for (int k = 0; k < 4; ++k) {
        presenter.offer(solidPicture(64, 48, uint8_t(50 + k), 128, 128));
        presenter.presentPending();
        EXPECT_EQ(first.count(), k == 3 ? 1 : 0) << "operation " << k;
    }
    // Minimised after the report: nothing more reaches the view, and nothing is converted for it.
    const int drawnBefore = view->picturesDrawn();
    const uint64_t conversions = PictureScaler::conversions();
    presenter.offer(solidPicture(64, 48, 90, 128, 128));
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter.operationsRun(), 5);
    EXPECT_EQ(PictureScaler::conversions(), conversions);
    host.minimized = false;

    // Three pictures offered before the main thread gets to them: the newest is drawn, two
    // are counted as skipped.
    host.statusSet = true;
    const uint64_t skippedBefore = presenter.mailbox().skipped();
    PicturePtr newest = solidPicture(64, 48, 200, 128, 128);
    presenter.offer(solidPicture(64, 48, 10, 128, 128));
    presenter.offer(solidPicture(64, 48, 20, 128, 128));
    presenter.offer(newest);
    QSignalSpy drawn(&presenter, &VideoFramePresenter::pictureDrawn);
    ASSERT_TRUE(waitUntil([&] { return drawn.count() == 1; }));
    EXPECT_EQ(presenter.mailbox().skipped() - skippedBefore, 2u);
    EXPECT_EQ(drawn.at(0).at(0).value<PicturePtr>(), newest);
    if (GetParam() == ViewPath::Software) {
        // Y 200 at neutral chroma is grey 214: the newest picture's own image, not a skipped one's.
        EXPECT_NEAR(view->grabFramebuffer().pixelColor(4, 4).red(), 214, 4);
    }
    EXPECT_EQ(hide.count(), 1);
    EXPECT_EQ(first.count(), 1);
    EXPECT_TRUE(waitUntil([&] { return view->picturesDrawn() > drawnBefore; }));
}

TEST_P(RenderTest, ImageModeDrawsOnlyThirtyPictures) {
    VideoFramePresenter presenter(view.get());
    presenter.setVideoDecodeMode(0);
    for (int k = 0; k < 35; ++k) {
        presenter.offer(solidPicture(16, 16, 100, 128, 128));
        presenter.presentPending();
    }
    EXPECT_EQ(presenter.concurrentDisplayCount(), 30);
    presenter.setVideoDecodeMode(0);
    EXPECT_EQ(presenter.concurrentDisplayCount(), 0);
}

// A dump request writes the raw planes of exactly one picture, lines with their stride.
TEST_P(RenderTest, DumpWritesThePlanesOfOnePicture) {
    QTemporaryDir dir;
    VideoFramePresenter presenter(view.get());
    presenter.dumpNextPicture(dir.path());
    for (int k = 0; k < 2; ++k) {
        presenter.offer(solidPicture(64, 48, 100, 110, 120, 16));
        presenter.presentPending();
    }
    const QStringList files = QDir(dir.path() + "/TorvaneVyn").entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 3);
    const QString stem = files[0].section('.', 0, 0);
    QFile y(dir.path() + "/TorvaneVyn/" + stem + ".y");
    QFile u(dir.path() + "/TorvaneVyn/" + stem + ".u");
    ASSERT_TRUE(y.open(QIODevice::ReadOnly));
    ASSERT_TRUE(u.open(QIODevice::ReadOnly));
    EXPECT_EQ(y.size(), 48 * (64 + 16));
    EXPECT_EQ(u.size(), 24 * (32 + 8));
    EXPECT_EQ(uint8_t(u.read(1)[0]), 110);
}

using SoftwareRenderTest = RenderTest;

// The decoding side converts each picture at the view's device pixels before it enters the
// mailbox; painting it converts nothing, and neither does a repaint without a new picture. Only a
// resize under a shown picture converts it again, at the new size.
TEST_P(SoftwareRenderTest, ConvertsOnTheDecodingSideAtDevicePixelsAndNeverOnARepaint) {
    VideoFramePresenter presenter(view.get());
    const QSize device = (QSizeF(view->size()) * view->devicePixelRatioF()).toSize();
    const uint64_t before = PictureScaler::conversions();
    std::thread decoding([&] { presenter.offer(solidPicture(1920, 1080, 126, 128, 128)); });
    decoding.join();
    EXPECT_EQ(PictureScaler::conversions() - before, 1u) << "converted on the decoding thread";

    const int drawn = view->picturesDrawn();
    presenter.presentPending();
    ASSERT_TRUE(waitUntil([&] { return view->picturesDrawn() > drawn; }));
    EXPECT_EQ(view->grabFramebuffer().size(), device);
    for (int k = 0; k < 3; ++k) {
        const int repaints = view->picturesDrawn();
        view->repaint();
        EXPECT_GT(view->picturesDrawn(), repaints) << "the repaint showed the kept picture";
    }
    EXPECT_EQ(PictureScaler::conversions() - before, 1u) << "no conversion on paint or repaint";

    const int resized = view->picturesDrawn();
    view->resize(200, 150);
    ASSERT_TRUE(
        waitUntil([&] { return view->size() == QSize(200, 150) && view->picturesDrawn() > resized; }));
    EXPECT_EQ(PictureScaler::conversions() - before, 2u);
    EXPECT_EQ(view->grabFramebuffer().size(), (QSizeF(200, 150) * view->devicePixelRatioF()).toSize());

    // The decoding side was told the new size: the next picture comes at it and paints as it is.
    presenter.offer(solidPicture(1920, 1080, 100, 128, 128));
    presenter.presentPending();
    view->repaint();
    EXPECT_EQ(PictureScaler::conversions() - before, 3u);
    EXPECT_EQ(view->grabFramebuffer().size(), (QSizeF(200, 150) * view->devicePixelRatioF()).toSize());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RenderTest, testing::Values(ViewPath::Software, ViewPath::Hardware),
                         [](const auto& info) { return std::string(viewpath::name(info.param)); });
INSTANTIATE_TEST_SUITE_P(Hardware, HardwareRenderTest, testing::Values(ViewPath::Hardware),
                         [](const auto& info) { return std::string(viewpath::name(info.param)); });
INSTANTIATE_TEST_SUITE_P(Software, SoftwareRenderTest, testing::Values(ViewPath::Software),
                         [](const auto& info) { return std::string(viewpath::name(info.param)); });

}  // namespace
