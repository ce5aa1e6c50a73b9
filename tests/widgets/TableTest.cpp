// Tables that report clicks instead of selecting rows.
#include <gtest/gtest.h>

#include <QStandardItemModel>

#include "WidgetsTestSupport.h"
#include "widgets/MTTabelView.h"

namespace {

class RecordingTableDelegate : public ExtendedTableViewDelegate, public CustomTableViewDelegate {
public:
    void tableViewDidClickedRow(MTTabelView*, int row) override { clicked << row; }
    bool tableViewShouldSelectRow(CustomTableView*, int row) override {
        clicked << row;
        return true;
    }
    QList<int> clicked;
};

class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        model.setRowCount(4);
        model.setColumnCount(2);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 2; ++c) {
                model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
            }
        }
    }
    // The centre of a cell in viewport coordinates.
    template <typename Table>
    QPointF cellCentre(Table& table, int row, int column) {
        return QRectF(table.visualRect(model.index(row, column))).center();
    }
    QStandardItemModel model;
};

TEST_F(TableTest, ClickReportsTheRowOnceAtTheReleaseAndSelectsNothing) {
    MTTabelView table;
    table.resize(300, 300);
    table.setModel(&model);
    table.show();
    RecordingTableDelegate delegate;
    table.setExtendedDelegate(&delegate);
    const QPointF at = cellCentre(table, 2, 1);
    Pointer::press(table.viewport(), at);
    EXPECT_TRUE(delegate.clicked.isEmpty());
    Pointer::release(table.viewport(), at);
    EXPECT_EQ(delegate.clicked, QList<int>({2}));
    EXPECT_EQ(table.clickedColumn(), 1);
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    EXPECT_EQ(table.getMouseDownPoint(), at);
    EXPECT_EQ(table.getMouseUpPoint(), at);
}

TEST_F(TableTest, ClickBelowTheLastRowStoresThePointsButReportsNothing) {
    MTTabelView table;
    table.resize(300, 400);
    table.setModel(&model);
    table.show();
    RecordingTableDelegate delegate;
    table.setExtendedDelegate(&delegate);
    const QPointF below(20, table.viewport()->height() - 5);
    Pointer::press(table.viewport(), below);
    Pointer::release(table.viewport(), below);
    EXPECT_TRUE(delegate.clicked.isEmpty());
    EXPECT_EQ(table.getMouseUpPoint(), below);
}

TEST_F(TableTest, DoubleClickReportsEachRelease) {
    MTTabelView table;
    table.resize(300, 300);
    table.setModel(&model);
    table.show();
    RecordingTableDelegate delegate;
    table.setExtendedDelegate(&delegate);
    Pointer::doubleClick(table.viewport(), cellCentre(table, 0, 0));
    EXPECT_EQ(delegate.clicked, QList<int>({0, 0}));
    EXPECT_FALSE(table.selectionModel()->hasSelection());
}

TEST_F(TableTest, HoveredAndPressedRowsDrawTheirLooks) {
    MTTabelView table;
    table.resize(300, 300);
    table.setModel(&model);
    table.show();
    Pointer::move(table.viewport(), cellCentre(table, 1, 0));
    QImage image = renderOnWhite(table.viewport());
    const QRect hovered = table.visualRect(model.index(1, 0));
    // Over: the over blue at 0.8 behind a white title.
    const QColor over = image.pixelColor(hovered.left() + 3, hovered.top() + 2);
    EXPECT_NEAR(over.blue(), 231, 3);
    EXPECT_NEAR(over.red(), 78, 4);
    const QRect other = table.visualRect(model.index(3, 0));
    EXPECT_EQ(image.pixelColor(other.left() + 3, other.top() + 2), QColor(Qt::white));
}

TEST_F(TableTest, CustomTableReportsThePressedRowAndClosesTheMoreDropDownFirst) {
    RecordingServices services;
    CustomTableView table;
    table.resize(300, 300);
    table.setModel(&model);
    table.show();
    RecordingTableDelegate delegate;
    table.setCustomDelegate(&delegate);
    Pointer::press(table.viewport(), cellCentre(table, 3, 0));
    EXPECT_EQ(services.moreDropChecks, 1);
    EXPECT_EQ(delegate.clicked, QList<int>({3}));
    EXPECT_FALSE(table.selectionModel()->hasSelection());
}

TEST_F(TableTest, CustomTableRepaintsOncePerHoveredRow) {
    CustomTableView table;
    table.resize(300, 300);
    table.setModel(&model);
    table.show();
    const QRect row1 = table.visualRect(model.index(1, 0));
    Pointer::enter(&table);
    Pointer::move(table.viewport(), QPointF(row1.left() + 2, row1.center().y()));
    Pointer::move(table.viewport(), QPointF(row1.left() + 30, row1.center().y()));
    EXPECT_EQ(table.hoverRepaints(), 1);
    EXPECT_EQ(table.mouseOverRow(), 1);
    Pointer::leave(&table);
    Pointer::enter(&table);  // entering again counts as a new row
    Pointer::move(table.viewport(), QPointF(row1.left() + 2, row1.center().y()));
    EXPECT_EQ(table.hoverRepaints(), 2);
}

TEST_F(TableTest, CustomCellAndRoundPicture) {
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        CustomCell cell;
        cell.isEven = true;
        cell.draw(painter, QRectF(0, 0, 60, 40), QString());
    }
    EXPECT_EQ(image.pixelColor(40, 35), QColor(Qt::white));  // no row fill
    EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::gray));   // no image: a grey square

    QImage picture(80, 50, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    QImage target(100, 100, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        TLImageViewCell::draw(painter, QRectF(10, 10, 90, 90), picture);
    }
    EXPECT_EQ(target.pixelColor(28, 28), QColor(Qt::red));    // the centre of the 36-point circle
    EXPECT_EQ(target.pixelColor(11, 11), QColor(Qt::white));  // outside the circle, in the square's corner
    EXPECT_EQ(target.pixelColor(60, 28), QColor(Qt::white));  // beyond 36 points
}

}  // namespace
