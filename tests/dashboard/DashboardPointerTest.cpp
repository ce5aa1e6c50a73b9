// The dashboard view under the pointer (offscreen): presses, moves and releases delivered to the
// view resize its window from the edges, move it from the title and leave it alone from the
// connection icon; the more button opens its menu beside itself.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "DashboardTestSupport.h"
#include "dashboard/DashboardView.h"

namespace {
class PointerCore : public DashBoardCore {
public:
    QString connectionTypeText() const override { return kConnectionTypeUSB; }
};

class DashboardPointerTest : public ::testing::Test {
public:
    void SetUp() override {
        ensureApp();
        dashboard.setWindowFrame(kStart);
        dashboard.sizes() =
            DashboardGeometry::SizeBook(kStart.height(), DashboardGeometry::kMinSizeOnConnection);
        host.setGeometry(kStart);
        view = new DashboardView(dashboard, &host);
        view->resize(kStart.size());
        view->setDragEnded([this](const QRect& r) { ended.push_back(r); });
    }

    void send(QEvent::Type type, const QPoint& local, const QPoint& global) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    // A press at `local`, moves by `steps` (pointer deltas from the press), then a release.
    void drag(const QPoint& local, const std::vector<QPoint>& steps) {
        const QPoint global = kStart.topLeft() + local;
        send(QEvent::MouseButtonPress, local, global);
        for (const QPoint& d : steps) {
            send(QEvent::MouseMove, local + d, global + d);
        }
        send(QEvent::MouseButtonRelease, local + steps.back(), global + steps.back());
    }
    QPoint centreOf(QWidget* w) const { return w->mapTo(view, w->rect().center()); }

    static inline const QRect kStart{100, 100, 360, 330};
    const bool app_ = (ensureApp(), true);
    QTemporaryDir dir;
    Settings settings{dir.filePath("s.conf")};
    PointerCore core;
    ManualTimer timer;
    DashboardActions actions{core, settings, timer};
    DashBoardViewController dashboard{core, actions};
    QWidget host;
    DashboardView* view = nullptr;
    std::vector<QRect> ended;
};
}  // namespace

TEST_F(DashboardPointerTest, EdgesResizeTitleMovesIconStays) {
    struct Case {
        const char* what;
        std::function<QPoint(DashboardPointerTest&)> at;
        QPoint delta;
        QRect expected;
    };
    const int min = DashboardGeometry::kMinSizeOnConnection;
    const std::vector<Case> cases = {
        {"bottom edge down", [](auto&) { return QPoint(100, 330 - 12); }, {0, 30}, {100, 100, 360, 360}},
        {"bottom edge under the minimum keeps the top",
         [](auto&) { return QPoint(100, 330 - 12); },
         {0, -300},
         {100, 100, 360, min}},
        {"top edge up", [](auto&) { return QPoint(100, 2); }, {0, -20}, {100, 80, 360, 350}},
        {"top edge under the minimum keeps the bottom",
         [](auto&) { return QPoint(100, 2); },
         {0, 300},
         {100, 100 + 330 - min, 360, min}},
        {"title moves",
         [](auto& t) { return t.centreOf(t.view->titleText()); },
         {15, 25},
         {115, 125, 360, 330}},
        {"connection icon does nothing",
         [](auto& t) { return t.centreOf(t.view->wifiImage()); },
         {15, 25},
         {100, 100, 360, 330}},
        {"elsewhere moves", [](auto&) { return QPoint(3, 200); }, {-40, 10}, {60, 110, 360, 330}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dashboard.setWindowFrame(kStart);
        dashboard.sizes() = DashboardGeometry::SizeBook(kStart.height(), min);
        host.setGeometry(kStart);
        ended.clear();
        // Through an intermediate point: every move is measured from the press, not the last move.
        drag(c.at(*this), {c.delta / 2, c.delta});
        EXPECT_EQ(dashboard.windowFrame(), c.expected);
        EXPECT_EQ(host.geometry(), c.expected) << "the window follows";
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended.front(), c.expected) << "the host saves the frame the drag ends with";
    }
    // Moves after the release change nothing.
    send(QEvent::MouseMove, QPoint(100, 2), QPoint(500, 500));
    EXPECT_EQ(dashboard.windowFrame(), cases.back().expected);
}

TEST_F(DashboardPointerTest, MoreMenuOpensBesideTheMoreButtonAndClosesOnTheSecondClick) {
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    view->moreButton()->click();
    ASSERT_NE(view->moreMenu(), nullptr);
    EXPECT_TRUE(actions.isShowMoreDrop());
    EXPECT_TRUE(view->moreMenu()->isVisible());
    const QPoint button = view->moreButton()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(view->moreMenuPosition(), button + QPoint(-10, view->moreButton()->height() + 5));
    EXPECT_EQ(view->moreMenu()->pos(), view->moreMenuPosition());
    // Over USB with a SIM: hotspot and browse are offered.
    EXPECT_NE(view->moreMenu()->button(MoreMenu::Command::BrowseMyDevice), nullptr);

    view->moreButtonClick();
    EXPECT_FALSE(actions.isShowMoreDrop());
    EXPECT_TRUE(view->moreMenu() == nullptr || !view->moreMenu()->isVisible());

    // A command closes the menu and clears the flag.
    view->moreButtonClick();
    ASSERT_TRUE(actions.isShowMoreDrop());
    view->moreMenu()->button(MoreMenu::Command::EnableKMS)->click();
    EXPECT_FALSE(actions.isShowMoreDrop());
    EXPECT_FALSE(view->moreMenu()->isVisible());
}
