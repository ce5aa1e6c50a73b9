// Another application's drag on a real X server (the desktop session of the windowed tests):
// whether one runs, the catcher that takes its files at the release or sees it cancelled, and the
// "text/uri-list" document's lines as they are read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DragSourceWindow.h"
#include "platform/XdndDragFiles.h"
#include "platform/XdndDropCatcher.h"
#include "support/PointerSupport.h"
#include "support/TestSupport.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

struct UriListCase {
    const char* name;
    QByteArray document;
    QStringList files;
};

void PrintTo(const UriListCase& c, std::ostream* os) {
    *os << c.name;
}

class XdndUriListTest : public ::testing::TestWithParam<UriListCase> {};

TEST_P(XdndUriListTest, LocalFilesOfTheDocument) {
    EXPECT_EQ(XdndDragFiles::localFilesOfUriList(GetParam().document), GetParam().files);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, XdndUriListTest,
    ::testing::Values(
        UriListCase{"crlf", "file:///tmp/a.txt\r\nfile:///tmp/b.txt\r\n", {"/tmp/a.txt", "/tmp/b.txt"}},
        UriListCase{"lf_no_end", "file:///tmp/a.txt\nfile:///tmp/b.txt", {"/tmp/a.txt", "/tmp/b.txt"}},
        UriListCase{"comments_blank", "# from a file manager\r\n\r\nfile:///tmp/a.txt\r\n", {"/tmp/a.txt"}},
        UriListCase{
            "escaped", "file:///tmp/two%20words%C3%A9.txt\r\n", {QString::fromUtf8("/tmp/two wordsé.txt")}},
        UriListCase{
            "not_local", "https://example.com/a.txt\r\nsmb://host/share/b\r\nfile:///tmp/c\r\n", {"/tmp/c"}},
        UriListCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Another application's drag held over the bare desktop, where no window takes drops, and the
// catcher put under the pointer there.
class XdndDropCatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(dir_.isValid());
        files_ = QStringList{dir_.filePath("one.txt"), dir_.filePath("two words.txt")};
        for (const QString& f : files_) {
            QFile out(f);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("x");
        }
        ASSERT_TRUE(source_.start(TV_DRAG_SOURCE_WINDOW, 20, 40, files_));
        catcher_ = std::make_unique<XdndDropCatcher>();
    }
    // The drag from the source to `at`, and the catcher there once the drag runs.
    void dragOntoCatcher() {
        EXPECT_FALSE(XdndDragFiles::isDesktopDragRunning()) << "no drag runs yet";
        ASSERT_TRUE(source_.dragTo(at_.x(), at_.y()));
        ASSERT_TRUE(tvtest::waitFor([] { return XdndDragFiles::isDesktopDragRunning(); }));
        catcher_->showAt(at_, QPoint(-1, 0));
        ASSERT_TRUE(tvtest::waitFor([&] { return catcher_->isDragOver(); })) << source_.output().constData();
        EXPECT_EQ(catcher_->files(), files_);
        // The source has the catcher's answer: a copy.
        ASSERT_TRUE(source_.waitForOutput("action 1")) << source_.output().constData();
    }
    void waitForTheEnd() {
        catcher_->whenDragEnds([this](const QStringList& files) {
            ended_ = true;
            dropped_ = files;
        });
    }

    QTemporaryDir dir_;
    QStringList files_;
    const QPoint at_{600, 400};
    kmstest::DragSourceWindow source_;
    std::unique_ptr<XdndDropCatcher> catcher_;  // made once the application is
    bool ended_ = false;
    QStringList dropped_;
};

TEST_F(XdndDropCatcherTest, TheReleaseDropsTheFilesOnTheCatcherAsACopy) {
    ASSERT_NO_FATAL_FAILURE(dragOntoCatcher());
    waitForTheEnd();
    ASSERT_TRUE(tvtest::xdotool({"mouseup", "1"}));
    ASSERT_TRUE(tvtest::waitFor([&] { return ended_; }));
    EXPECT_EQ(dropped_, files_);
    EXPECT_TRUE(source_.waitForOutput("dropped 1")) << source_.output().constData();
    catcher_->hideCatcher();
}

// The release reaches the drag's source, which drops, and the pointer engine on separate roads:
// a drop that came before the wait for it is kept for it.
TEST_F(XdndDropCatcherTest, ADropBeforeTheWaitIsKeptForIt) {
    ASSERT_NO_FATAL_FAILURE(dragOntoCatcher());
    ASSERT_TRUE(tvtest::xdotool({"mouseup", "1"}));
    ASSERT_TRUE(source_.waitForOutput("dropped 1")) << source_.output().constData();
    ASSERT_TRUE(tvtest::waitFor([&] { return !catcher_->isDragOver(); }));
    waitForTheEnd();
    EXPECT_TRUE(ended_);
    EXPECT_EQ(dropped_, files_);
    catcher_->hideCatcher();
}

TEST_F(XdndDropCatcherTest, EscapeEndsTheDragWithNoFilesAndTheSourceLetsThePointerGo) {
    ASSERT_NO_FATAL_FAILURE(dragOntoCatcher());
    waitForTheEnd();
    ASSERT_TRUE(tvtest::xdotool({"key", "Escape"}));
    ASSERT_TRUE(tvtest::waitFor([&] { return ended_; }));
    EXPECT_TRUE(dropped_.isEmpty());
    EXPECT_TRUE(source_.waitForOutput("dropped 0")) << source_.output().constData();
    EXPECT_TRUE(tvtest::waitFor([] { return !XdndDragFiles::isDesktopDragRunning(); }));
    catcher_->hideCatcher();
}

TEST_F(XdndDropCatcherTest, HidingTheCatcherEndsTheWaitWithNoFiles) {
    ASSERT_NO_FATAL_FAILURE(dragOntoCatcher());
    waitForTheEnd();
    catcher_->hideCatcher();
    EXPECT_TRUE(ended_);
    EXPECT_TRUE(dropped_.isEmpty());
}

}  // namespace
