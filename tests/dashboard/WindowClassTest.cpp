// The main window class as the main window uses it (windowed, on the virtual X server): a modal
// child blocks the host and a click raises it, closing the host closes each child once, frames
// are kept on the screen and restored from their saved records, Escape posts "cancelOperation",
// and the header drags the window.
#include <QKeyEvent>
#include <QScreen>
#include <QTest>

#include "DashboardTestSupport.h"
#include "dashboard/LoomWireHeaderView.h"
#include "widgets/LoomWireMainWindow.h"
#include "widgets/WidgetsServices.h"

namespace {

class Recorder : public QWidget {
public:
    using QWidget::QWidget;
    int keys = 0;
    int clicks = 0;
    int closes = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        QWidget::closeEvent(e);
    }
};

class CountingWindow : public LoomWireMainWindow {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        LoomWireMainWindow::closeEvent(e);
    }
};

// The user defaults the window class reads its saved frames from.
class FrameRecords : public WidgetsServices {
public:
    FrameRecords() { WidgetsServices::setInstance(this); }
    ~FrameRecords() override { WidgetsServices::setInstance(nullptr); }
    QString userDefaultString(const QString& key) override { return records.value(key); }
    void postNotification(const QString& name, QObject* object) override {
        NotificationCenter::defaultCenter().post(name, object);
    }
    QMap<QString, QString> records;
};

class WindowClassTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

TEST_F(WindowClassTest, ModalChildDropsKeysTakesClicksToItselfAndLetsGoWhenRemoved) {
    LoomWireMainWindow host;
    host.resize(300, 200);
    auto* content = new Recorder(&host);
    content->resize(300, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 30000));
    QWidget child;
    child.resize(120, 80);
    host.addModalChildWindow(&child);
    ASSERT_TRUE(host.isDisable());

    QTest::keyClick(content, Qt::Key_A);
    EXPECT_EQ(content->keys, 0);
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(content->clicks, 0);
    // The click raised the child and made it the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&child, 30000));
    EXPECT_TRUE(child.isVisible());

    host.removeChildModalWindow(&child);
    EXPECT_FALSE(host.isDisable());
    QTest::keyClick(content, Qt::Key_A);
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(content->keys, 1);
    EXPECT_EQ(content->clicks, 1);
}

TEST_F(WindowClassTest, ClosingTheHostClosesEachChildOnce) {
    LoomWireMainWindow host;
    Recorder plain;
    CountingWindow nested;  // unregisters itself from the host while it closes
    host.addModalChildWindow(&plain);
    host.addModalChildWindow(&nested);
    host.show();
    plain.show();
    nested.show();
    host.close();
    EXPECT_EQ(plain.closes, 1);
    EXPECT_EQ(nested.closes, 1);
    EXPECT_FALSE(plain.isVisible());
    EXPECT_FALSE(nested.isVisible());
    EXPECT_FALSE(host.isDisable());
}

TEST_F(WindowClassTest, EscapeInAnyChildWidgetPostsCancelOperationOnceWithTheWindow) {
    FrameRecords services;
    NotificationLog log({"cancelOperation"});
    TLWindow window;
    auto* field = new QWidget(&window);
    field->setFocusPolicy(Qt::StrongFocus);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_EQ(log.count("cancelOperation"), 1);
    EXPECT_EQ(std::any_cast<QObject*>(log.posted.front().object), &window);
}

TEST_F(WindowClassTest, FramesAreKeptOnTheVisibleArea) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect v = screen->availableGeometry();
    struct {
        const char* name;
        QRect in;
        QRect out;
    } const cases[] = {
        {"above and left of the area", QRect(v.x() - 50, v.y() - 400, 300, 400),
         QRect(v.x(), v.y(), 300, 400)},
        {"inside stays", QRect(v.x() + 40, v.y() + 60, 300, 200), QRect(v.x() + 40, v.y() + 60, 300, 200)},
        {"off the bottom right", QRect(v.right() - 10, v.bottom() - 10, 200, 100),
         QRect(v.x() + v.width() - 200, v.y() + v.height() - 100, 200, 100)},
        {"too wide keeps its right edge on the area's", QRect(v.x() + 10, v.y() + 10, v.width() + 100, 50),
         QRect(v.x() - 100, v.y() + 10, v.width() + 100, 50)},
        {"too tall keeps its top on the area's", QRect(v.x() + 10, v.y() + 10, 300, v.height() + 100),
         QRect(v.x() + 10, v.y(), 300, v.height() + 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoomWireMainWindow::flexibleFrameWithScreen(c.in, screen), c.out);
    }
}

TEST_F(WindowClassTest, SavedFramesAreRestoredOntoThePresentScreens) {
    FrameRecords services;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect v = screen->availableGeometry();
    const QString here = QStringLiteral("%1 %2 %3 %4").arg(v.x()).arg(v.y()).arg(v.width()).arg(v.height());
    const QRect bottomRight(v.x() + v.width() - 300, v.y() + v.height() - 200, 300, 200);
    struct {
        const char* name;
        QString record;
        QRect out;
    } const cases[] = {
        {"saved on this screen", "40 60 300 200 " + here, QRect(v.x() + 40, v.y() + 60, 300, 200)},
        {"fractions count by their whole part", "40.7 60.2 300.9 200.5 " + here,
         QRect(v.x() + 40, v.y() + 60, 300, 200)},
        {"saved off this screen's area is pulled in", QStringLiteral("-80 60 300 200 ") + here,
         QRect(v.x(), v.y() + 60, 300, 200)},
        {"a screen no longer attached", "100 100 300 200 9000 9000 1024 768", bottomRight},
        {"fewer than eight numbers", "100 100 300", bottomRight},
        {"no record", QString(), bottomRight},
    };
    LoomWireMainWindow window;
    window.setGeometry(0, 0, 300, 200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.record.isNull()) {
            services.records.remove("NSWindow Frame LoomWireMainWindow");
        } else {
            services.records["NSWindow Frame LoomWireMainWindow"] = c.record;
        }
        EXPECT_EQ(window.flexibleFrameAutoString("LoomWireMainWindow"), c.out);
    }
}

TEST_F(WindowClassTest, HeaderDragsItsWindowAndKeepsItOnTheScreen) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("s.conf"));
    LoomWireMainWindowController controller(DashboardServices{}, settings);
    LoomWireMainWindowController::setSharedInstance(&controller);
    LoomWireMainWindow window;
    window.setGeometry(200, 200, 300, 200);
    auto* header = new LoomWireHeaderView(&window);
    header->setGeometry(0, 0, 300, 30);
    int moreDropClosed = 0;
    header->setCloseMoreDrop([&] { ++moreDropClosed; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    const QRect start = window.geometry();

    auto send = [&](QEvent::Type type, const QPoint& local, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(local), QPointF(header->mapToGlobal(local)), Qt::LeftButton, buttons, {});
        QApplication::sendEvent(header, &e);
    };
    send(QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
    EXPECT_EQ(moreDropClosed, 1);
    // Global positions: the header moves with the window, so give them from the press point.
    const QPoint pressGlobal = header->mapToGlobal(QPoint(10, 10));
    QMouseEvent drag(QEvent::MouseMove, QPointF(10, 10), QPointF(pressGlobal + QPoint(40, 25)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(header, &drag);
    EXPECT_TRUE(controller.isDashboardDragging());
    EXPECT_EQ(window.geometry(), start.translated(40, 25));
    // Dragged far off the screen: kept on it at the release.
    QMouseEvent away(QEvent::MouseMove, QPointF(10, 10), QPointF(pressGlobal + QPoint(-5000, 0)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(header, &away);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(pressGlobal + QPoint(-5000, 0)),
                        Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(header, &release);
    EXPECT_FALSE(controller.isDashboardDragging());
    const QRect v = window.screen()->availableGeometry();
    EXPECT_EQ(window.geometry().x(), v.x());
    EXPECT_EQ(window.geometry().size(), start.size());
    LoomWireMainWindowController::setSharedInstance(nullptr);
}

}  // namespace
