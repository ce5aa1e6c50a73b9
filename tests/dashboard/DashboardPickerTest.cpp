// The favourites picker reached from the add tile, the edit mode's header, and the views below
// the dashboard (drop zone, music panel host) as they move the window's height and minimum.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTemporaryDir>

#include "DashboardTestSupport.h"
#include "dashboard/DashboardContent.h"
#include "dashboard/DashboardView.h"
#include "foundation/Localized.h"

namespace {
QVariantMap app(const QString& name) {
    return {{"name", name}, {"tag", 2}, {"PACKAGENAME", "pkg." + name}, {"IDENTIFIER", name + ".Main"}};
}

// Twelve tiles: the three fixed ones, eight apps, "Add".
QVariantList twelveTiles() {
    QVariantList l{QVariantMap{{"name", "Phone Mirroring"}, {"tag", 0}},
                   QVariantMap{{"name", "Phone Mirroring"}, {"tag", 0}},
                   QVariantMap{{"name", "File_Transferor"}, {"tag", 5}}};
    for (int i = 0; i < 8; ++i) {
        l << app(QStringLiteral("on%1").arg(i));
    }
    l << QVariantMap{{"name", "Add"}, {"tag", 1}};
    return l;
}

class PhoneCore : public DashBoardCore {
public:
    QVariantList getFavourtieAppInfor() override {
        QVariantList apps{app("on0"), app("on1")};  // already tiles: not offered
        for (int i = 0; i < 6; ++i) {
            apps << app(QStringLiteral("new%1").arg(i));
        }
        return apps;
    }
    bool isLoadedIcon() const override { return loaded; }
    bool loaded = true;
};

QStringList names(const QVariantList& l) {
    QStringList out;
    for (const QVariant& v : l) {
        out << v.toMap().value("name").toString();
    }
    return out;
}

class DashboardPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(FavouriteStore(settings).store("SER", twelveTiles()));
        content.changeViewWithNotification({{"RegistryDeviceCode", "SER"}});
        ASSERT_NE(content.dashboard(), nullptr);
    }
    void select(int row, bool on) {
        auto* grid = picker()->iconsCollectionView();
        grid->selectionModel()->select(grid->model()->index(row, 0),
                                       on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    }
    FavouritesAppWindowController* picker() const { return content.favoritesAppPopup(); }

    QTemporaryDir dir;
    Settings settings{dir.filePath("s.conf")};
    PhoneCore core;
    ManualTimer timer;
    DashboardContent content{core, settings, timer};
};
}  // namespace

TEST_F(DashboardPickerTest, TwelveFavouritesLeaveThreePlacesAndTheChosenAppsGoBeforeAdd) {
    DashBoardViewController& dashboard = *content.dashboard();
    ASSERT_EQ(dashboard.icons().size(), 12);
    // The add tile opens the picker.
    EXPECT_TRUE(dashboard.showFavoriteMenu(4, dashboard.isPickerVisible()).deleteEnabled);
    dashboard.setSelectedFavouriteApp(11);
    ASSERT_TRUE(picker()->isVisible());
    // While the picker is up, a tile's menu offers nothing.
    const FavouriteList::MenuState menu = dashboard.showFavoriteMenu(4, dashboard.isPickerVisible());
    EXPECT_TRUE(menu.show);
    EXPECT_FALSE(menu.deleteEnabled);
    EXPECT_FALSE(menu.reorderEnabled);
    EXPECT_EQ(picker()->itemsLimit(), 3);
    EXPECT_EQ(names(picker()->listApp()), QStringList({"new0", "new1", "new2", "new3", "new4", "new5"}));
    const QString add = localized("TLK_ADD_FAVORITES");
    EXPECT_EQ(picker()->titleWindow()->text(), add + "    0/3");
    EXPECT_FALSE(picker()->addFavoriteAppButton()->isEnabled());

    // One to three chosen: add; a fourth: no add, and the title says so.
    for (int row = 0; row < 3; ++row) {
        select(row, true);
        EXPECT_TRUE(picker()->addFavoriteAppButton()->isEnabled()) << row + 1 << " chosen";
    }
    select(3, true);
    EXPECT_FALSE(picker()->addFavoriteAppButton()->isEnabled());
    EXPECT_EQ(picker()->titleWindow()->text(), add + "    4/3");

    select(0, false);
    select(3, false);
    ASSERT_TRUE(picker()->addFavoriteAppButton()->isEnabled());
    picker()->addFavoriteAppButton()->click();
    EXPECT_FALSE(picker()->isVisible());
    const QStringList now = names(dashboard.icons());
    ASSERT_EQ(now.size(), 14);
    EXPECT_EQ(now.mid(11), QStringList({"new1", "new2", "Add"}));
    EXPECT_EQ(names(*FavouriteStore(settings).load("SER")), now) << "the new list is stored";
}

TEST_F(DashboardPickerTest, LoadingMarkUntilTheIconsArriveAndCloseCancels) {
    core.loaded = false;
    content.dashboard()->setSelectedFavouriteApp(11);
    EXPECT_FALSE(picker()->cycleView()->isHidden());
    core.loaded = true;
    NotificationCenter::defaultCenter().post("DOWNLOADED_ICON");
    EXPECT_TRUE(picker()->cycleView()->isHidden());
    select(0, true);
    picker()->findChild<QPushButton*>("closeFavouriteWindowButton")->click();
    EXPECT_TRUE(picker()->wasCanceled());
    EXPECT_EQ(content.dashboard()->icons().size(), 12) << "nothing added";
    // The picker goes with the dashboard.
    content.closeDashBoardByError();
    EXPECT_EQ(picker(), nullptr);
}

TEST_F(DashboardPickerTest, EditModeSwapsTheHeaderAndCancelRestoresTheOrder) {
    DashBoardViewController& dashboard = *content.dashboard();
    DashboardView view(dashboard);
    EXPECT_FALSE(view.cancelReorderButton()->isVisibleTo(&view));
    EXPECT_TRUE(view.moreButton()->isVisibleTo(&view));

    const QVariantList before = dashboard.icons();
    dashboard.setCanEditItem();
    for (QWidget* w : {static_cast<QWidget*>(view.moreButton()), static_cast<QWidget*>(view.minimizeButton()),
                       static_cast<QWidget*>(view.closeButton()), static_cast<QWidget*>(view.wifiImage())}) {
        EXPECT_FALSE(w->isVisibleTo(&view)) << w->objectName().toStdString();
    }
    EXPECT_TRUE(view.cancelReorderButton()->isVisibleTo(&view));
    EXPECT_TRUE(view.doneReorderButton()->isVisibleTo(&view));
    EXPECT_TRUE(view.colorChangeView()->isVisibleTo(&view));

    // A tile moved in edit mode, then cancel: the order from before and the normal header.
    QVariantList moved = before;
    moved.move(3, 5);
    dashboard.setIcons(moved);
    view.cancelReorderButton()->click();
    EXPECT_EQ(dashboard.icons(), before);
    EXPECT_FALSE(dashboard.allowEdit());
    EXPECT_TRUE(view.moreButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.doneReorderButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.colorChangeView()->isVisibleTo(&view));
}

TEST_F(DashboardPickerTest, DropZoneAndMusicPanelMoveTheWindowAndItsMinimum) {
    DashBoardViewController& dashboard = *content.dashboard();
    DashboardView view(dashboard);
    const int h0 = dashboard.windowFrame().height();
    const int min0 = dashboard.sizes().minSize();
    struct Step {
        const char* what;
        std::function<void()> act;
        int height;  // window height less h0; the minimum moves alike
        int zone;    // the drop zone's height, 0 when not shown
    };
    const std::vector<Step> steps = {
        {"zone added", [&] { view.addDragDropViewToDashboard(); }, 110, 110},
        {"zone collapsed", [&] { view.resizeDragDropViewToDashboard(); }, 20, 20},
        {"music opened", [&] { view.setupPlayMusicView(true); }, 120, 20},
        {"zone expanded", [&] { view.resizeDragDropViewToDashboard(); }, 210, 110},
        {"music closed", [&] { view.setupPlayMusicView(false); }, 110, 110},
        {"zone removed", [&] { view.removeDragDropViewToDashboard(); }, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(dashboard.windowFrame().height(), h0 + s.height);
        EXPECT_EQ(dashboard.sizes().minSize(), min0 + s.height);
        EXPECT_EQ(view.height(), h0 + s.height);
        EXPECT_EQ(view.dragdropNewView()->isVisibleTo(&view), s.zone > 0);
        if (s.zone > 0) {
            EXPECT_EQ(view.dragdropNewView()->height(), s.zone);
        }
    }
    // A collapsed zone removed and added again comes back collapsed.
    view.addDragDropViewToDashboard();
    view.resizeDragDropViewToDashboard();
    view.removeDragDropViewToDashboard();
    view.addDragDropViewToDashboard();
    EXPECT_EQ(view.dragdropNewView()->height(), DashboardView::kDragDropCollapsedHeight);
    EXPECT_EQ(dashboard.windowFrame().height(), h0 + DashboardView::kDragDropCollapsedHeight);
}
