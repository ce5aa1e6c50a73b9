// A program that cannot find the GL view module (this test's run path leads to the media module
// alone) still shows the mirrored screen: a view asked for the hardware path takes the software
// path, converts and paints each picture, and the log says why, once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "StreamFixtures.h"
#include "foundation/GLViewModule.h"
#include "foundation/VynDeskLogger.h"
#include "stream/render/PTLGLView.h"
#include "support/TestSupport.h"

namespace {

// A w × h picture of one YUV colour.
PicturePtr solidPicture(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    auto p = std::make_shared<DecodedPicture>(ffh::pictureFrame(av_frame_alloc()));
    AVFrame* f = p->frame.get();
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(f, 0) != 0) {
        return nullptr;
    }
    const uint8_t value[3] = {y, u, v};
    for (int i = 0; i < 3; ++i) {
        const int rows = i == 0 ? h : (h + 1) / 2;
        memset(f->data[i], value[i], size_t(f->linesize[i] * rows));
    }
    return p;
}

QByteArray logText() {
    QFile log(VynDeskLogger::logFilePath());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// One test, so one process: the module is looked for once per process, and the log says so once.
TEST(GLViewModuleMissing, AHardwareViewTakesTheSoftwarePathAndStillDraws) {
    // A log folder of this test's own, set before anything logs (the log's path is made once).
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    static int argc = 1;
    static char name[] = "tv_glview_module_missing_tests";
    static char* argv[] = {name, nullptr};
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    static QApplication* app = new QApplication(argc, argv);
    (void)app;

    // Two views, as the window and the full-screen window each make one.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        PTLGLView view(ViewPath::Hardware);
        EXPECT_EQ(view.path(), ViewPath::Software);
        EXPECT_NE(view.scaleTarget(), nullptr) << "the decoding side is given no size to convert to";
        EXPECT_EQ(view.context(), nullptr);
        view.resize(64, 48);
        view.show();
        PicturePtr picture = solidPicture(64, 48, 200, 128, 128);
        ASSERT_NE(picture, nullptr);
        view.renderYuvImage(1, picture);
        ASSERT_TRUE(waitFor([&] { return view.picturesDrawn() > 0; }));
        // Y 200 at neutral chroma is grey 214.
        EXPECT_NEAR(view.grabFramebuffer().pixelColor(4, 4).red(), 214, 4);
    }
    EXPECT_FALSE(GLViewModule::module().isLoaded());
    EXPECT_FALSE(GLViewModule::module().loadError().isEmpty());
    const QByteArray log = logText();
    EXPECT_EQ(log.count("GL view module libtv_glview.so cannot be loaded"), 1) << log.constData();
    EXPECT_EQ(log.count("The hardware view cannot be used"), 1) << log.constData();
}

}  // namespace
