// The bubble's widgets: the coloured button cell's colours by type and state and where its title
// goes, the block icon's image by state, the bubble skin's pieces, and the bubble built from them
// (its buttons' cells, its views, a send button of the grey type doing nothing).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "PhoneEventsTestSupport.h"
#include "foundation/Bundle.h"
#include "phoneevents/BPNotificationsWindowController.h"
#include "phoneevents/PhoneEventsText.h"
#include "phoneevents/TLBubblePopupButtonCell.h"
#include "phoneevents/TLBubblePopupView.h"
#include "widgets/SkinImage.h"

namespace {

QColor rgb(int r, int g, int b, double a = 1.0) {
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(a));
}

// Draws `cell` in `state` into a transparent image of `size`.
QImage drawn(MTButtonCell& cell, int state, QSize size = QSize(80, 30)) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    cell.setButtonState(state);
    QPainter painter(&image);
    cell.drawInteriorWithFrame(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

struct ColourCase {
    int type;
    int state;
    std::optional<QColor> background;
};

TEST(BubblePopupButtonCellTest, BackgroundByTypeAndState) {
    const QColor grey = rgb(196, 196, 196);
    const ColourCase cases[] = {
        {0, 0, rgb(219, 48, 48)},
        {0, 1, rgb(219, 48, 48, 0.3)},
        {0, 2, rgb(175, 38, 38)},
        {0, 3, std::nullopt},
        {0, 4, std::nullopt},
        {1, 0, rgb(75, 174, 80)},
        {1, 2, rgb(60, 139, 64)},
        {1, 4, grey},
        {1, 3, std::nullopt},
        {2, 0, rgb(248, 158, 0)},
        {2, 1, rgb(248, 158, 0, 0.3)},
        {2, 2, rgb(221, 135, 22)},
        {2, 4, grey},
        {3, 0, grey},
        {3, 1, grey},
        {3, 3, grey},
        {3, 4, grey},
        {4, 0, std::nullopt},
        {-1, 0, std::nullopt},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " state " << c.state);
        EXPECT_EQ(TLBubblePopupButtonCell::backgroundColor(c.type, c.state), c.background);
    }
    EXPECT_EQ(TLBubblePopupButtonCell::titleColorForState(0), rgb(250, 250, 250));
    EXPECT_EQ(TLBubblePopupButtonCell::titleColorForState(1), QColor(Qt::black));
    EXPECT_EQ(TLBubblePopupButtonCell::titleColorForState(2), rgb(250, 250, 250));
    EXPECT_EQ(TLBubblePopupButtonCell::titleColorForState(4), rgb(250, 250, 250));
    EXPECT_FALSE(TLBubblePopupButtonCell::titleColorForState(3));
}

TEST(BubblePopupButtonCellTest, DrawsThePlateInsetAndNoneWhereTheTypeHasNone) {
    ensureTestApp();
    TLBubblePopupButtonCell cell;
    cell.setBubblePopupButtonType(TLBubblePopupButtonCell::Green);
    QImage image = drawn(cell, MTButtonStateNormal);
    EXPECT_EQ(image.pixelColor(40, 15), QColor(75, 174, 80));
    EXPECT_EQ(image.pixelColor(0, 15).alpha(), 0) << "the plate starts two points in";
    EXPECT_EQ(cell.lastBackgroundColor(), rgb(75, 174, 80));

    // A red button that is disabled has no plate at all.
    cell.setBubblePopupButtonType(TLBubblePopupButtonCell::Red);
    image = drawn(cell, MTButtonStateDisabled);
    EXPECT_EQ(image.pixelColor(40, 15).alpha(), 0);
    EXPECT_FALSE(cell.lastBackgroundColor());
    EXPECT_EQ(cell.lastTitleColor(), rgb(250, 250, 250));
}

TEST(BubblePopupButtonCellTest, AWideTitleStartsTenInAndIsCutANarrowOneIsCentred) {
    const QRectF frame(0, 0, 100, 30);
    const auto wide = TLBubblePopupButtonCell::titlePlacement(frame, QSizeF(91, 15));
    EXPECT_TRUE(wide.truncated);
    EXPECT_EQ(wide.rect, QRectF(10, 7, 88, 15));
    const auto fits = TLBubblePopupButtonCell::titlePlacement(frame, QSizeF(90, 15));
    EXPECT_FALSE(fits.truncated);
    EXPECT_EQ(fits.rect, QRectF(5, 7, 90, 15));
    const auto small = TLBubblePopupButtonCell::titlePlacement(QRectF(0, 0, 61, 31), QSizeF(20, 14));
    EXPECT_EQ(small.rect.topLeft(), QPointF(20, 8)) << "rounded down";
}

TEST(BlockIconButtonCellTest, ImageByState) {
    ensureTestApp();
    TLBlockIconButtonCell cell;
    const std::pair<int, std::optional<QString>> cases[] = {
        {0, QString()}, {1, QString("_over")}, {2, QString("_press")}, {3, std::nullopt}, {4, std::nullopt}};
    for (const auto& [state, suffix] : cases) {
        SCOPED_TRACE(state);
        cell.setButtonState(state);
        EXPECT_EQ(cell.getImageNameWithState(), suffix);
        EXPECT_EQ(cell.imageFileNameWithState(), suffix ? "ic_block_notification" + *suffix : QString());
    }
    // The pressed image fills the cell; the selected state draws nothing.
    const QImage pressed = Bundle::mainBundleEx().imageNamed("ic_block_notification_press");
    ASSERT_FALSE(pressed.isNull());
    EXPECT_EQ(drawn(cell, 2, QSize(16, 16)).pixelColor(8, 8), pressed.pixelColor(8, 8));
    EXPECT_EQ(drawn(cell, 3, QSize(16, 16)).pixelColor(8, 8).alpha(), 0);
}

TEST(BubblePopupViewTest, PiecesSitAtTheEdgesAroundTheGreyPlate) {
    ensureTestApp();
    std::array<QSizeF, 8> parts;
    parts.fill(QSizeF(10, 10));
    const auto l = TLBubblePopupView::layoutFor(QSizeF(120, 80), parts);
    EXPECT_EQ(l.plate, QRectF(10, 9, 100, 61));
    EXPECT_EQ(l.top, QRectF(0, 0, 120, 10));
    EXPECT_EQ(l.left, QRectF(0, 9, 10, 61));
    EXPECT_EQ(l.right, QRectF(110, 9, 10, 61));
    EXPECT_EQ(l.bottom, QRectF(0, 70, 120, 10));

    TLBubblePopupView view;
    view.resize(120, 80);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(60, 40), QColor(250, 250, 250));
    const QImage corner = SkinImage::named("call_popup_bg_01");
    ASSERT_FALSE(corner.isNull());
    EXPECT_EQ(image.copy(0, 0, 10, 10).convertToFormat(QImage::Format_ARGB32),
              corner.scaled(10, 10).convertToFormat(QImage::Format_ARGB32));
}

class BubbleWidgetsTest : public ::testing::Test {
protected:
    QCoreApplication* app = ensureTestApp();
    RecordingMainController main;
    RecordingWindows windows;
    SteppedTimer timer;
    BPNotificationsWindowController bubble{{&main, &windows, &timer}};

    static int colourType(MTButton* b) {
        auto* cell = b->cellAs<TLBubblePopupButtonCell>();
        return cell ? cell->bubblePopupButtonType() : -1;
    }
};

TEST_F(BubbleWidgetsTest, ButtonsAndViewsAreTheBubblesOwn) {
    EXPECT_EQ(colourType(bubble.snoozeButton()), TLBubblePopupButtonCell::Orange);
    EXPECT_EQ(colourType(bubble.disableButton()), TLBubblePopupButtonCell::Red);
    EXPECT_EQ(colourType(bubble.quickReplyButton()), TLBubblePopupButtonCell::Orange);
    EXPECT_EQ(colourType(bubble.quickReplySendButton()), TLBubblePopupButtonCell::Orange);
    EXPECT_EQ(colourType(bubble.quickReplyVoiceCall()), TLBubblePopupButtonCell::Green);
    EXPECT_EQ(bubble.snoozeButton()->cell()->title(), PhoneEventsText::tlk("TLK_NOTIFICATION_SNOOZE"));
    for (MTButton* block : {bubble.blockAlarmNotiButton(), bubble.blockQuickReplyGeneralNotiButton()}) {
        auto* cell = block->cellAs<TLBlockIconButtonCell>();
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->blockIconButtonDelegate(), &bubble);
    }
    for (MTButton* close : {bubble.alarmCloseButton(), bubble.quickReplyCloseButton(),
                            bubble.closeSentMessageSuccessButton()}) {
        auto* cell = close->cellAs<MTDashBoardButtonCell>();
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->dashBoardType(), 3);
    }
    EXPECT_NE(qobject_cast<TLBubblePopupView*>(bubble.alarmView()), nullptr);
    EXPECT_TRUE(bubble.canBecomeKeyWindow());
}

TEST_F(BubbleWidgetsTest, SendOfTheGreyTypeDoesNothing) {
    auto n = std::make_shared<TLNotification>();
    n->notiType = 1;
    bubble.setNotiInfo(n);
    bubble.setNotificationIdentifier("+100");
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::QuickReplyView);
    bubble.quickReplyButtonClick();
    bubble.typingQuickReplyMessageText()->setText("hi");
    bubble.quickReplySendButton()->cellAs<TLBubblePopupButtonCell>()->setBubblePopupButtonType(3);
    bubble.quickReplySendMessageButtonClick();
    EXPECT_TRUE(main.messages.empty());
    EXPECT_EQ(bubble.viewState(), BPNotificationsWindowController::QuickReplyView);

    bubble.quickReplySendButton()->cellAs<TLBubblePopupButtonCell>()->setBubblePopupButtonType(2);
    bubble.quickReplySendMessageButtonClick();
    ASSERT_EQ(main.messages.size(), 1);
    EXPECT_EQ(bubble.viewState(), BPNotificationsWindowController::MessageSentView);
    bubble.terminateBubblePopup();
}

}  // namespace
