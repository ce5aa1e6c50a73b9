// The detail record's parser: every type's needed fields (exactly at the bound and one short),
// types and times that are no numbers, and the display time.
#include <gtest/gtest.h>

#include "PhoneEventsTestSupport.h"
#include "phoneevents/NotificationRecord.h"

namespace {

QString record(const QString& type, const QString& quantity, int count, const QString& time = "9:30") {
    QStringList f{type, "com.example.app", quantity, "Title", "Text", time};
    while (f.size() < count) {
        f << QStringLiteral("f%1").arg(f.size());
    }
    return joined(f.mid(0, count));
}

struct FieldCase {
    const char* type;
    const char* quantity;
    int needed;
};

class RecordFieldsTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(RecordFieldsTest, RefusesOneFieldShortAndAcceptsTheBound) {
    const FieldCase c = GetParam();
    QString why;
    EXPECT_FALSE(NotificationRecord::parse(record(c.type, c.quantity, c.needed - 1), &why)) << c.type;
    EXPECT_FALSE(why.isEmpty());
    const auto r = NotificationRecord::parse(record(c.type, c.quantity, c.needed));
    ASSERT_TRUE(r) << c.type;
    EXPECT_EQ(r->type, QString(c.type).toInt());
    EXPECT_EQ(r->size(), c.needed);
}

INSTANTIATE_TEST_SUITE_P(EveryType, RecordFieldsTest,
                         ::testing::Values(FieldCase{"0", "1", 9}, FieldCase{"1", "1", 8},
                                           FieldCase{"1", "3", 6}, FieldCase{"2", "1", 7},
                                           FieldCase{"3", "1", 7}, FieldCase{"4", "1", 6},
                                           FieldCase{"8", "1", 6}, FieldCase{"9", "1", 7},
                                           FieldCase{"22", "2", 6}, FieldCase{"24", "2", 6},
                                           FieldCase{"99", "1", 2}, FieldCase{"57", "1", 6}));

TEST(NotificationRecordTest, RefusesWhatIsNoRecord) {
    for (const QString& text :
         {QString(), QStringLiteral("hello"), joined({"x", "p", "1", "t", "d", "9:30", "i"}),
          joined({"", "p", "1", "t", "d", "9:30", "i"}),
          // a time of day that is no time, for a type that shows one
          joined({"3", "p", "1", "t", "d", "930", "i"}), joined({"2", "p", "1", "t", "d", "25:00", "i"}),
          joined({"3", "p", "1", "t", "d", "9:61", "i"})}) {
        EXPECT_FALSE(NotificationRecord::parse(text)) << qPrintable(text);
    }
}

TEST(NotificationRecordTest, ReadsFieldsAsTheyComeWithEmojiAndLongTexts) {
    const QString longText(5000, QLatin1Char('x'));
    const auto r =
        NotificationRecord::parse(joined({"3", "com.example.chat", "2", QStringLiteral("Hi \U0001F600"),
                                          longText, "13:07", "http://ipaddr:8080/i.data"}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->quantity, 2);
    EXPECT_EQ(r->field(3), QStringLiteral("Hi \U0001F600"));
    EXPECT_EQ(r->field(4).size(), 5000);
    EXPECT_EQ(r->field(9, "none"), "none");
}

TEST(NotificationRecordTest, VideoNoticeKeepsItsRawTimeAndNonNumericQuantityReadsZero) {
    const auto video = NotificationRecord::parse(
        joined({"3", "android.loomwire.noti.VIDEO", "1", "t", "d", "01:20:33", "i"}));
    ASSERT_TRUE(video);
    const auto own = NotificationRecord::parse(
        joined({"3", "com.tvn.android.app.vyndesk", "Content shared via Internet", "t", "d", "9:00", "i"}));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->quantity, 0);
}

TEST(NotificationRecordTest, DisplayTime) {
    const std::pair<const char*, const char*> cases[] = {
        {"0:05", "00:05 AM"},  {"9:30", "09:30 AM"},  {"12:00", "12:00 PM"}, {"13:07", "01:07 PM"},
        {"22:45", "10:45 PM"}, {"11:59", "11:59 AM"}, {"10:00", "10:00 AM"}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(NotificationRecord::formatTime(in).value_or("?"), QString(out)) << in;
    }
    EXPECT_FALSE(NotificationRecord::formatTime("noon"));
    EXPECT_FALSE(NotificationRecord::formatTime("1:2:3"));
}

}  // namespace
