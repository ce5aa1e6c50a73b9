// The main window class: modal children block the host, Escape posts "cancelOperation", and
// frames stay on the screens.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScreen>

#include "WidgetsTestSupport.h"
#include "widgets/LoomWireMainWindow.h"
#include "widgets/MTButton.h"

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

class KeyRecorder : public QWidget {
public:
    using QWidget::QWidget;
    int keys = 0;
    int clicks = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

void sendKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

TEST_F(MainWindowTest, ModalChildBlocksInputUntilRemoved) {
    LoomWireMainWindow host;
    auto* content = new KeyRecorder(&host);
    content->resize(100, 100);
    auto* button = new MTButton(&host);
    button->resize(20, 20);
    host.show();
    QWidget child;
    host.addModalChildWindow(&child);
    EXPECT_TRUE(host.isDisable());

    sendKey(content, Qt::Key_A);
    Pointer::press(content, QPointF(5, 5));
    EXPECT_EQ(content->keys, 0);
    EXPECT_EQ(content->clicks, 0);
    EXPECT_TRUE(child.isVisible());  // the click raised the child
    Pointer::enter(button);
    EXPECT_FALSE(button->entered());  // no hover while the host is blocked

    host.removeChildModalWindow(&child);
    EXPECT_FALSE(host.isDisable());
    sendKey(content, Qt::Key_A);
    Pointer::press(content, QPointF(5, 5));
    EXPECT_EQ(content->keys, 1);
    EXPECT_EQ(content->clicks, 1);
}

TEST_F(MainWindowTest, ClosingTheHostClosesItsChildrenAndUnregistersFromItsOwnHost) {
    LoomWireMainWindow outer;
    auto* inner = new LoomWireMainWindow;
    inner->setAttribute(Qt::WA_DeleteOnClose);
    outer.addModalChildWindow(inner);
    QWidget grandChild;
    grandChild.show();
    inner->addModalChildWindow(&grandChild);
    inner->show();
    inner->close();
    EXPECT_FALSE(grandChild.isVisible());
    EXPECT_FALSE(outer.isDisable());
}

TEST_F(MainWindowTest, EscapePostsCancelOperationOnceWithTheWindow) {
    RecordingServices services;
    TLWindow window;
    int signals_ = 0;
    QObject::connect(&window, &TLWindow::cancelOperation, [&](TLWindow* w) {
        EXPECT_EQ(w, &window);
        ++signals_;
    });
    sendKey(&window, Qt::Key_Escape);
    ASSERT_EQ(services.posted.size(), 1);
    EXPECT_EQ(services.posted.first().first, "cancelOperation");
    EXPECT_EQ(services.posted.first().second, &window);
    EXPECT_EQ(signals_, 1);
}

TEST_F(MainWindowTest, FramesStayOnTheVisibleArea) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect v = screen->availableGeometry();
    // Wider than the visible frame: placed at its right edge minus the width, never narrowed.
    const QRect wide =
        LoomWireMainWindow::flexibleFrameWithScreen(QRect(10, 10, v.width() + 100, 50), screen);
    EXPECT_EQ(wide.x(), v.x() + v.width() - (v.width() + 100));
    EXPECT_EQ(wide.width(), v.width() + 100);
    // Hanging off the bottom right: pulled back inside.
    const QRect off =
        LoomWireMainWindow::flexibleFrameWithScreen(QRect(v.right() - 10, v.bottom() - 10, 200, 100), screen);
    EXPECT_EQ(off, QRect(v.x() + v.width() - 200, v.y() + v.height() - 100, 200, 100));
}

TEST_F(MainWindowTest, SavedFrameFromAMissingScreenLandsBottomRight) {
    const QRect v = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect restored = LoomWireMainWindow::flexibleFrameFromRecord("100 100 300 200 9000 9000 1024 768",
                                                                       QRect(0, 0, 300, 200));
    EXPECT_EQ(restored, QRect(v.x() + v.width() - 300, v.y() + v.height() - 200, 300, 200));
    const QRect none = LoomWireMainWindow::flexibleFrameFromRecord("1 2 3", QRect(0, 0, 300, 200));
    EXPECT_EQ(none, restored);
}

TEST_F(MainWindowTest, SavedFrameOnAPresentScreenIsKept) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen->geometry();
    const int inset = screen->availableGeometry().top() - g.top();
    const QString record = QStringLiteral("40 60 300 200 %1 %2 %3 %4")
                               .arg(g.x())
                               .arg(g.y() + inset)
                               .arg(g.width())
                               .arg(g.height() - inset);
    EXPECT_EQ(LoomWireMainWindow::flexibleFrameFromRecord(record, QRect()),
              LoomWireMainWindow::flexibleFrameWithScreen(QRect(40, 60, 300, 200), screen));
}

}  // namespace

namespace {

TEST_F(MainWindowTest, TallFramesShrinkToTheVisibleHeight) {
    LoomWireMainWindow window;
    window.show();
    const QRect v = window.screen()->availableGeometry();
    const QRect tall = window.frameRectToShowAll(QRect(50, 10, 300, v.height() + 200));
    EXPECT_EQ(tall, QRect(50, v.y(), 300, v.height()));
    window.setGeometry(QRect(v.x() + 10, v.y() + 10, 300, 200));
    EXPECT_TRUE(window.canResize(v.height() - 200));
    EXPECT_FALSE(window.canResize(v.height() - 199));
}

}  // namespace
