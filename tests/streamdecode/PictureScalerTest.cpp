// The software view's conversion and its path choice: the picture lands at the target's device
// pixels, turned clockwise when asked, in images that come back to the pool only when nobody holds
// them; and the path follows the renderer's name unless the override says otherwise.
#include <gtest/gtest.h>

#include <cstring>

#include "media/FFmpegHandles.h"
#include "stream/render/PictureScaler.h"
#include "stream/render/ViewPath.h"

namespace {

// A 4:2:0 picture of w × h, black except for a white top-left quarter.
ffh::Frame quarterPicture(int w, int h) {
    ffh::Frame f(av_frame_alloc());
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_YUV420P;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane) {
        const int pw = plane ? (w + 1) / 2 : w, ph = plane ? (h + 1) / 2 : h;
        for (int y = 0; y < ph; ++y) {
            uint8_t* row = f->data[plane] + y * f->linesize[plane];
            memset(row, plane ? 128 : 16, size_t(pw));
            if (plane == 0 && y < h / 2) {
                memset(row, 235, size_t(w / 2));
            }
        }
    }
    return f;
}

bool isWhite(QRgb c) {
    return qRed(c) > 220 && qGreen(c) > 220 && qBlue(c) > 220;
}
bool isBlack(QRgb c) {
    return qRed(c) < 35 && qGreen(c) < 35 && qBlue(c) < 35;
}

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

struct ScaleCase {
    const char* name;
    QSize target;
    bool turned;
    qreal ratio;
    Corner white;  // where the picture's white top-left quarter shows
};

class PictureScalerCases : public testing::TestWithParam<ScaleCase> {};

TEST_P(PictureScalerCases, LandsAtTheTargetsDevicePixelsTurnedAsAsked) {
    const ScaleCase& c = GetParam();
    const ffh::Frame frame = quarterPicture(128, 64);
    PictureScaler scaler;
    const uint64_t before = PictureScaler::conversions();
    const auto shown = scaler.convert(frame.get(), {c.target, c.turned, c.ratio});
    ASSERT_TRUE(shown);
    EXPECT_EQ(PictureScaler::conversions() - before, 1u);
    EXPECT_EQ(shown->image.size(), c.target);
    EXPECT_EQ(shown->image.devicePixelRatio(), c.ratio);
    EXPECT_EQ(shown->target, (ImageTarget{c.target, c.turned, c.ratio}));
    const int w = c.target.width(), h = c.target.height();
    // A point well inside each corner's quarter.
    const std::pair<Corner, QPoint> corners[] = {{Corner::TopLeft, {w / 8, h / 8}},
                                                 {Corner::TopRight, {w - 1 - w / 8, h / 8}},
                                                 {Corner::BottomLeft, {w / 8, h - 1 - h / 8}},
                                                 {Corner::BottomRight, {w - 1 - w / 8, h - 1 - h / 8}}};
    for (const auto& [corner, p] : corners) {
        const QRgb got = shown->image.pixel(p);
        if (corner == c.white) {
            EXPECT_TRUE(isWhite(got)) << "corner " << int(corner) << " " << std::hex << got;
        } else {
            EXPECT_TRUE(isBlack(got)) << "corner " << int(corner) << " " << std::hex << got;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, PictureScalerCases,
                         testing::Values(ScaleCase{"down", {64, 32}, false, 1.0, Corner::TopLeft},
                                         ScaleCase{"up", {320, 160}, false, 1.0, Corner::TopLeft},
                                         ScaleCase{"odd", {67, 35}, false, 1.0, Corner::TopLeft},
                                         ScaleCase{"hidpi", {256, 128}, false, 2.0, Corner::TopLeft},
                                         ScaleCase{"turned", {32, 64}, true, 1.0, Corner::TopRight},
                                         ScaleCase{"turnedOdd", {35, 67}, true, 1.5, Corner::TopRight}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureScaler, EmptyTargetOrPictureConvertsNothing) {
    const ffh::Frame frame = quarterPicture(16, 16);
    PictureScaler scaler;
    EXPECT_FALSE(scaler.convert(frame.get(), {QSize(0, 10), false, 1.0}));
    EXPECT_FALSE(scaler.convert(nullptr, {QSize(10, 10), false, 1.0}));
    ffh::Frame empty(av_frame_alloc());
    EXPECT_FALSE(scaler.convert(empty.get(), {QSize(10, 10), false, 1.0}));
}

// A running stream reuses the images it let go of, and never writes into one still held (the
// view's cached image, a grab).
TEST(PictureScaler, ReusesReleasedImagesAndNeverOverwritesAHeldOne) {
    const ffh::Frame white = quarterPicture(64, 64);
    PictureScaler scaler;
    const ImageTarget target{QSize(32, 32), false, 1.0};

    auto first = scaler.convert(white.get(), target);
    ASSERT_TRUE(first);
    const uchar* firstBits = first->image.constBits();
    first.reset();
    auto second = scaler.convert(white.get(), target);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->image.constBits(), firstBits) << "a released image is used again";

    // Held as the view holds its cached image, and as a grab holds a copy of it.
    const QImage grabbed = second->image;
    const ffh::Frame black = quarterPicture(64, 64);
    memset(black->data[0], 16, size_t(black->linesize[0] * 64));
    auto third = scaler.convert(black.get(), target);
    ASSERT_TRUE(third);
    EXPECT_NE(third->image.constBits(), second->image.constBits());
    EXPECT_TRUE(isWhite(second->image.pixel(2, 2)));
    EXPECT_TRUE(isWhite(grabbed.pixel(2, 2)));
    EXPECT_TRUE(isBlack(third->image.pixel(2, 2)));

    // The grab outlives the pooled image: it keeps its pixels after the buffer is reused.
    second.reset();
    auto fourth = scaler.convert(black.get(), target);
    ASSERT_TRUE(fourth);
    EXPECT_TRUE(isWhite(grabbed.pixel(2, 2)));
}

TEST(ViewPath, ChosenByRendererNameUnlessOverridden) {
    struct Case {
        const char* override;
        std::optional<const char*> renderer;
        ViewPath want;
    } cases[] = {
        {"", "llvmpipe (LLVM 15.0.6, 256 bits)", ViewPath::Software},
        {"", "softpipe", ViewPath::Software},
        {"", "Software Rasterizer", ViewPath::Software},
        {"", "Mesa swrast", ViewPath::Software},
        {"", std::nullopt, ViewPath::Software},  // no context at all
        {"", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", ViewPath::Hardware},
        {"", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", ViewPath::Hardware},
        {"hardware", "llvmpipe (LLVM 15.0.6, 256 bits)", ViewPath::Hardware},
        {"hardware", std::nullopt, ViewPath::Hardware},
        {"software", "AMD Radeon RX 6600", ViewPath::Software},
        {"bogus", "AMD Radeon RX 6600", ViewPath::Hardware},
        {"bogus", "llvmpipe", ViewPath::Software},
    };
    for (const Case& c : cases) {
        const std::optional<QByteArrayView> renderer =
            c.renderer ? std::optional<QByteArrayView>(*c.renderer) : std::nullopt;
        EXPECT_EQ(viewpath::choose(c.override, renderer), c.want)
            << c.override << " / " << (c.renderer ? *c.renderer : "no context");
    }
}

}  // namespace
