// The set uploader on its own, against a recording delegate that completes writes when the test
// says so: the messages of each file, the same window of bytes in flight for every file however
// late the writes complete, the end only once everything is written, the cancel sequence, and the
// failures that must never read as success (a message that cannot be posted, a file that changed
// on its way).
#include "kms/KMSFileSetUploader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <deque>

#include "support/TestSupport.h"

namespace {

constexpr qint64 kWindowBytes = KMSFileSetUploader::kBytesInFlight;
constexpr int kBlock = KMSFileSetUploader::kBlockBytes;

class Recorder : public KMSFileSetUploaderDelegate {
public:
    bool fileSetUploaderWillStartNewFile(KMSFileSetUploader*, const KMSFileInfo& info) override {
        return post("start " + info.fileName() + " " + QString::number(info.fileSize()), 0);
    }
    bool fileSetUploaderSendFileData(KMSFileSetUploader*, const QByteArray& data) override {
        if (!post("data " + QString::number(data.size()), data.size())) {
            return false;
        }
        bytes += data;
        return true;
    }
    bool fileSetUploaderDidEndFile(KMSFileSetUploader*, const KMSFileInfo& info) override {
        return post("end " + info.fileName(), 0);
    }
    void fileSetUploaderDidCancel(KMSFileSetUploader*) override { messages << "send-canceled"; }

    bool post(const QString& message, qint64 size) {
        if (refuseAfter >= 0 && messages.size() >= refuseAfter) {
            return false;
        }
        messages << message;
        sizes.push_back(size);
        inFlightBytes += size;
        maxInFlightBytes = std::max(maxInFlightBytes, inFlightBytes);
        return true;
    }
    int inFlight() const { return int(sizes.size()); }
    // The oldest write in flight completes, as the channel reports it.
    void completeOne(KMSFileSetUploader& uploader) {
        inFlightBytes -= sizes.front();
        sizes.pop_front();
        uploader.doNext();
    }
    // Completes every write in flight, one completion at a time.
    void completeAll(KMSFileSetUploader& uploader) {
        while (!sizes.empty() && uploader.state() == MTOperator::Started) {
            completeOne(uploader);
        }
    }

    QStringList messages;
    QByteArray bytes;
    std::deque<qint64> sizes;  // of the writes in flight, oldest first
    qint64 inFlightBytes = 0;
    qint64 maxInFlightBytes = 0;
    int refuseAfter = -1;
};

class UploaderTest : public ::testing::Test {
protected:
    void SetUp() override { ensureTestApp(); }
    QString file(const QString& name, const QByteArray& content) {
        QFile f(dir_.path() + '/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    std::shared_ptr<KMSFileSetUploader> started(const QStringList& paths, Recorder& recorder) {
        auto uploader = MTOperator::create<KMSFileSetUploader>(paths, 7);
        uploader->setDelegate(&recorder);
        uploader->start();
        EXPECT_TRUE(tvtest::waitFor([&] { return uploader->state() != MTOperator::SettingUp; }));
        return uploader;
    }
    // Runs the upload to its end, completing writes as they are posted.
    void runToEnd(KMSFileSetUploader& uploader, Recorder& recorder) {
        while (uploader.state() == MTOperator::Started && recorder.inFlight() > 0) {
            recorder.completeAll(uploader);
        }
    }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(UploaderTest, EachFileIsAStartItsDataInBlocksAndAnEnd) {
    const QString one = file("one", "x");
    const QString two = file("two", QByteArray(kBlock, 'y'));
    const QString three = file("three", QByteArray(kBlock + 1500, 'z'));
    Recorder recorder;
    auto uploader = started({one, two, three}, recorder);
    runToEnd(*uploader, recorder);
    const QString block = QString("data %1").arg(kBlock);
    EXPECT_EQ(recorder.messages,
              (QStringList{"start one 1", "data 1", "end one", QString("start two %1").arg(kBlock), block,
                           "end two", QString("start three %1").arg(kBlock + 1500), block, "data 1500",
                           "end three"}));
    EXPECT_EQ(recorder.bytes, QByteArray("x") + QByteArray(kBlock, 'y') + QByteArray(kBlock + 1500, 'z'));
    EXPECT_TRUE(tvtest::waitFor([&] { return uploader->state() == MTOperator::Stopped; }));
    EXPECT_EQ(uploader->sentFileCount(), 3);
}

TEST_F(UploaderTest, APhoneThatReadsLateNeverHasMoreThanTheWindowInFlight) {
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        // Each file longer than the window: no file fits in it whole.
        paths << file(QString("f%1").arg(i), QByteArray(int(kWindowBytes) + 3 * kBlock / 2, char('a' + i)));
    }
    Recorder recorder;
    auto uploader = started(paths, recorder);
    // No write has completed: the uploader posted exactly the window and waits, whichever file.
    EXPECT_EQ(recorder.inFlightBytes, kWindowBytes);
    EXPECT_EQ(uploader->bytesInFlight(), kWindowBytes);
    for (int file = 0; file < 4; ++file) {
        while (uploader->sentFileCount() <= file && uploader->state() == MTOperator::Started) {
            recorder.completeOne(*uploader);
            EXPECT_LE(recorder.inFlightBytes, kWindowBytes);
            EXPECT_LE(recorder.inFlight(), KMSFileSetUploader::kWritesInFlight);
        }
        if (file < 3) {
            EXPECT_GE(recorder.inFlightBytes, kWindowBytes - kBlock) << "file " << file;
        }
    }
    EXPECT_EQ(recorder.maxInFlightBytes, kWindowBytes);
    // Everything posted, not yet everything written: still running.
    EXPECT_EQ(uploader->state(), MTOperator::Started);
    recorder.completeAll(*uploader);
    EXPECT_TRUE(tvtest::waitFor([&] { return uploader->state() == MTOperator::Stopped; }));
    EXPECT_EQ(recorder.bytes.size(), 4 * (kWindowBytes + 3 * kBlock / 2));
}

TEST_F(UploaderTest, ManySmallFilesKeepTheWritesInFlightBounded) {
    QStringList paths;
    for (int i = 0; i < 600; ++i) {
        paths << file(QString("s%1").arg(i), "z");  // three writes each, one byte of data
    }
    Recorder recorder;
    auto uploader = started(paths, recorder);
    EXPECT_EQ(recorder.inFlight(), KMSFileSetUploader::kWritesInFlight);
    while (uploader->state() == MTOperator::Started && recorder.inFlight() > 0) {
        recorder.completeOne(*uploader);
        EXPECT_LE(recorder.inFlight(), KMSFileSetUploader::kWritesInFlight);
    }
    EXPECT_TRUE(tvtest::waitFor([&] { return uploader->state() == MTOperator::Stopped; }));
    EXPECT_EQ(uploader->sentFileCount(), 600);
}

TEST_F(UploaderTest, ACancelInTheSecondOfThreeFilesEndsThatFileThenSaysCanceledAndEndsWithItsError) {
    // b is longer than the window: the cancel comes while it is on its way.
    const QStringList paths{file("a", QByteArray(4096, 'a')),
                            file("b", QByteArray(2 * int(kWindowBytes), 'b')),
                            file("c", QByteArray(10, 'c'))};
    Recorder recorder;
    auto uploader = started(paths, recorder);
    bool stopped = false;
    while (uploader->sentFileCount() < 1) {
        recorder.completeOne(*uploader);
    }
    QObject::connect(uploader.get(), &MTOperator::stateChanged,
                     [&](int s) { stopped = s == MTOperator::Stopped; });
    uploader->fileTransferPopupControllerDidCancelByUser();
    ASSERT_TRUE(tvtest::waitFor([&] { return stopped; }));
    const QStringList tail =
        recorder.messages.mid(recorder.messages.lastIndexOf(QString("start b %1").arg(2 * kWindowBytes)));
    ASSERT_GE(tail.size(), 3);
    EXPECT_EQ(tail.mid(tail.size() - 2), (QStringList{"end b", "send-canceled"}));
    EXPECT_FALSE(recorder.messages.contains("start c 10"));
    // Later completions move nothing.
    const int count = recorder.messages.size();
    recorder.completeAll(*uploader);
    uploader->doNext();
    EXPECT_EQ(recorder.messages.size(), count);
}

TEST_F(UploaderTest, FailuresEndTheSetWithTheirErrors) {
    struct Case {
        const char* name;
        int refuseAfter;    // messages posted before the channel refuses; -1: never
        bool shrinkMidway;  // the file loses bytes after the upload began
        int expectedCode;
    };
    const Case cases[] = {
        {"not_connected_before_the_first_message", 0, false, KMSFileSetUploaderErrorNotPosted},
        {"connection_gone_mid_file", 3, false, KMSFileSetUploaderErrorNotPosted},  // after two blocks
        {"file_shorter_than_announced", -1, true, KMSFileSetUploaderErrorFileChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.name, QByteArray(4 * kBlock, 'q'));
        Recorder recorder;
        recorder.refuseAfter = c.refuseAfter;
        auto uploader = MTOperator::create<KMSFileSetUploader>(QStringList{path}, 1);
        uploader->setDelegate(&recorder);
        if (c.shrinkMidway) {
            QFile::resize(path, kBlock + 2000);
        }
        struct Parent : MTOperatorParent {
            void childOperatorDidStopWithError(MTOperator*, const OptionalError& e) override {
                error = e;
                done = true;
            }
            OptionalError error;
            bool done = false;
        } parent;
        uploader->setParentOperator(&parent);
        uploader->start();
        ASSERT_TRUE(tvtest::waitFor([&] {
            recorder.completeAll(*uploader);
            return parent.done;
        }));
        ASSERT_TRUE(parent.error.has_value());
        EXPECT_EQ(parent.error->domain, KMSFileSetUploaderErrorDomain);
        EXPECT_EQ(parent.error->code, c.expectedCode);
        EXPECT_FALSE(recorder.messages.contains("end " + QString(c.name)));
    }
}

TEST_F(UploaderTest, RecordsLeaveOutWhatCannotBeSent) {
    const QString ok = file("ok.txt", "1234");
    const QString empty = file("empty.txt", "");
    auto uploader = MTOperator::create<KMSFileSetUploader>(QStringList{ok, empty, dir_.path() + "/gone"}, 3);
    ASSERT_EQ(uploader->kmsFileInfos().size(), 1);
    EXPECT_EQ(uploader->kmsFileInfos()[0]->fileName(), QString("ok.txt"));
    EXPECT_EQ(uploader->kmsFileInfos()[0]->fullPath(), ok);
    EXPECT_EQ(uploader->invalidFileUrls(), (QStringList{empty, dir_.path() + "/gone"}));
}
