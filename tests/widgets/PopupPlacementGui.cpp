// Popups on a real X server with a window manager: placement on the screen under the pointer
// with two screens side by side (two RandR monitors), the fallback when the pointer is on no screen, and
// a popup that takes a floating level staying above an ordinary window that is raised after it.
// Run by CTest in a session with two screens (see CMakeLists.txt); with one screen the
// two-screen cases are skipped.
#include <gtest/gtest.h>

#include <QProcess>
#include <QScreen>
#include <QTest>

#include "PopupTestSupport.h"
#include "support/PointerSupport.h"

namespace {

class PlainPopup : public MLPopupWindowController {
public:
    explicit PlainPopup(int style) : MLPopupWindowController(style) { setFixedSize(240, 120); }
};

bool movePointer(const QPoint& at) {
    return tvtest::movePointer(at) && waitUntil([&] { return QCursor::pos() == at; }, 30000);
}

QPoint centredOn(const QRect& g, const QSize& size) {
    return QPoint(g.x() + (g.width() - size.width()) / 2, g.y() + (g.height() - size.height()) / 2);
}

// The client windows from bottom to top, as the window manager stacks them.
QList<quint64> stacking() {
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    xprop.waitForFinished(30000);
    QList<quint64> ids;
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    const QStringList parts = out.section('#', 1).split(',', Qt::SkipEmptyParts);
    for (const QString& p : parts) {
        ids << p.trimmed().toULongLong(nullptr, 16);
    }
    return ids;
}

class PopupPlacement : public ::testing::Test {
protected:
    FakePopupServices services;
};

TEST_F(PopupPlacement, StyleEighteenCentresOnTheScreenUnderThePointer) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        GTEST_SKIP() << "needs two screens";
    }
    for (QScreen* screen : screens) {
        SCOPED_TRACE(screen->name().toStdString());
        const QRect g = screen->geometry();
        ASSERT_TRUE(movePointer(g.topLeft() + QPoint(40, 40)));
        auto* popup = new PlainPopup(18);
        popup->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup, 30000));
        EXPECT_EQ(popup->pos(), centredOn(g, popup->size()));
        EXPECT_EQ(popup->screen(), screen);
        popup->closePopup();
    }
}

TEST_F(PopupPlacement, WithThePointerOnNoScreenStyleEighteenPlacesLikeStyleOne) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        GTEST_SKIP() << "needs two screens";
    }
    // Below the shorter screen, beside the taller one: inside the desktop, on no screen.
    QRect shorter = screens[0]->geometry();
    for (QScreen* s : screens) {
        if (s->geometry().height() < shorter.height()) {
            shorter = s->geometry();
        }
    }
    const QPoint nowhere(shorter.center().x(), shorter.bottom() + 40);
    if (!movePointer(nowhere)) {
        GTEST_SKIP() << "the X server keeps the pointer on the screens";
    }
    services.centerOrigin = QPoint(123, 77);
    auto* popup = new PlainPopup(18);
    popup->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup, 30000));
    EXPECT_EQ(popup->pos(), QPoint(123, 77));
    EXPECT_EQ(services.lastCenteredSize.width(), 240);
    popup->closePopup();
}

TEST_F(PopupPlacement, AFloatingPopupStaysAboveAWindowRaisedAfterIt) {
    services.recentLevel = PopupWindowLevel::Floating;
    QWidget ordinary;
    ordinary.setGeometry(100, 100, 500, 400);
    ordinary.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ordinary, 30000));
    auto* popup = new PlainPopup(17);
    services.centerOrigin = QPoint(200, 200);
    popup->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup, 30000));
    ordinary.raise();
    ordinary.activateWindow();
    const quint64 below = ordinary.winId();
    const quint64 above = popup->winId();
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto ids = stacking();
            return ids.contains(below) && ids.contains(above) && ids.indexOf(above) > ids.indexOf(below);
        },
        // A bound, not a pause: on a loaded machine the window manager restacks late.
        30000))
        << "the popup is not above the ordinary window";
    popup->closePopup();
}

}  // namespace
