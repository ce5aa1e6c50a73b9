// The screen-sharing download over HTTP against the simulated phone's file server: whole files,
// an error status, short bodies resumed or started over, a body without a length, names that
// would leave the folder, an address that is not the phone's, a cancel in the middle of a file,
// and a replaced file that stays when the new one never arrives. The answer's headers are checked on their
// own in a table.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "PhoneFileSetSupport.h"
#include "phonesim/phone/PhoneFiles.h"
#include "support/TestSupport.h"
#include "transfer/PTLFileSetDownloader.h"
#include "transfer/PTLHttpAnswer.h"

using phonesim::phone::PhoneFileEntry;
using phonesim::phone::PhoneFileMode;
using phonesim::phone::PhoneFileServer;

namespace {

struct Request {
    QString path;
    QByteArray range;
    int status = 0;
};

using transfertest::EndRecorder;

class HttpDownloadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(server_.listen());
        QObject::connect(&server_, &PhoneFileServer::requested,
                         [this](const QString& path, const QByteArray& range, int status) {
                             requests_ << Request{path, range, status};
                         });
    }

    // Records for what the server offers, addressed as the phone announces them.
    TLFileList records(const QString& host = QStringLiteral("127.0.0.1")) const {
        return transfertest::phoneFileRecords(server_, host);
    }

    std::shared_ptr<PTLFileSetDownloader> started(const TLFileList& files) {
        PTLDownloadConnection phone;
        phone.peerAddress = QStringLiteral("127.0.0.1");
        auto set = MTOperator::create<PTLFileSetDownloader>(files, phone);
        set->setDestinationDirectory(dir_.path());
        set->setParentOperator(&parent_);
        set->start();
        return set;
    }

    // Runs the set to its end; its error.
    OptionalError run(const TLFileList& files) {
        auto set = started(files);
        EXPECT_TRUE(tvtest::waitFor([&] { return parent_.ended; }));
        return parent_.error;
    }

    QStringList folder() const { return transfertest::filesIn(dir_.path()); }
    QByteArray contentOf(const QString& name) const { return transfertest::contentOf(dir_.path(), name); }

    PhoneFileServer server_;
    QTemporaryDir dir_;
    QList<Request> requests_;
    EndRecorder parent_;
};

struct DownloadCase {
    const char* name;
    QList<PhoneFileEntry> files;
    QList<PhoneFileMode> modes;  // one per answer, then whole ones
    QString errorDomain;         // empty: the set completes
    int errorCode = 0;
    QStringList ranges;  // the Range header of each request ("-" for none)
};

// Test names say which case failed; the case itself is not printed as bytes.
void PrintTo(const DownloadCase& c, std::ostream* os) {
    *os << c.name;
}

const qint64 kSize = 300000;

class HttpDownloadTable : public HttpDownloadFixture, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(HttpDownloadTable, EndsAsThePhoneAnswers) {
    const DownloadCase& c = GetParam();
    server_.setFiles(c.files);
    server_.setModes(c.modes);
    const OptionalError error = run(records());
    if (c.errorDomain.isEmpty()) {
        ASSERT_FALSE(error) << qPrintable(error->description);
        QStringList names;
        for (const PhoneFileEntry& e : c.files) {
            names << e.name;
            EXPECT_EQ(contentOf(e.name), PhoneFileServer::content(0, e.size)) << qPrintable(e.name);
        }
        names.sort();
        EXPECT_EQ(folder(), names);
    } else {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, c.errorDomain) << qPrintable(error->description);
        EXPECT_EQ(error->code, c.errorCode) << qPrintable(error->description);
        // Neither an error page nor a partial file is left behind.
        EXPECT_EQ(folder(), QStringList());
    }
    QStringList ranges;
    for (const Request& r : requests_) {
        ranges << (r.range.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(r.range));
    }
    // Qt's HTTP stack may send a request again by itself when the phone closes the connection
    // early; the phone answers it as the one before. Compared without repeats on either side (the
    // number of the downloader's own re-requests is seen in the error it ends with).
    auto withoutRepeats = [](QStringList list) {
        list.erase(std::unique(list.begin(), list.end()), list.end());
        return list;
    };
    EXPECT_EQ(withoutRepeats(ranges), withoutRepeats(c.ranges));
}

const QString kResumeAt = QStringLiteral("bytes=%1-").arg(kSize - phonesim::phone::kShortBy);

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDownloadTable,
    ::testing::Values(
        DownloadCase{"Whole",
                     {{"a.bin", kSize, true}, {"b.bin", 1, true}, {"c.bin", 0, true}},
                     {},
                     {},
                     0,
                     {"-", "-", "-"}},
        DownloadCase{"NotFound",
                     {{"a.bin", kSize, true}},
                     {PhoneFileMode::NotFound},
                     PTLFileDownloadErrorDomain,
                     PTLFileDownloadErrorAnswer,
                     {"-"}},
        DownloadCase{
            "ShortThenResumed", {{"a.bin", kSize, true}}, {PhoneFileMode::Short}, {}, 0, {"-", kResumeAt}},
        // The size was not announced: the first answer's length says how much is missing.
        DownloadCase{"ShortUnannouncedThenResumed",
                     {{"a.bin", kSize, false}},
                     {PhoneFileMode::Short},
                     {},
                     0,
                     {"-", kResumeAt}},
        // The phone answers the range with the whole file: it is written again from zero.
        DownloadCase{"ShortThenRangeIgnored",
                     {{"a.bin", kSize, true}},
                     {PhoneFileMode::Short, PhoneFileMode::IgnoreRange},
                     {},
                     0,
                     {"-", kResumeAt}},
        DownloadCase{"ShortFourTimes",
                     {{"a.bin", kSize, true}},
                     {PhoneFileMode::Short, PhoneFileMode::Short, PhoneFileMode::Short, PhoneFileMode::Short},
                     PTLFileDownloadErrorDomain,
                     PTLFileDownloadErrorGaveUp,
                     {"-", kResumeAt, kResumeAt, kResumeAt}},
        DownloadCase{"NoLengthNoSize", {{"a.bin", kSize, false}}, {PhoneFileMode::NoLength}, {}, 0, {"-"}},
        DownloadCase{"NoLengthWithSize", {{"a.bin", kSize, true}}, {PhoneFileMode::NoLength}, {}, 0, {"-"}},
        DownloadCase{"TraversalName",
                     {{"../escaped.bin", 10, true}},
                     {},
                     TLFileSetDownloaderErrorDomain,
                     TLFileSetDownloaderErrorRefusedName,
                     {}},
        // The announcement's parser has removed the escapes of the names it decodes: what reaches
        // the download is the name itself, and a "%" in it stays.
        DownloadCase{"PercentSignsStayInTheName", {{"%2E%2E%2Fescaped.bin", 10, true}}, {}, {}, 0, {"-"}}),
    [](const ::testing::TestParamInfo<DownloadCase>& info) { return std::string(info.param.name); });

TEST_F(HttpDownloadFixture, RefusesAnAddressThatIsNotThePhones) {
    server_.setFiles({{"a.bin", 10, true}});
    // The same server, named by an address the phone does not have.
    const OptionalError error = run(records(QStringLiteral("localhost")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, PTLFileDownloadErrorDomain);
    EXPECT_EQ(error->code, PTLFileDownloadErrorRefusedAddress);
    EXPECT_TRUE(requests_.isEmpty());
    EXPECT_EQ(folder(), QStringList());
}

TEST_F(HttpDownloadFixture, CancelInTheMiddleLeavesNoFile) {
    server_.setFiles({{"a.bin", kSize, true}});
    server_.setMode(PhoneFileMode::Slow);
    auto set = started(records());
    ASSERT_TRUE(tvtest::waitFor([&] {
        const auto& d = set->currentFileDownloader();
        return d && d->downloadedBytes() > 0;
    }));
    set->stopFileTransfer();
    ASSERT_TRUE(tvtest::waitFor([&] { return parent_.ended; }));
    ASSERT_TRUE(parent_.error);
    EXPECT_EQ(parent_.error->code, TLFileSetDownloaderErrorStopped);
    EXPECT_EQ(folder(), QStringList());
    EXPECT_FALSE(set->currentFileDownloader()->isCompleted());
}

// Names already taken in the folder: the question is asked between files, its answer applies once
// or to every later duplicate.
struct DuplicateCase {
    const char* name;
    bool popup;  // the set may ask
    std::function<void(PTLFileSetDownloader*)> answer;
    int questions;  // how many times it is asked
    QStringList folder;
    int errorCode;  // 0: the set completes
};

class DuplicateTable : public HttpDownloadFixture, public ::testing::WithParamInterface<DuplicateCase> {};

void PrintTo(const DuplicateCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(DuplicateTable, DecidesTakenNames) {
    const DuplicateCase& c = GetParam();
    for (const char* taken : {"a.bin", "c.bin"}) {
        QFile f(dir_.path() + '/' + taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    server_.setFiles({{"a.bin", 100, true}, {"b.bin", 100, true}, {"c.bin", 100, true}});
    QList<QPair<qint64, QString>> asked;
    PTLDownloadConnection phone;
    phone.peerAddress = QStringLiteral("127.0.0.1");
    auto set = MTOperator::create<PTLFileSetDownloader>(records(), phone);
    set->setDestinationDirectory(dir_.path());
    set->setIsSupportSelectionPopup(c.popup);
    set->setDuplicateQuestion([&](PTLFileSetDownloader* s, qint64 number, const QString& name) {
        asked << qMakePair(number, name);
        // The answer comes later, from the event loop, as a popup's would.
        QTimer::singleShot(0, [s, &c] {
            c.answer(s);
            s->continueAfterDuplicateQuestion();
        });
    });
    set->setParentOperator(&parent_);
    set->start();
    ASSERT_TRUE(tvtest::waitFor([&] { return parent_.ended; }));
    EXPECT_EQ(asked.size(), c.questions);
    if (!asked.isEmpty()) {
        EXPECT_EQ(asked.first(), qMakePair(qint64(2), QStringLiteral("a(1).bin")));
    }
    EXPECT_EQ(parent_.error ? parent_.error->code : 0, c.errorCode);
    EXPECT_EQ(folder(), c.folder);
    const QByteArray fresh = PhoneFileServer::content(0, 100);
    EXPECT_EQ(contentOf("b.bin") == fresh, c.folder.contains("b.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateTable,
    ::testing::Values(
        DuplicateCase{
            "NoPopupKeepsBoth", false, {}, 0, {"a(1).bin", "a.bin", "b.bin", "c(1).bin", "c.bin"}, 0},
        DuplicateCase{"ReplaceEachTime",
                      true,
                      [](PTLFileSetDownloader* s) { s->replaceFile(); },
                      2,
                      {"a.bin", "b.bin", "c.bin"},
                      0},
        DuplicateCase{"ReplaceForAll",
                      true,
                      [](PTLFileSetDownloader* s) {
                          s->replaceFile();
                          s->applyAllFiles();
                      },
                      1,
                      {"a.bin", "b.bin", "c.bin"},
                      0},
        DuplicateCase{"KeepBothForAll",
                      true,
                      [](PTLFileSetDownloader* s) {
                          s->keepBothFile();
                          s->applyAllFiles();
                      },
                      1,
                      {"a(1).bin", "a.bin", "b.bin", "c(1).bin", "c.bin"},
                      0},
        // Skipping the last record ends the set: it did not bring every file.
        DuplicateCase{"SkipForAll",
                      true,
                      [](PTLFileSetDownloader* s) {
                          s->skipThisFile();
                          s->applyAllFiles();
                      },
                      1,
                      {"a.bin", "b.bin", "c.bin"},
                      TLFileSetDownloaderErrorStopped},
        DuplicateCase{"CancelAll",
                      true,
                      [](PTLFileSetDownloader* s) { s->cancelAllFiles(); },
                      1,
                      {"a.bin", "c.bin"},
                      TLFileSetDownloaderErrorStopped}),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) { return std::string(info.param.name); });

// A shared folder arrives as a tree: the session gives each file its path under the destination
// ("/album/sub/b.bin"), and each file lands there, never beside the others or outside.
TEST_F(HttpDownloadFixture, AFolderDownloadKeepsItsTree) {
    server_.setFiles({{"/album/a.bin", 100, true}, {"/album/sub/b.bin", 200, true}});
    const OptionalError error = run(records());
    ASSERT_FALSE(error) << qPrintable(error->description);
    EXPECT_EQ(transfertest::contentOf(dir_.path() + "/album", "a.bin"), PhoneFileServer::content(0, 100));
    EXPECT_EQ(transfertest::contentOf(dir_.path() + "/album/sub", "b.bin"), PhoneFileServer::content(0, 200));
    EXPECT_EQ(folder(), QStringList());
}

// "Replace" takes the old file's place only once the new one is whole: a fetch that fails leaves
// the user's file as it was.
TEST_F(HttpDownloadFixture, AReplacedFileStaysWhenTheNewOneNeverArrives) {
    {
        QFile f(dir_.path() + "/a.bin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    server_.setFiles({{"a.bin", 100, true}});
    server_.setModes({PhoneFileMode::NotFound});
    PTLDownloadConnection phone;
    phone.peerAddress = QStringLiteral("127.0.0.1");
    auto set = MTOperator::create<PTLFileSetDownloader>(records(), phone);
    set->setDestinationDirectory(dir_.path());
    set->setIsSupportSelectionPopup(true);
    set->setDuplicateQuestion([](PTLFileSetDownloader* s, qint64, const QString&) {
        QTimer::singleShot(0, [s] {
            s->replaceFile();
            s->continueAfterDuplicateQuestion();
        });
    });
    set->setParentOperator(&parent_);
    set->start();
    ASSERT_TRUE(tvtest::waitFor([&] { return parent_.ended; }));
    ASSERT_TRUE(parent_.error);
    EXPECT_EQ(parent_.error->code, PTLFileDownloadErrorAnswer);
    EXPECT_EQ(folder(), QStringList{"a.bin"});
    EXPECT_EQ(contentOf("a.bin"), QByteArray("old"));
}

struct AnswerCase {
    int status;
    std::optional<QByteArray> length, range;
    quint64 from;
    PTLHttpAnswer::Action action;
    quint64 total;
};

TEST(PTLHttpAnswer, DecidesFromStatusAndHeaders) {
    using A = PTLHttpAnswer::Action;
    const std::optional<QByteArray> none;
    const AnswerCase cases[] = {
        {200, QByteArray("1000"), none, 0, A::Write, 1000},
        {200, none, none, 0, A::Write, 0},
        {200, QByteArray("-5"), none, 0, A::Write, 0},
        {200, QByteArray("1e3"), none, 0, A::Write, 0},
        {200, QByteArray("999999999999999999"), none, 0, A::Write, 999999999999999999ull},
        {200, QByteArray("9999999999999999999"), none, 0, A::Write, 0},  // one digit past the limit
        {200, QByteArray("1000"), none, 990, A::Restart, 1000},
        {206, QByteArray("10"), QByteArray("bytes 990-999/1000"), 990, A::Write, 1000},
        {206, none, QByteArray("bytes 990-999/1000"), 990, A::Write, 1000},
        {206, none, QByteArray("bytes 0-999/1000"), 990, A::Fail, 0},     // not where it was asked
        {206, none, QByteArray("bytes 990-1000/1000"), 990, A::Fail, 0},  // past the end
        {206, QByteArray("11"), QByteArray("bytes 990-999/1000"), 990, A::Fail, 0},
        {206, none, QByteArray("bytes */1000"), 990, A::Fail, 0},
        {206, none, none, 990, A::Fail, 0},
        {404, QByteArray("40"), none, 0, A::Fail, 0},
        {416, none, QByteArray("bytes */1000"), 990, A::Fail, 0},
        {500, none, none, 0, A::Fail, 0},
        {301, none, none, 0, A::Fail, 0},
    };
    for (const AnswerCase& c : cases) {
        const auto d = PTLHttpAnswer::decide(c.status, c.length, c.range, c.from);
        EXPECT_EQ(d.action, c.action) << c.status << ' ' << c.length.value_or("-").constData() << ' '
                                      << c.range.value_or("-").constData();
        EXPECT_EQ(d.total, c.total) << c.status << ' ' << c.length.value_or("-").constData();
    }
}

}  // namespace
