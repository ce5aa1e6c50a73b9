// The expanded views of a notification row and the reply view (offscreen): the heights that
// follow what they hold, the thumbnail arriving after the view opened, plain phone texts, the
// pointer leaving and the click, and the reply view's types, buttons and what it sends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "PhoneEventsTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "phoneevents/TLExpandableNotificationDBView.h"
#include "phoneevents/TLNotificationManager.h"
#include "phoneevents/TLReplyMessageView.h"
#include "widgets/TLTextView.h"

namespace {

struct RecordingDelegate : TLExpandableViewDelegate {
    int closes = 0;
    int opens = 0;
    bool released = false;
    void closeExpandableView() override { ++closes; }
    void executeAppIsSelected() override { ++opens; }
    bool dashboardReleased() const override { return released; }
};

QVariantMap child(int i) {
    return {{"TITLE", QStringLiteral("Sender %1").arg(i)},
            {"DESCRIPTION", QStringLiteral("text %1").arg(i)},
            {"TIMER", "9:41"},
            {"IDENTIFIER", QStringLiteral("+4915550%1,mobile").arg(i)},
            {"MESSAGE_ID", QStringLiteral("m-%1").arg(i)}};
}

std::shared_ptr<TLNotification> notification(int type, int children) {
    auto n = std::make_shared<TLNotification>();
    n->notiType = type;
    n->packageName = "com.android.mms";
    n->title = "<b>Ann</b>";
    n->description = "<i>lunch?</i> see https://example.org/menu";
    QList<QVariantMap> list;
    for (int i = 0; i < children; ++i) {
        list << child(i);
    }
    n->setSubNotifies(list);
    return n;
}

void leave(QWidget& w) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &event);
}

class ExpandableViewsTest : public ::testing::Test {
protected:
    QCoreApplication* app = ensureTestApp();
    RecordingDelegate delegate;
};

TEST_F(ExpandableViewsTest, ListViewIsSixteenPointsARowUpToTenAndTheSummaryLineCountsOnce) {
    struct Case {
        int children;
        int listHeight;
        bool scrolls;
    };
    for (const Case& c : {Case{3, 48, false}, Case{10, 160, false}, Case{12, 160, true}}) {
        SCOPED_TRACE(c.children);
        MultiExpandableNotification view;
        const int empty = view.height();
        view.setNotify(notification(4, c.children));
        EXPECT_EQ(view.multiNotiTableView()->height(), c.listHeight);
        EXPECT_EQ(view.height(), empty + c.listHeight);
        EXPECT_EQ(view.multiNotiTableView()->count(), c.children);
        view.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(view.multiNotiTableView()->verticalScrollBar()->maximum() > 0, c.scrolls);

        view.setHiddenSummaryView(false);
        view.setHiddenSummaryView(false);
        EXPECT_EQ(view.height(), empty + c.listHeight + 22);
        EXPECT_EQ(view.summaryNoti()->height(), 13);
        view.setHiddenSummaryView(true);
        EXPECT_EQ(view.height(), empty + c.listHeight);
        EXPECT_EQ(view.summaryNoti()->height(), 0);
    }
    // Without sub-notifications nothing changes.
    MultiExpandableNotification view;
    const int empty = view.height();
    view.setChildren({});
    EXPECT_EQ(view.height(), empty);
}

TEST_F(ExpandableViewsTest, ImageViewScalesToItsWidthAndTakesAThumbnailThatArrivesLater) {
    ImageExpandableNotification view;
    QWidget window;
    view.setAttachedWindow(&window);
    const int empty = view.height();
    auto n = notification(4, 1);
    view.setNotify(n);
    EXPECT_EQ(view.height(), empty);
    EXPECT_EQ(view.descriptionNoti()->textFormat(), Qt::PlainText);

    // The thumbnail comes from the phone after the view opened.
    n->thumbNail = QImage(628, 300, QImage::Format_RGB32);
    emit n->thumbNailChanged();
    EXPECT_EQ(view.imageFrame().size(), QSize(314, 150));
    EXPECT_EQ(view.imageFrame().x(), 54);
    EXPECT_EQ(view.imageFrame().bottom() + 1, view.height() - 9);
    EXPECT_EQ(view.height(), empty + 150);
    EXPECT_EQ(window.height(), view.height() + 5);
    // A narrow image keeps its size; the view changes by the difference.
    view.setNotifyImage(QImage(200, 40, QImage::Format_RGB32));
    EXPECT_EQ(view.imageFrame().size(), QSize(200, 40));
    EXPECT_EQ(view.height(), empty + 40);
    // Another notification drops the last one's picture and no longer hears from it.
    view.setNotify(notification(4, 1));
    EXPECT_EQ(view.height(), empty);
    emit n->thumbNailChanged();
    EXPECT_EQ(view.height(), empty);
}

TEST_F(ExpandableViewsTest, SingleViewGrowsWithItsDescriptionAndKeepsMarkupLiteral) {
    SingleExpandableNotification view;
    const int empty = view.height();
    auto n = notification(4, 1);
    view.setNotify(n);
    EXPECT_EQ(view.height(), empty);
    EXPECT_TRUE(view.descriptionNoti()->toPlainText().startsWith("<i>lunch?</i>"));
    EXPECT_EQ(view.descriptionNoti()->linkLocations().size(), 1);
    EXPECT_EQ(view.notifyTitle()->text(), "<b>Ann</b>");
    EXPECT_EQ(view.notifyTitle()->textFormat(), Qt::PlainText);

    n->description = QStringList(4, QStringLiteral("a line of the message")).join('\n');
    view.setNotify(n);
    const int grown = view.height();
    EXPECT_GT(grown, empty);
    EXPECT_EQ(view.descriptionNoti()->height(),
              grown - empty + SingleExpandableNotification::kMinDescriptionHeight);
    // Back to a short text: back to the smallest height.
    view.setNotify(notification(4, 1));
    EXPECT_EQ(view.height(), empty);
}

TEST_F(ExpandableViewsTest, PointerLeavingClosesAndAClickOpensTheAppUntilTheDashboardIsReleased) {
    SingleExpandableNotification view;
    view.setDelegate(&delegate);
    view.setNotify(notification(4, 1));
    view.show();
    leave(view);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_EQ(delegate.opens, 1);
    delegate.released = true;
    leave(view);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_EQ(delegate.opens, 1);
}

class ReplyViewTest : public ExpandableViewsTest {
protected:
    void SetUp() override {
        view.setDelegate(&delegate);
        view.setAttachedWindow(&window);
        view.show();
        TLExpandableNotificationDBView::setExpandableViewState(0);
    }
    void TearDown() override { TLExpandableNotificationDBView::setExpandableViewState(0); }
    ReplyTableRowView* row(int i) const {
        return qobject_cast<ReplyTableRowView*>(
            view.tableMessages()->itemWidget(view.tableMessages()->item(i)));
    }
    RecordingMainController main;
    RecordingWindows windows;
    QWidget window;
    TLReplyMessageView view{{&main, &windows, nullptr}};
};

TEST_F(ReplyViewTest, EachTypeShowsItsControls) {
    struct Case {
        int notiType;
        int children;
        int replyType;
        bool isCall;
        bool supportCall;
        int ringing;
        bool content, call, callEnabled, reply, back, field, list, summary;
        const char* replyTitle;
    };
    const std::vector<Case> cases = {
        {0, 1, 0, true, true, 0, true, true, true, true, false, false, false, false, "Message"},
        {1, 1, 1, true, true, 1, true, true, false, true, false, false, false, false, "Message"},
        {1, 1, 1, true, false, 0, true, false, true, true, false, false, false, false, "Message"},
        {1, 1, 2, true, true, 0, true, false, true, true, true, true, false, false, "Send"},
        {0, 1, 2, true, true, 0, false, false, true, true, true, true, false, false, "Send"},
        {1, 3, 3, true, true, 0, false, false, true, false, false, false, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.replyType << " of notification " << c.notiType);
        main.supportCall = c.supportCall;
        TLExpandableNotificationDBView::setExpandableViewState(c.ringing);
        view.setNotify(notification(c.notiType, c.children));
        view.setReplyExpandableViewTypeAndIsCall(c.replyType, c.isCall);
        EXPECT_EQ(!view.contentMessage()->isHidden(), c.content);
        EXPECT_EQ(!view.voiceCallButton()->isHidden(), c.call);
        EXPECT_EQ(view.voiceCallButton()->isEnabled(), c.callEnabled);
        EXPECT_EQ(!view.replyButton()->isHidden(), c.reply);
        EXPECT_EQ(!view.backButton()->isHidden(), c.back);
        EXPECT_EQ(!view.buttonClose()->isHidden(), c.back);
        EXPECT_EQ(!view.typingMessageTextField()->isHidden(), c.field);
        EXPECT_EQ(!view.tableMessages()->isHidden(), c.list);
        EXPECT_EQ(!view.summaryText()->isHidden(), c.summary);
        if (c.reply) {
            EXPECT_EQ(view.replyButton()->text(), c.replyTitle);
        }
        // The title makes room for the back button.
        EXPECT_EQ(view.notifyTitle()->x(), c.back ? 75 : 54);
        EXPECT_EQ(window.height(), view.height() + 5);
        EXPECT_EQ(view.viewType(), c.replyType == 2 ? 1 : 0);
    }
    EXPECT_TRUE(main.replies.isEmpty());
}

TEST_F(ReplyViewTest, TypedReplyIsSentWithItsItemAndClosesTheView) {
    int normalIcon = 0;
    NotificationObserverSet observers;
    observers.add(TLNotificationManager::kTrayIconNormalChange, [&](const auto&) { ++normalIcon; });
    view.setNotify(notification(1, 1));
    view.setReplyExpandableViewTypeAndIsCall(1, true);
    QTest::mouseClick(view.replyButton(), Qt::LeftButton);
    ASSERT_EQ(view.replyType(), TLReplyMessageView::Typing);
    // Nothing typed: nothing to send; typing brightens the field and enables send, deleting reverses.
    EXPECT_FALSE(view.replyButton()->isEnabled());
    EXPECT_EQ(view.typingMessageTextField()->textFieldState(), 0);
    QTest::keyClicks(view.typingMessageTextField(), "x");
    EXPECT_TRUE(view.replyButton()->isEnabled());
    EXPECT_EQ(view.typingMessageTextField()->textFieldState(), 1);
    QTest::keyClick(view.typingMessageTextField(), Qt::Key_Backspace);
    EXPECT_FALSE(view.replyButton()->isEnabled());
    EXPECT_EQ(view.typingMessageTextField()->textFieldState(), 0);

    // While typing the pointer may leave.
    leave(view);
    EXPECT_EQ(delegate.closes, 0);
    QTest::keyClicks(view.typingMessageTextField(), "<b>on my way</b>");
    QTest::mouseClick(view.replyButton(), Qt::LeftButton);
    EXPECT_EQ(main.replies, (QList<std::pair<QString, int>>{{"<b>on my way</b>", 0}}));
    EXPECT_EQ(normalIcon, 1);
    EXPECT_EQ(delegate.closes, 1);
}

TEST_F(ReplyViewTest, ListRowsAnswerWithTheirOwnIndexAndBackLeadsToTheListOrCloses) {
    view.setNotify(notification(1, 15));
    view.setReplyExpandableViewTypeAndIsCall(3, true);
    EXPECT_EQ(view.tableMessages()->intrinsicHeight(), 10 * TLFlexibleTableView::kRowHeight);
    EXPECT_EQ(view.tableMessages()->height(), 10 * TLFlexibleTableView::kRowHeight);
    EXPECT_EQ(view.summaryText()->text(), "15");
    EXPECT_EQ(row(4)->titleTextField()->text(), "Sender 4");
    EXPECT_FALSE(row(4)->callButton()->isHidden());

    // A row's reply: its item in the head, typing; back returns to the list.
    QTest::mouseClick(row(2)->replyButton(), Qt::LeftButton);
    EXPECT_EQ(view.replyType(), TLReplyMessageView::Typing);
    EXPECT_EQ(view.messageIndex(), 2);
    EXPECT_EQ(view.notifyTitle()->text(), "Sender 2");
    EXPECT_EQ(view.contentMessage()->toPlainText(), "text 2");
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    EXPECT_EQ(view.replyType(), TLReplyMessageView::List);
    EXPECT_EQ(delegate.closes, 0);

    // A row's call-back goes with the row's index; a single item's with 0.
    QTest::mouseClick(row(7)->callButton(), Qt::LeftButton);
    view.setNotify(notification(0, 1));
    view.setReplyExpandableViewTypeAndIsCall(0, true);
    QTest::mouseClick(view.voiceCallButton(), Qt::LeftButton);
    EXPECT_EQ(main.replies, (QList<std::pair<QString, int>>{{QString(), 7}, {QString(), 0}}));
    EXPECT_EQ(delegate.closes, 2);

    // Back from typing with one item closes the view.
    view.setReplyExpandableViewType(2);
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.closes, 3);
}

}  // namespace
