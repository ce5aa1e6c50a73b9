// The notification list's texts, messages, the shared-address check, stale rows and the choice
// of expanded view.
#include <gtest/gtest.h>

#include "dashboard/NotificationListLogic.h"

using namespace NotificationList;

namespace {
DashboardNotify notify(int type, const QString& pkg = "com.pkg", const QString& id = "77") {
    DashboardNotify n;
    n.notiType = type;
    n.packageName = pkg;
    n.idNotify = id;
    return n;
}
QVariantList subs(int count) {
    QVariantList l;
    for (int i = 0; i < count; ++i) {
        l << QVariantMap{{"IDENTIFIER", QStringLiteral("+4412%1").arg(i)}, {"DESCRIPTION", "d"}};
    }
    return l;
}
}  // namespace

TEST(NotificationListTest, RemovalAndLaunchTexts) {
    EXPECT_EQ(removalInfo(notify(9, "pkg")), "9/&%pkg");
    EXPECT_EQ(removalInfo(notify(2, "pkg")), "2/&%pkg");
    EXPECT_EQ(removalInfo(notify(4, "pkg", "id")), "99/&%pkg/&%id");
    EXPECT_EQ(launchInfo(notify(9, "pkg", "id")), "99/&%pkg/&%id");
}

TEST(NotificationListTest, RowTexts) {
    DashboardNotify n = notify(0);
    n.title = "Mail";
    n.quantity = 3;
    EXPECT_EQ(quantityText(n, "Internet URL"), "3");
    EXPECT_EQ(descriptionText(n, "%d new notifications"), "3 new notifications");
    n.description = "<b>hi</b>";
    EXPECT_EQ(descriptionText(n, "%d new"), "<b>hi</b>");
    n.quantity = 0;
    EXPECT_EQ(quantityText(n, "Internet URL"), "");
    n.quantity = 2;
    n.title = "Internet URL";
    EXPECT_EQ(quantityText(n, "Internet URL"), "");
}

TEST(NotificationListTest, OnlyWebAddressesOpen) {
    struct Case {
        QString text;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"https://example.org/a?b=1", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"/usr/bin/xterm", false},
        {"", false},
        {"http://", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sharedAddress(c.text).has_value(), c.opens) << c.text.toStdString();
    }
}

TEST(NotificationListTest, StaleRowIdentifiersIgnored) {
    EXPECT_EQ(rowIdentifier(4), "row_4");
    EXPECT_EQ(rowFromIdentifier("row_4", 5), 4);
    EXPECT_FALSE(rowFromIdentifier("row_5", 5));
    EXPECT_FALSE(rowFromIdentifier("row_-1", 5));
    EXPECT_FALSE(rowFromIdentifier("row_x", 5));
    EXPECT_FALSE(rowFromIdentifier("row4", 5));
}

TEST(NotificationListTest, ExpandedViewChoice) {
    struct Case {
        const char* name;
        DashboardNotify n;
        bool wrapped;
        ExpandView view;
        int replyType;
        bool call;
        QString phone;
    };
    auto make = [](int type, bool reply, int quantity, int subCount, const QString& pkg = "com.pkg",
                   bool thumb = false) {
        DashboardNotify n = notify(type, pkg);
        n.isPossibleReply = reply;
        n.quantity = quantity;
        n.subNotifies = subs(subCount);
        n.title = "Ann,Mobile";
        n.description = "+4479";
        if (thumb) {
            n.thumbNail = QImage(4, 4, QImage::Format_RGB32);
        }
        return n;
    };
    const std::vector<Case> cases = {
        {"missed call", make(1, true, 1, 1), false, ExpandView::Reply, 1, true, "Ann"},
        {"missed calls", make(1, true, 2, 1), false, ExpandView::Reply, 3, true, ""},
        {"message", make(0, true, 1, 1), false, ExpandView::Reply, 0, true, "+4479"},
        {"messages", make(0, true, 5, 1), false, ExpandView::Reply, 3, true, ""},
        {"chat", make(4, true, 1, 1), false, ExpandView::Reply, 1, false, "+44120"},
        {"chats", make(4, true, 1, 2), false, ExpandView::Reply, 3, false, ""},
        {"reply without subs", make(4, true, 1, 0), false, ExpandView::Single, -1, false, ""},
        {"grouped", make(4, false, 1, 3), false, ExpandView::Grouped, -1, false, ""},
        {"address grouped", make(4, false, 1, 3, kUrlPackage), false, ExpandView::Single, -1, false, ""},
        {"thumbnail", make(4, false, 1, 1, "com.pkg", true), false, ExpandView::Image, -1, false, ""},
        {"type 2 single", make(2, false, 1, 1), false, ExpandView::None, -1, false, ""},
        {"type 9", make(9, false, 1, 0), false, ExpandView::None, -1, false, ""},
        {"wrapped", make(4, false, 1, 1), true, ExpandView::None, -1, false, ""},
        {"plain", make(4, false, 1, 1), false, ExpandView::Single, -1, false, ""},
    };
    for (const Case& c : cases) {
        const ExpandChoice got = chooseExpandView(c.n, c.wrapped);
        EXPECT_EQ(got.view, c.view) << c.name;
        EXPECT_EQ(got.replyType, c.replyType) << c.name;
        EXPECT_EQ(got.isCall, c.call) << c.name;
        EXPECT_EQ(got.phoneNumber, c.phone) << c.name;
    }
}
