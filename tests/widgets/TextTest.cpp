// Link detection, the six-line cut, clicks on links and phrases, and the text fields.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTextCursor>

#include "WidgetsTestSupport.h"
#include "widgets/TLTextView.h"

namespace {

struct LinkCase {
    const char* text;
    QStringList links;
};

TEST(TextTest, LinkDetection) {
    const LinkCase cases[] = {
        {"See http://example.com.", {"http://example.com"}},
        {"Open https://example.com/a?b=1&c=2 now", {"https://example.com/a?b=1&c=2"}},
        {"Query ends with a mark https://x.org/?", {"https://x.org/"}},
        {"HTTPS://EXAMPLE.COM/X", {"HTTPS://EXAMPLE.COM/X"}},
        {"ftp://files.example.com and file:///etc/passwd", {}},
        {"javascript:alert(1) mailto:a@b.c", {}},
        {"two: http://a.b/c, https://d.e/f;", {"http://a.b/c", "https://d.e/f"}},
        {"no scheme www.example.com", {}},
    };
    for (const LinkCase& c : cases) {
        EXPECT_EQ(FindURLs::arrayOfLinks(c.text), c.links) << c.text;
    }
}

TEST(TextTest, PhrasesAreNonEmptyLines) {
    EXPECT_EQ(FindURLs::arrayOfPhrase("Software License Agreement\n\nOpen source license"),
              QStringList({"Software License Agreement", "Open source license"}));
}

class TextViewTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

// Line count and cut of a view 300 points wide, one line per text line.
struct LinesCase {
    int textLines;
    int lines;
    bool cut;
};

TEST_F(TextViewTest, LineCountAndSixLineCut) {
    const LinesCase cases[] = {{1, 2, false}, {3, 4, false}, {5, 6, false}, {6, 6, true}, {8, 6, true}};
    for (const LinesCase& c : cases) {
        TLTextView view;
        view.resize(300, 200);
        QStringList rows;
        for (int i = 1; i <= c.textLines; ++i) {
            rows << QStringLiteral("line number %1 ends here").arg(i);
        }
        view.setPlainText(rows.join('\n'));
        EXPECT_EQ(view.getNumOfLine(), c.lines) << c.textLines;
        const QStringList after = view.toPlainText().split('\n');
        if (c.cut) {
            ASSERT_EQ(after.size(), 6) << c.textLines;
            // The sixth line ends seven characters early, followed by "...".
            EXPECT_EQ(after[5], rows[5].left(rows[5].size() - 7) + "...");
        } else {
            EXPECT_EQ(after, rows);
        }
    }
}

TEST_F(TextViewTest, EmptyTextHasNoLinesAndShortLinesCutAtTheirStart) {
    TLTextView view;
    view.resize(300, 200);
    EXPECT_EQ(view.getNumOfLine(), 0);
    view.setPlainText("a\nb\nc\nd\ne\nf\ng");
    EXPECT_EQ(view.getNumOfLine(), 6);
    EXPECT_EQ(view.toPlainText(), "a\nb\nc\nd\ne\n...");
}

TEST_F(TextViewTest, BoundHeightIsCappedAt84) {
    TLTextView view;
    view.resize(300, 400);
    view.setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    EXPECT_EQ(view.boundOfString().height(), 84);
}

TEST_F(TextViewTest, PhoneTextIsPlainAndOnlyWebLinksOpen) {
    RecordingServices services;
    TLTextView view;
    view.resize(400, 100);
    view.show();
    view.setPlainText("<b>hi</b> file:///etc/passwd https://example.com/x");
    view.detectAndAddLinks();
    EXPECT_TRUE(view.toPlainText().startsWith("<b>hi</b>"));  // shown as typed, never as markup
    ASSERT_EQ(view.linksList(), QStringList({"https://example.com/x"}));

    struct Recorder : TLTextViewDelegate {
        void tlTextViewMouseUpOnLink(TLTextView*) override { ++calls; }
        int calls = 0;
    } delegate;
    view.setTLTextViewDelegate(&delegate);
    QTextCursor cursor(view.document());
    cursor.setPosition(view.linkLocations().first().location + 3);
    const QPoint onLink = view.cursorRect(cursor).center();
    Pointer::release(view.viewport(), onLink);
    ASSERT_EQ(services.opened.size(), 1);
    EXPECT_EQ(services.opened.first(), QUrl("https://example.com/x"));
    EXPECT_EQ(delegate.calls, 1);

    cursor.setPosition(18);  // inside "file:///etc/passwd"
    Pointer::release(view.viewport(), view.cursorRect(cursor).center());
    EXPECT_EQ(services.opened.size(), 1);
}

TEST_F(TextViewTest, LicencePhrasesOpenTheirPopups) {
    RecordingServices services;
    HVTextView view;
    view.resize(400, 100);
    view.show();
    view.setPlainText("Software License Agreement\nOpen source license");
    view.detectPhrase();
    ASSERT_EQ(view.linkLocations().size(), 2);
    QTextCursor cursor(view.document());
    cursor.setPosition(view.linkLocations()[1].location + 2);
    EXPECT_TRUE(cursor.charFormat().fontUnderline());
    Pointer::release(view.viewport(), view.cursorRect(cursor).center());
    EXPECT_EQ(services.openSource, 1);
    EXPECT_EQ(services.licence, 0);
    EXPECT_TRUE(services.opened.isEmpty());
}

TEST_F(TextViewTest, FormatterUpperCasesAndLimitsLength) {
    QLineEdit field;
    CustomTextFieldFormatter formatter;
    field.setValidator(&formatter);
    QTest::keyClicks(&field, "ab");
    EXPECT_EQ(field.text(), "AB");
    QTest::keyClicks(&field, "cde");
    EXPECT_EQ(field.text(), "ABCD");
}

TEST_F(TextViewTest, TextFieldAutoHeightAndDimming) {
    EXPECT_EQ(MTTextField::autoHeight(250, 100), 60);
    EXPECT_EQ(MTTextField::autoHeight(50, 100), 20);
    EXPECT_EQ(MTTextField::autoHeight(50, 0), 20);

    MTTextField field;
    field.resize(100, 20);
    int actions = 0;
    QObject::connect(&field, &MTTextField::action, [&] { ++actions; });
    Pointer::press(&field, QPointF(5, 5));
    EXPECT_EQ(actions, 1);
    field.setIsDimText(true);
    field.setIsDimText(false);
    Pointer::press(&field, QPointF(5, 5));
    EXPECT_EQ(actions, 1);  // dimming removed the action for good
}

TEST_F(TextViewTest, PassKeyTakesTheLastCharacters) {
    TLTextView view;
    view.setPlainText("Pass key: 123456");
    view.detectPassKey("123456");
    QTextCursor cursor(view.document());
    cursor.setPosition(view.toPlainText().size() - 1);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(85, 180, 230));
    cursor.setPosition(3);
    EXPECT_NE(cursor.charFormat().foreground().color(), QColor(85, 180, 230));
}

}  // namespace
