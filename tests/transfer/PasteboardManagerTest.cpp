// The clipboard watcher on a real X clipboard (a desktop session of its own): copies made by
// another X client reach the listeners once each; text and HTML from the phone land on the
// clipboard where other clients read them, and are not reported back (no echo), while a later
// copy of the same text on the desktop is.
#include <gtest/gtest.h>

#include <QProcess>

#include "support/TestSupport.h"
#include "transfer/PasteboardManager.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

using tvtest::waitFor;

class Listener : public PasteboardManagerDelegate {
public:
    void pasteboardManagerDidChangeContent(PasteboardManager* m) override { seen << m->text(); }
    QStringList seen;
};

// Another application: copies `text` and keeps the clipboard until it is told to go.
class OtherClient {
public:
    explicit OtherClient(const QString& text) {
        process_.start(QString::fromUtf8(TV_CLIPBOARD_PEER), {QStringLiteral("copy"), text});
        ok_ = waitFor([&] { return process_.readAllStandardOutput().contains("owned") || outputEnded(); });
    }
    ~OtherClient() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(tvtest::kWaitMs)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    bool owned() const { return ok_; }

private:
    bool outputEnded() { return process_.state() == QProcess::NotRunning; }
    QProcess process_;
    bool ok_ = false;
};

// What another application reads from the clipboard now; the event loop runs while it asks, so
// this process can answer as the clipboard's owner.
QString readByOtherClient(const QString& mode = QStringLiteral("read")) {
    QProcess reader;
    reader.start(QString::fromUtf8(TV_CLIPBOARD_PEER), {mode});
    if (!waitFor([&] { return reader.state() == QProcess::NotRunning; })) {
        reader.kill();
        reader.waitForFinished();
        return QStringLiteral("<no answer>");
    }
    return QString::fromUtf8(reader.readAllStandardOutput());
}

class PasteboardManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        manager_ = MTOperator::create<PasteboardManager>();
        manager_->start();
        ASSERT_TRUE(waitFor([&] { return manager_->state() == MTOperator::Started; }));
        manager_->addDelegate(&listener_);
    }
    void TearDown() override {
        manager_->removeDelegate(&listener_);
        manager_->stop();
    }
    std::shared_ptr<PasteboardManager> manager_;
    Listener listener_;
};

TEST_F(PasteboardManagerTest, CopiesOfAnotherApplicationAreReportedOnceEach) {
    {
        OtherClient first(QStringLiteral("first copy"));
        ASSERT_TRUE(first.owned());
        ASSERT_TRUE(waitFor([&] { return listener_.seen.size() >= 1; }));
        EXPECT_EQ(manager_->text(), QStringLiteral("first copy"));
    }
    OtherClient second(QStringLiteral("second copy"));
    ASSERT_TRUE(second.owned());
    ASSERT_TRUE(waitFor([&] { return listener_.seen.contains(QStringLiteral("second copy")); }));
    EXPECT_EQ(listener_.seen.first(), QStringLiteral("first copy"));
    EXPECT_EQ(listener_.seen.count(QStringLiteral("second copy")), 1);
    EXPECT_EQ(manager_->lastSeenChangeCount(), manager_->changeCount());
}

TEST_F(PasteboardManagerTest, TextFromThePhoneIsWrittenOnceAndNotEchoed) {
    manager_->writeText(QStringLiteral("from the phone"));
    const qint64 afterWrite = manager_->changeCount();
    EXPECT_EQ(readByOtherClient(), QStringLiteral("from the phone"));
    manager_->writeText(QStringLiteral("from the phone"));  // the same text: left untouched
    EXPECT_EQ(manager_->changeCount(), afterWrite);

    // A copy of the same text on the desktop afterwards is the user's and is reported; it is the
    // first report, so neither write of the phone's was.
    OtherClient copy(QStringLiteral("from the phone"));
    ASSERT_TRUE(copy.owned());
    ASSERT_TRUE(waitFor([&] { return !listener_.seen.isEmpty(); }));
    EXPECT_EQ(listener_.seen, QStringList{QStringLiteral("from the phone")});
}

TEST_F(PasteboardManagerTest, HtmlFromThePhoneIsStoredAsADocumentInTheHtmlTypeAlone) {
    manager_->writeHTMLToClipboard(QStringLiteral("<b>bold</b>"));
    const QStringList lines = readByOtherClient(QStringLiteral("read-html")).split('\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("text/html"))) << qPrintable(lines.join('|'));
    EXPECT_FALSE(lines.contains(QStringLiteral("text/plain"))) << qPrintable(lines.join('|'));
    EXPECT_EQ(lines.last(),
              QStringLiteral("<html><head><meta charset=\"UTF-8\"></head><body><b>bold</b></body></html>"));

    OtherClient copy(QStringLiteral("after the html"));
    ASSERT_TRUE(copy.owned());
    ASSERT_TRUE(waitFor([&] { return !listener_.seen.isEmpty(); }));
    EXPECT_EQ(listener_.seen, QStringList{QStringLiteral("after the html")});
}

TEST_F(PasteboardManagerTest, AListenerAddedTwiceAndRemovedOnceIsNoLongerTold) {
    Listener other;
    manager_->addDelegate(&other);
    manager_->addDelegate(&other);
    manager_->removeDelegate(&other);
    OtherClient copy(QStringLiteral("copied"));
    ASSERT_TRUE(copy.owned());
    // The fixture's listener, added before, is the barrier: when it is told, so was every other.
    ASSERT_TRUE(waitFor([&] { return !listener_.seen.isEmpty(); }));
    EXPECT_TRUE(other.seen.isEmpty());
}

TEST_F(PasteboardManagerTest, ChangesWhileStoppedAreNotReportedAfterTheStart) {
    manager_->stop();
    const qint64 counted = manager_->changeCount();
    {
        OtherClient before(QStringLiteral("while stopped"));
        ASSERT_TRUE(before.owned());
        ASSERT_TRUE(waitFor([&] { return manager_->changeCount() == counted + 1; }));
    }
    // The owner's leaving empties the X clipboard: one more change, also made while stopped.
    ASSERT_TRUE(waitFor([&] { return manager_->changeCount() == counted + 2; }));
    manager_->start();
    ASSERT_TRUE(waitFor([&] { return manager_->state() == MTOperator::Started; }));
    OtherClient after(QStringLiteral("after the start"));
    ASSERT_TRUE(after.owned());
    ASSERT_TRUE(waitFor([&] { return !listener_.seen.isEmpty(); }));
    EXPECT_EQ(listener_.seen, QStringList{QStringLiteral("after the start")});
}

}  // namespace
