// The favourite tiles' rules, the grid model's drag and drop, and the per-phone store.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <memory>

#include "DashboardTestSupport.h"
#include "dashboard/FavouriteList.h"
#include "dashboard/FavouriteListModel.h"
#include "foundation/Settings.h"

using namespace FavouriteList;

namespace {
QVariantMap entry(const QString& name, int tag = 2, bool on = false) {
    QVariantMap m{{kName, name}, {kTag, tag}, {kPackage, QStringLiteral("pkg.") + name}};
    if (on) {
        m[kOn] = true;
    }
    return m;
}

// Mirroring, file browser, `apps` phone apps, add: `apps` + 3 tiles... plus one fixed app slot.
QVariantList tiles(int count) {
    QVariantList l{entry(kPhoneMirroring, 0), entry(kFileTransferor, 5)};
    for (int i = 2; i < count - 1; ++i) {
        l.push_back(entry(QStringLiteral("app%1").arg(i)));
    }
    l.push_back(entry(kAdd, 1));
    return l;
}

QStringList names(const QVariantList& l) {
    QStringList out;
    for (const QVariant& v : l) {
        out << v.toMap().value(kName).toString();
    }
    return out;
}
}  // namespace

TEST(FavouriteListTest, InsertsBeforeTheLastTileUpToFifteen) {
    struct Case {
        int tiles;
        QVariantList records;
        int expectedCount;
    };
    const std::vector<Case> cases = {
        {14, {entry("a"), entry("b"), entry("c")}, 15},  // one goes in, two are dropped
        {5, {entry("a"), entry("b", 2, true)}, 6},       // an app already "ON" is skipped
        {15, {entry("a")}, 15},                          // full: nothing considered
        {13, {entry("a"), entry("b"), entry("c")}, 15},
    };
    for (const Case& c : cases) {
        QVariantList l = tiles(c.tiles);
        addFavoriteApps(l, c.records);
        EXPECT_EQ(l.size(), c.expectedCount) << c.tiles;
        EXPECT_EQ(l.last().toMap().value(kName).toString(), kAdd) << c.tiles;
        if (c.expectedCount > c.tiles) {
            EXPECT_EQ(l[c.tiles - 1].toMap().value(kName).toString(), "a") << c.tiles;
        }
    }
}

TEST(FavouriteListTest, FifteenthTileHiddenFromFifteenOn) {
    EXPECT_EQ(hiddenTileIndex(14), -1);
    EXPECT_EQ(hiddenTileIndex(15), 14);
    QVariantList l = tiles(15);
    ASSERT_TRUE(deleteAt(l, 5));
    EXPECT_EQ(hiddenTileIndex(static_cast<int>(l.size())), -1);
}

TEST(FavouriteListTest, DropsLandByTheInsertionRule) {
    struct Case {
        int from, target;
        bool accepted;
        int landsAt;
    };
    const std::vector<Case> cases = {
        {3, 6, true, 5},    // dragged forward: the removal shifts the place by one
        {6, 3, true, 3},    // dragged back
        {3, 2, false, 3},   // onto the fixed tiles
        {3, 10, false, 3},  // past the add tile (10 entries)
        {3, 9, true, 8},    // just before the add tile
        {9, 4, false, 9},   // the add tile itself does not move
        {42, 4, false, -1},
    };
    for (const Case& c : cases) {
        QVariantList l = tiles(10);
        const QString moved = c.from < l.size() ? l[c.from].toMap().value(kName).toString() : QString();
        EXPECT_EQ(acceptDrop(l, c.from, c.target), c.accepted) << c.from << "->" << c.target;
        if (c.landsAt >= 0) {
            EXPECT_EQ(l[c.landsAt].toMap().value(kName).toString(), moved) << c.from << "->" << c.target;
        }
        EXPECT_EQ(l.size(), 10);
    }
}

TEST(FavouriteListTest, MenuOnlyOnAppTilesAndReorderInertWithFour) {
    EXPECT_FALSE(menuState(0, 6, false, true, false).show);
    EXPECT_FALSE(menuState(2, 6, false, true, false).show);
    EXPECT_FALSE(menuState(5, 6, false, true, false).show);
    const MenuState app = menuState(3, 6, false, true, false);
    EXPECT_TRUE(app.show && app.deleteEnabled && app.reorderEnabled);
    // Four entries leave no movable tile: no menu, no drag, so reordering does nothing.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(menuState(i, 4, false, true, false).reorderEnabled) << i;
        EXPECT_FALSE(canDragIndex(i, 4, true)) << i;
    }
    for (auto [edit, loaded, picker] :
         {std::tuple{true, true, false}, {false, false, false}, {false, true, true}}) {
        const MenuState s = menuState(3, 6, edit, loaded, picker);
        EXPECT_TRUE(s.show);
        EXPECT_FALSE(s.deleteEnabled || s.reorderEnabled);
    }
    EXPECT_FALSE(canDragIndex(3, 6, false));
    EXPECT_TRUE(canDragIndex(3, 6, true));
    EXPECT_FALSE(canDragIndex(5, 6, true));
}

TEST(FavouriteListTest, DeleteByNameSparesFixedTilesAndStaleIndexIgnored) {
    QVariantList l = tiles(6);
    EXPECT_FALSE(deleteByName(l, kPhoneMirroring));
    EXPECT_FALSE(deleteByName(l, kAdd));
    EXPECT_FALSE(deleteByName(l, QString()));
    EXPECT_TRUE(deleteByName(l, "app3"));
    EXPECT_EQ(l.size(), 5);
    EXPECT_FALSE(deleteAt(l, 9));  // the list shrank after the menu was made
    EXPECT_FALSE(deleteAt(l, 4));  // now the add tile
    EXPECT_EQ(l.size(), 5);
}

TEST(FavouriteListTest, GridGrowsARowAboveSeven) {
    EXPECT_EQ(gridChange(8, false), GridChange::Expand);
    EXPECT_EQ(gridChange(8, true), GridChange::None);
    EXPECT_EQ(gridChange(7, true), GridChange::Collapse);
    EXPECT_EQ(gridChange(7, false), GridChange::None);
}

TEST(FavouriteListTest, PickerAtTwelveFavourites) {
    const int limit = itemsLimit(12);
    EXPECT_EQ(limit, 3);
    EXPECT_FALSE(addEnabled(limit, 0));
    for (int n : {1, 2, 3}) {
        EXPECT_TRUE(addEnabled(limit, n)) << n;
    }
    EXPECT_FALSE(addEnabled(limit, 4));
    EXPECT_EQ(pickerTitle("Add favourites", 4, limit), "Add favourites    4/3");
    EXPECT_FALSE(addEnabled(itemsLimit(15), 0));
    EXPECT_FALSE(addEnabled(itemsLimit(15), 1));
}

TEST(FavouriteListTest, PickerOffersAppsNotOnTheDashboard) {
    const QVariantList phone{entry("a"), entry("b"), entry("c")};
    const QVariantList favs{entry(kPhoneMirroring, 0), entry("b"), entry(kAdd, 1)};
    EXPECT_EQ(names(pickerApps(phone, favs)), (QStringList{"a", "c"}));
}

TEST(FavouriteListModelTest, DragAndDropThroughMimeData) {
    FavouriteListModel model;
    model.setIcons(tiles(10));
    EXPECT_FALSE(model.flags(model.index(3)) & Qt::ItemIsDragEnabled);
    model.setAllowEdit(true);
    EXPECT_TRUE(model.flags(model.index(3)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model.flags(model.index(2)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model.flags(model.index(9)) & Qt::ItemIsDragEnabled);

    const QString moved = model.icons()[3].toMap().value(kName).toString();
    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(3)}));
    ASSERT_TRUE(mime->hasFormat(FavouriteListModel::kDragItemMime));
    EXPECT_FALSE(model.canDropMimeData(mime.get(), Qt::MoveAction, 1, 0, {}));
    EXPECT_FALSE(model.dropMimeData(mime.get(), Qt::MoveAction, 10, 0, {}));
    EXPECT_TRUE(model.dropMimeData(mime.get(), Qt::MoveAction, 6, 0, {}));
    EXPECT_EQ(model.icons()[5].toMap().value(kName).toString(), moved);

    QMimeData foreign;
    foreign.setText("3");
    EXPECT_FALSE(model.dropMimeData(&foreign, Qt::MoveAction, 6, 0, {}));
}

TEST(FavouriteListModelTest, TileIconIsThePhonesPictureOrOneOfOurImagesByName) {
    ensureApp();  // pictures become icons through the GUI application
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QVariantList l{entry("named"), entry("picture"), entry("unknown"), entry("none")};
    auto withIcon = [&](int row, const QVariant& icon) {
        QVariantMap m = l[row].toMap();
        m[kIcon] = icon;
        l[row] = m;
    };
    withIcon(0, QStringLiteral("app_bar_icon_add"));
    withIcon(1, picture);
    withIcon(2, QStringLiteral("no_such_image"));
    FavouriteListModel model;
    model.setIcons(l);
    EXPECT_TRUE(model.data(model.index(0), Qt::DecorationRole).isValid());
    EXPECT_TRUE(model.data(model.index(1), Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.data(model.index(2), Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.data(model.index(3), Qt::DecorationRole).isValid());
}

TEST(FavouriteStoreTest, PerSerialReadBackAndEmptyNeverOverwrites) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("s.conf"));
    FavouriteStore store(settings);
    QVariantList list = tiles(5);
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    list[3] = QVariantMap{{kName, "app3"}, {kTag, 2}, {kIcon, icon}};
    EXPECT_TRUE(store.store("SERIAL-A", list));
    EXPECT_FALSE(store.store("SERIAL-A", {}));
    EXPECT_FALSE(store.store(QString(), list));
    EXPECT_FALSE(store.load("SERIAL-B").has_value());

    const auto back = store.load("SERIAL-A");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(names(*back), names(list));
    const QImage readIcon = back->at(3).toMap().value(kIcon).value<QImage>();
    ASSERT_FALSE(readIcon.isNull());
    EXPECT_EQ(readIcon.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(back->at(3).toMap().value(kTag).toInt(), 2);
    // The application core reads the same key.
    EXPECT_TRUE(settings.value(FavouriteStore::keyForSerialNumber("SERIAL-A")).isValid());
}

// The defaults and the fixed tiles name a skin image for their icon; a list read back keeps the
// names, and a list stored with PNG icons only stays readable.
TEST(FavouriteStoreTest, IconNamesSurviveAndPngOnlyListsStayReadable) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("s.conf"));
    FavouriteStore store(settings);
    QVariantList list = tiles(5);
    list[1] = QVariantMap{{kName, kFileTransferor}, {kTag, 5}, {kIcon, "dashboard_file_transferor_nor"}};
    list[4] = QVariantMap{{kName, kAdd}, {kTag, 1}, {kIcon, "app_bar_icon_add"}};
    ASSERT_TRUE(store.store("SER", list));
    const auto back = store.load("SER");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at(1).toMap().value(kIcon).toString(), "dashboard_file_transferor_nor");
    EXPECT_EQ(back->at(4).toMap().value(kIcon).toString(), "app_bar_icon_add");
    EXPECT_EQ(back->at(4).toMap().value(kTag).toInt(), 1);
    EXPECT_FALSE(back->at(4).toMap().contains("iconName"));

    // A PNG-only list as it was stored before names were kept.
    QImage icon(4, 4, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon.save(&buffer, "PNG");
    const QByteArray old =
        R"([{"name":"Add","tag":1},{"name":"app","tag":2,"icon":")" + png.toBase64() + R"("}])";
    const auto oldBack = FavouriteStore::decode(old);
    ASSERT_TRUE(oldBack.has_value());
    ASSERT_EQ(oldBack->size(), 2);
    EXPECT_FALSE(oldBack->at(0).toMap().contains(kIcon));
    EXPECT_EQ(oldBack->at(1).toMap().value(kIcon).value<QImage>().pixelColor(1, 1), QColor(Qt::blue));
}
