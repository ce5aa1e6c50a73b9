// The dashboard's windows and placements: the expanded view of a notification row (after the
// pointer rests on it, the view its notification takes, the reply sent from it), the battery
// popover beside the title, the grid's second row on a full screen, and the first dashboard
// after installation at the top right of the screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "DashboardTestSupport.h"
#include "dashboard/DashboardContent.h"
#include "dashboard/DashboardStatusLabels.h"
#include "dashboard/DashboardView.h"
#include "dashboard/DashboardWidgets.h"
#include "dashboard/DashboardWindows.h"
#include "phoneevents/TLReplyMessageView.h"
#include "support/TestSupport.h"

namespace {
QVariantList tiles(int count) {
    QVariantList l{QVariantMap{{"name", "Phone Mirroring"}, {"tag", 0}},
                   QVariantMap{{"name", "File_Transferor"}, {"tag", 5}}};
    for (int i = 2; i < count - 1; ++i) {
        l << QVariantMap{{"name", QStringLiteral("app%1").arg(i)}, {"tag", 2}};
    }
    l << QVariantMap{{"name", "Add"}, {"tag", 1}};
    return l;
}

DashboardNotify plain(const QString& title) {
    DashboardNotify n;
    n.title = title;
    n.description = "text";
    n.packageName = "com.pkg";
    n.notiType = 4;
    n.quantity = 1;
    return n;
}

class DashboardHostsTest : public DashboardControllerFixture<DashBoardCore> {};

struct RecordingReplies : PhoneEventsMainController {
    QList<std::pair<QString, int>> replies;
    void sendReplyMessage(const QString& text, int index) override { replies.append({text, index}); }
};

// A notification list in a shown window, its hover delay on the test's clock.
class DashboardHoverTest : public DashboardHostsTest {
protected:
    void SetUp() override {
        DashboardHostsTest::SetUp();
        list = new DashboardNotificationListView(dashboard, &window);
        list->setHoverTimer(&timer);
        list->setPhoneEventsServices({&replies, nullptr, nullptr});
        window.resize(360, 400);
        list->resize(360, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QPoint rowCentre(int row) const {
        return list->list()->visualRect(list->list()->model()->index(row, 0)).center();
    }
    // The pointer moves onto `row` (and the cursor is there, where the view checks it).
    void hover(int row) {
        QCursor::setPos(list->list()->viewport()->mapToGlobal(rowCentre(row)));
        QMouseEvent move(QEvent::MouseMove, rowCentre(row),
                         list->list()->viewport()->mapToGlobal(rowCentre(row)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list->list()->viewport(), &move);
    }
    void leaveList() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(list->list()->viewport(), &event);
    }
    void scrollList() {
        const QPoint at = rowCentre(0);
        QWheelEvent wheel(at, list->list()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->list()->viewport(), &wheel);
    }
    static DashboardNotify withPicture() {
        DashboardNotify n = plain("photo");
        n.description = QString(200, QLatin1Char('w'));  // longer than the row
        n.thumbNail = QImage(628, 300, QImage::Format_RGB32);
        return n;
    }
    static DashboardNotify message() {
        DashboardNotify n = plain("Ann");
        n.notiType = 1;
        n.isPossibleReply = true;
        n.subNotifies = {
            QVariantMap{{"IDENTIFIER", "+4915550"}, {"MESSAGE_ID", "m-1"}, {"DESCRIPTION", "lunch?"}}};
        return n;
    }

    const bool appReady = (ensureApp(), true);  // before the window
    QWidget window;
    DashboardNotificationListView* list = nullptr;
    RecordingReplies replies;
};
}  // namespace

TEST_F(DashboardHoverTest, PictureOpensAfterTheDelayWhileThePointerRestsOnItsRow) {
    dashboard.setNotifies({withPicture(), plain("short")});
    hover(0);
    ASSERT_TRUE(list->isHoverArmed());
    timer.advance(0.9);
    EXPECT_EQ(list->expandNotification(), nullptr);
    timer.advance(0.1);
    ASSERT_NE(list->expandNotification(), nullptr);
    EXPECT_EQ(list->expandNotification()->objectName(), "imageExpandNotify");
    auto* view = qobject_cast<ImageExpandableNotification*>(list->expandedView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->imageFrame().size(), QSize(314, 150));
    EXPECT_EQ(list->expandNotification()->height(), view->height() + 5);
    // The pointer leaving the view closes it.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    EXPECT_EQ(list->expandNotification(), nullptr);
}

TEST_F(DashboardHoverTest, LeavingScrollingOrAFittingRowOpensNothing) {
    dashboard.setNotifies({withPicture(), plain("short"), withPicture()});
    struct Case {
        const char* name;
        std::function<void()> interrupt;
    };
    const std::vector<Case> cases = {
        {"pointer left the list", [&] { leaveList(); }},
        {"list scrolled", [&] { scrollList(); }},
        {"list replaced",
         [&] {
             dashboard.setNotifies({withPicture(), plain("short"), withPicture()});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hover(0);
        ASSERT_TRUE(list->isHoverArmed());
        timer.advance(0.5);
        c.interrupt();
        EXPECT_FALSE(list->isHoverArmed());
        timer.advance(1.0);
        EXPECT_EQ(list->expandNotification(), nullptr);
        leaveList();
    }
    // A description that fits in its row has nothing more to show.
    hover(1);
    EXPECT_FALSE(list->isHoverArmed());
    // Moving to another row starts the delay over for that row.
    hover(0);
    timer.advance(0.5);
    hover(2);
    timer.advance(0.5);
    EXPECT_EQ(list->expandNotification(), nullptr);
    timer.advance(0.5);
    EXPECT_NE(list->expandNotification(), nullptr);
}

TEST_F(DashboardHoverTest, ReplyViewSendsTheTypedTextThroughTheServicesAndCloses) {
    dashboard.setNotifies({message()});
    hover(0);
    timer.advance(1.0);
    auto* view = qobject_cast<TLReplyMessageView*>(list->expandedView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->replyType(), TLReplyMessageView::Message);
    EXPECT_EQ(view->phoneNumber(), "Ann");
    QTest::mouseClick(view->replyButton(), Qt::LeftButton);
    QTest::keyClicks(view->typingMessageTextField(), "on my way");
    QTest::mouseClick(view->replyButton(), Qt::LeftButton);
    EXPECT_EQ(replies.replies, (QList<std::pair<QString, int>>{{"on my way", 0}}));
    EXPECT_EQ(list->expandNotification(), nullptr);
}

TEST_F(DashboardHostsTest, ExpandedViewOpensOnceOverItsRowWhileThePointerIsThere) {
    QWidget window;
    auto* list = new DashboardNotificationListView(dashboard, &window);
    window.resize(360, 400);
    list->resize(360, 400);
    DashboardNotify typeTwo = plain("quiet");
    typeTwo.notiType = 2;  // no sub-notification, no picture: nothing to expand
    dashboard.setNotifies({plain("one"), typeTwo});

    // Hidden dashboard window: chosen, but not shown.
    ASSERT_TRUE(list->initExpandableView(0, false));
    EXPECT_FALSE(list->showExpandNotificationFromRow(0, QPoint()));
    EXPECT_EQ(list->expandNotification(), nullptr);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect row0 = list->list()->visualRect(list->list()->model()->index(0, 0));
    const QPoint centre = list->list()->viewport()->mapToGlobal(row0.center());
    // The pointer already outside where the view would be: not shown.
    EXPECT_FALSE(list->showExpandNotificationFromRow(0, centre + QPoint(0, 500)));
    ASSERT_TRUE(list->showExpandNotificationFromRow(0, centre));
    QWidget* shown = list->expandNotification();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), "singleExpandNotification");
    EXPECT_EQ(shown->geometry().center(), centre);
    EXPECT_TRUE(shown->isVisible());
    // One at a time: another hover changes nothing.
    EXPECT_FALSE(list->initExpandableView(1, false));
    EXPECT_FALSE(list->showExpandNotificationFromRow(0, centre));
    EXPECT_EQ(list->expandNotification(), shown);

    // A row's removal closes it; a row with nothing to expand shows nothing.
    dashboard.removeNotification(NotificationList::rowIdentifier(0));
    EXPECT_EQ(list->expandNotification(), nullptr);
    EXPECT_FALSE(list->initExpandableView(0, false));
    EXPECT_FALSE(list->showExpandNotificationFromRow(0, centre));
    // Replacing the list closes an open one too.
    dashboard.setNotifies({plain("again")});
    ASSERT_TRUE(list->initExpandableView(0, false));
    ASSERT_TRUE(list->showExpandNotificationFromRow(0, centre));
    dashboard.setNotifies({});
    EXPECT_EQ(list->expandNotification(), nullptr);

    // It also goes when another window becomes the active one.
    dashboard.setNotifies({plain("last")});
    ASSERT_TRUE(list->initExpandableView(0, false));
    ASSERT_TRUE(list->showExpandNotificationFromRow(0, centre));
    ASSERT_TRUE(QTest::qWaitForWindowActive(list->expandNotification()));
    QWidget other;
    other.show();
    other.activateWindow();
    EXPECT_TRUE(waitUntil([&] { return list->expandNotification() == nullptr; }));
}

TEST(DashboardPopoverTest, BatteryPopoverEdgeByTheRoomAroundTheWindow) {
    using Edge = DashboardStatusLabels::PopoverEdge;
    const QRect screen(0, 0, 1440, 900);
    struct Case {
        QRect window;
        Edge edge;
    };
    const std::vector<Case> cases = {
        {{500, 140, 360, 300}, Edge::Above},  // exactly 140 points above
        {{500, 139, 360, 300}, Edge::Left},   // less, and far from the left edge
        {{183, 20, 360, 300}, Edge::Right},
        {{184, 20, 360, 300}, Edge::Left},  // where edge 4 was asked for: the left edge
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DashboardStatusLabels::popoverEdge(c.window, screen), c.edge)
            << c.window.y() << "," << c.window.x();
    }
    const QRect title(100, 200, 150, 18);
    const QSize popover(200, 120);
    EXPECT_EQ(DashboardStatusLabels::popoverOrigin(Edge::Above, title, popover), QPoint(74, 80));
    EXPECT_EQ(DashboardStatusLabels::popoverOrigin(Edge::Right, title, popover), QPoint(250, 148));
    EXPECT_EQ(DashboardStatusLabels::popoverOrigin(Edge::Left, title, popover), QPoint(-100, 148));
}

TEST_F(DashboardHostsTest, SecondGridRowOnAFullScreenBringsTheTopDownFirst) {
    for (bool room : {true, false}) {
        SCOPED_TRACE(room ? "room" : "no room");
        DashBoardViewController d(core, actions);
        d.setWindowFrame(QRect(10, 100, 360, 400));
        d.sizes() = DashboardGeometry::SizeBook(400, 145);
        d.setCanResize([room](int delta) { return room && delta == FavouriteList::kRowHeight; });
        d.setIcons(tiles(7));
        d.setIcons(tiles(8));
        ASSERT_TRUE(d.isExpanded());
        // With room the window grows downwards; without, it keeps its height a row lower.
        EXPECT_EQ(d.windowFrame(), room ? QRect(10, 100, 360, 445) : QRect(10, 145, 360, 400));
        EXPECT_EQ(d.sizes().minSize(), 145 + FavouriteList::kRowHeight);
    }
}

TEST_F(DashboardHostsTest, FirstDashboardAfterInstallationOpensAtTheTopRightOnce) {
    QWidget window;
    window.setGeometry(40, 60, 300, 200);
    DashboardWindows windows(settings);
    windows.setWindow(&window);
    DashboardContent content(core, settings, timer);
    windows.setDashboardContent(&content);
    settings.setValue("TheFirstOpenDashboard", true);

    content.changeViewWithNotification({{"RegistryDeviceCode", "A"}, {"MenuBarDeviceNameKey", "Phone A"}});
    ASSERT_NE(windows.dashboardView(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window.geometry().topRight(), QPoint(screen.right(), screen.top()));
    EXPECT_EQ(window.width(), DashboardGeometry::kDashboardWidth);
    EXPECT_EQ(content.dashboard()->windowFrame(), window.geometry());
    EXPECT_FALSE(settings.boolForKey("TheFirstOpenDashboard"));
    EXPECT_EQ(windows.dashboardView()->deviceName(), "Phone A");
    EXPECT_FALSE(window.isVisible());

    // The next dashboard opens where the window is.
    content.closeDashBoardByError();
    EXPECT_EQ(windows.dashboardView(), nullptr);
    window.move(40, 60);
    content.changeViewWithNotification({{"RegistryDeviceCode", "A"}});
    EXPECT_EQ(window.pos(), QPoint(40, 60));
    windows.setDashboardContent(nullptr);
}

TEST_F(DashboardHostsTest, AResizeDragKeepsTheDropZonesStateAndTheMinimum) {
    dashboard.setWindowFrame(QRect(0, 100, 360, 400));
    dashboard.sizes() = DashboardGeometry::SizeBook(400, 250);
    dashboard.sizes().setIsShowDragDropView(false);
    dashboard.mousePress(QPoint(100, 400 - 12), QPoint(100, 488));
    dashboard.mouseMove(QPoint(100, 508));
    dashboard.mouseRelease();
    EXPECT_EQ(dashboard.windowFrame().height(), 420);
    EXPECT_EQ(dashboard.sizes().height(), 420);
    EXPECT_EQ(dashboard.sizes().minSize(), 250);
    // The collapsed zone's next toggle still expands it.
    EXPECT_FALSE(dashboard.sizes().isShowDragDropView());
}
