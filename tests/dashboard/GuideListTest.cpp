// The expandable guide list: heights folded and unfolded, the stacking, the more-information
// view's height with the first-launch guides, and reloads without duplicates.
#include <QLabel>
#include <QPushButton>

#include "FirstLaunchTestSupport.h"

namespace {

class TableSource : public ExpandableListDataSource {
public:
    explicit TableSource(std::vector<int> heights, int fixedHeight = 0) {
        for (int h : heights) {
            auto view = std::make_unique<QWidget>();
            view->resize(300, h);
            contents.push_back(std::move(view));
        }
        if (fixedHeight > 0) {
            fixed = std::make_unique<QWidget>();
            fixed->resize(300, fixedHeight);
        }
    }
    int numberOfViewsInExpandableList(ExpandableListView*) override { return int(contents.size()); }
    QWidget* expandableListViewAtIndex(ExpandableListView*, int i) override { return contents.at(i).get(); }
    QString expandableListTitleAtIndex(ExpandableListView*, int i) override {
        return QString("Guide %1").arg(i);
    }
    int numberOfViewsInFixedList(ExpandableListView*) override { return fixed ? 1 : 0; }
    QWidget* fixedListViewAtIndex(ExpandableListView*, int) override { return fixed.get(); }
    void expandableListItemDidToggle(ExpandableListView*) override { ++toggles; }

    std::vector<std::unique_ptr<QWidget>> contents;
    std::unique_ptr<QWidget> fixed;
    int toggles = 0;
};

// The list is destroyed before the source's views, as the first-launch view does it.
struct ListWithSource {
    explicit ListWithSource(TableSource& s) : source(s) { list.setDataSource(&source); }
    ~ListWithSource() { list.setDataSource(nullptr); }
    TableSource& source;
    ExpandableListView list;
};

TEST(GuideListTest, AnEmptySourceLeavesAnEmptyContainer) {
    ensureApp();
    TableSource source({});
    ExpandableListView list;
    list.setDataSource(&source);
    list.reloadData();
    EXPECT_EQ(list.containerView()->height(), 0);
    EXPECT_TRUE(list.items().isEmpty());
}

TEST(GuideListTest, ItemsFoldToTheHeaderAndUnfoldingOneMovesTheRest) {
    ensureApp();
    TableSource source({60, 100, 236}, 114);
    {
        ListWithSource l(source);
        l.list.reloadData();
        const auto items = l.list.items();
        ASSERT_EQ(items.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(items[i]->expanded());
            EXPECT_EQ(items[i]->height(), 43);
            EXPECT_EQ(items[i]->y(), 43 * i);
            EXPECT_TRUE(items[i]->contentView()->isHidden());
            EXPECT_EQ(items[i]->label()->text(), QString("Guide %1").arg(i));
            EXPECT_EQ(items[i]->disclosureImageName(), "btn_contents_open");
            EXPECT_FALSE(items[i]->horizontalLineView()->isHidden());
        }
        EXPECT_EQ(source.fixed->y(), 129);
        EXPECT_EQ(l.list.containerView()->height(), 3 * 43 + 114);

        items[1]->toggle();
        EXPECT_TRUE(items[1]->expanded());
        EXPECT_EQ(items[1]->height(), 43 + 100);
        EXPECT_FALSE(items[1]->contentView()->isHidden());
        EXPECT_EQ(items[1]->disclosureImageName(), "btn_contents_close");
        EXPECT_TRUE(items[1]->horizontalLineView()->isHidden());
        EXPECT_EQ(items[0]->y(), 0);
        EXPECT_EQ(items[2]->y(), 86 + 100);
        EXPECT_EQ(source.fixed->y(), 129 + 100);
        EXPECT_EQ(l.list.containerView()->height(), 3 * 43 + 100 + 114);

        items[1]->disclosureButton()->click();
        EXPECT_EQ(items[2]->y(), 86);
    }
    // The contents are the source's: the list's items gave them back.
    for (const auto& content : source.contents) {
        EXPECT_EQ(content->parentWidget(), nullptr);
    }
}

TEST(GuideListTest, ReloadingTwiceDoesNotDuplicate) {
    ensureApp();
    TableSource source({60, 100}, 65);
    ListWithSource l(source);
    l.list.reloadData();
    l.list.items()[0]->toggle();
    l.list.reloadData();
    const auto items = l.list.items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(l.list.containerView()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
              3);
    EXPECT_FALSE(items[0]->expanded());
    EXPECT_EQ(l.list.containerView()->height(), 2 * 43 + 65);
}

TEST_F(FirstLaunchFixture, TheMoreInformationViewTakesTheRoomOfFoldedGuides) {
    settings->setValue("DID_CLICK_SCAN", true);
    FirstLaunchViewController& v = load();
    v.setFirstLaunchState(0);
    const auto items = v.guideLoomWireView()->items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->contentView(), v.openLoomWireGuideView());
    EXPECT_EQ(items[1]->contentView(), v.turnOnWifiGuideView());
    EXPECT_EQ(items[2]->contentView(), v.selectTheDeviceGuideView());
    EXPECT_EQ(v.moreInforView()->height(), 114);
    for (ExpandableItemView* item : items) {
        item->toggle();
        EXPECT_EQ(v.moreInforView()->height(), 65);
        item->toggle();
        EXPECT_EQ(v.moreInforView()->height(), 114);
    }
    items[0]->toggle();
    items[2]->toggle();
    EXPECT_EQ(v.moreInforView()->height(), 65);
    // A rebuild of page 0 folds every guide again.
    v.setFirstLaunchState(0);
    EXPECT_EQ(v.moreInforView()->height(), 114);
    EXPECT_EQ(v.guideLoomWireView()->items().size(), 3);
}

}  // namespace
