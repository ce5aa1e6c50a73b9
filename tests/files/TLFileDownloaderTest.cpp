// The download base writing files: names that are taken, the partial name until a file is whole,
// how a whole file takes its place where the folder refuses the no-replace rename, a sync that
// fails, a short file, a cancel, a refused name, a full disk, and the folder choice; then the same
// promises where a writer thread of the file's own writes the bytes.
#include "files/TLFileSetDownloader.h"

#include <string.h>

#include <utility>

#include "FileSystemFaults.h"
#include "TransferTestTree.h"
#include "support/TestSupport.h"

using transfertest::listTree;
using transfertest::makeItems;
using transfertest::openUnder;

namespace {

std::shared_ptr<TLFile> record(const QString& name, qint64 size) {
    auto f = std::make_shared<TLFile>();
    f->setFileName(name);
    f->setFileSize(size);
    return f;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class RecordingServices : public TLTransferServices, public TLFileDownloadPopup {
public:
    TLFileDownloadPopup* showFileDownloadPopup(const TLFileList&, const QString& folder,
                                               TLFileDownloadPopupDelegate*) override {
        shownFor = folder;
        return this;
    }
    void chooseDestinationDirectory(std::function<void(const QString&)> chosen) override {
        pendingChoice = std::move(chosen);
    }
    void didFileTransferFinished(bool finished) override { finishedCalls << finished; }
    void showDownloadFailure(const Error& error) override { failures << error; }
    void didFileTransferFinishedWithResult(const OptionalError& result) override {
        results << result;
        TLFileDownloadPopup::didFileTransferFinishedWithResult(result);
    }
    void didProgressDownloadingFileWithBytes(quint64 bytes) override { progressed = bytes; }
    void askDuplicateName(const TLDuplicateQuestion& question,
                          std::function<void(TLDuplicateChoice, bool)> answer) override {
        asked << question.fileName + " -> " + question.keepBothName;
        pendingAnswer = std::move(answer);
    }

    QString shownFor;
    QList<bool> finishedCalls;
    QList<Error> failures;
    QList<OptionalError> results;  // each set's end, as its popup is told
    quint64 progressed = 0;
    std::function<void(const QString&)> pendingChoice;
    QStringList asked;
    std::function<void(TLDuplicateChoice, bool)> pendingAnswer;
};

// A set whose files are written as a download arriving at the link's speed writes them.
class WriterThreadSet : public TLFileSetDownloader {
public:
    using TLFileSetDownloader::TLFileSetDownloader;

protected:
    std::shared_ptr<TLFileDownloader> createDownloader(const std::shared_ptr<TLFile>& file,
                                                       const QString& relativePath) override {
        auto downloader = TLFileSetDownloader::createDownloader(file, relativePath);
        downloader->setWritesOnWriterThread(true);
        return downloader;
    }
};

class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override { ensureTestApp(); }

    // `onWriterThread`: each file's bytes are written by a writer thread of its own.
    std::shared_ptr<TLFileSetDownloader> started(const TLFileList& files, bool onWriterThread = false) {
        std::shared_ptr<TLFileSetDownloader> set;
        if (onWriterThread) {
            set = MTOperator::create<WriterThreadSet>(files, &services_);
        } else {
            set = MTOperator::create<TLFileSetDownloader>(files, &services_);
        }
        set->setDestinationDirectory(dir_.path());
        set->start();
        EXPECT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Started; }));
        return set;
    }
    QString at(const QString& relative) const { return dir_.path() + '/' + relative; }

    QTemporaryDir dir_;
    RecordingServices services_;
};

}  // namespace

TEST_F(DownloadFixture, TakenNamesGetTheNextFreeNumber) {
    const struct {
        const char* name;
        QStringList existing;
        const char* written;
    } cases[] = {
        {"photo.jpg", {"photo.jpg", "photo(1).jpg"}, "photo(2).jpg"},
        {"notes", {"notes"}, "notes(1)"},
        {"box.txt", {"box.txt/"}, "box(1).txt"},
        {"phone/sub/deep.txt", {}, "deep.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        makeItems(dir.path(), c.existing);
        auto set = MTOperator::create<TLFileSetDownloader>(TLFileList{record(c.name, 3)});
        set->setDestinationDirectory(dir.path());
        set->start();
        ASSERT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Started; }));
        auto file = set->startNextFileDownloader();
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->didReceiveFileData("abc"));
        ASSERT_TRUE(file->completeFile());
        EXPECT_EQ(readAll(dir.path() + '/' + c.written), QByteArray("abc"));
        set->stop();
    }
}

// The user's answer to a taken name, given while the file is arriving: "replace" gives the place
// up only when a regular file holds it; a folder or a link there stays and the file takes a free
// name instead.
TEST_F(DownloadFixture, TheDuplicateChoiceDecidesWhatTakesTheName) {
    const struct {
        const char* name;
        QStringList existing;
        TLDuplicateChoice choice;
        QStringList tree;
        const char* newAt;  // where the phone's bytes are; empty: nowhere
    } cases[] = {
        {"replace_a_file", {"a.txt:4"}, TLDuplicateChoice::Replace, {"a.txt"}, "a.txt"},
        {"replace_a_folder_keeps_it",
         {"a.txt/"},
         TLDuplicateChoice::Replace,
         {"a(1).txt", "a.txt"},
         "a(1).txt"},
        {"replace_a_link_keeps_it",
         {"other.txt:4", "a.txt->other.txt"},
         TLDuplicateChoice::Replace,
         {"a(1).txt", "a.txt", "other.txt"},
         "a(1).txt"},
        {"keep_both", {"a.txt:4"}, TLDuplicateChoice::KeepBoth, {"a(1).txt", "a.txt"}, "a(1).txt"},
        {"do_not_copy", {"a.txt:4"}, TLDuplicateChoice::NoCopy, {"a.txt"}, ""},
        {"skip", {"a.txt:4"}, TLDuplicateChoice::Skip, {"a.txt"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        makeItems(dir.path(), c.existing);
        services_.asked.clear();
        auto set = MTOperator::create<TLFileSetDownloader>(TLFileList{record("a.txt", 4)}, &services_);
        set->setDestinationDirectory(dir.path());
        set->start();
        ASSERT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Started; }));
        auto file = set->startNextFileDownloader();
        ASSERT_TRUE(file);
        EXPECT_EQ(services_.asked, QStringList{"a.txt -> a(1).txt"});
        EXPECT_TRUE(set->isWaitingForDuplicateAnswer());
        ASSERT_TRUE(file->didReceiveFileData("new!"));  // the file goes on arriving meanwhile
        std::exchange(services_.pendingAnswer, nullptr)(c.choice, false);
        EXPECT_FALSE(set->isWaitingForDuplicateAnswer());
        if (!file->isSkipped()) {
            ASSERT_TRUE(file->completeFile());
        }
        EXPECT_EQ(listTree(dir.path()), c.tree);
        if (*c.newAt) {
            EXPECT_EQ(readAll(dir.path() + '/' + c.newAt), QByteArray("new!"));
        }
        for (const QString& item : c.existing) {
            if (item.endsWith(":4")) {
                EXPECT_EQ(readAll(dir.path() + '/' + item.chopped(2)),
                          QString(c.newAt) == item.chopped(2) ? QByteArray("new!") : QByteArray("xxxx"));
            }
        }
        EXPECT_EQ(set->skippedFileCount(), *c.newAt ? 0 : 1);
        set->stop();
    }
}

// A whole file takes its place on a disk that knows the no-replace rename and on one that refuses
// it (NFS, FUSE mounts): a new name, "keep both" and "replace" leave the same folder, and
// "replace" never removes the user's file before the new one holds its name.
TEST_F(DownloadFixture, AWholeFileTakesItsPlaceWhereverTheNoReplaceRenameIsRefused) {
    const struct {
        const char* name;
        QStringList existing;
        std::optional<TLDuplicateChoice> choice;  // none: the name is free
        QStringList tree;
        const char* newAt;
    } cases[] = {
        {"new_name", {}, std::nullopt, {"a.txt"}, "a.txt"},
        {"keep_both", {"a.txt:4"}, TLDuplicateChoice::KeepBoth, {"a(1).txt", "a.txt"}, "a(1).txt"},
        {"replace", {"a.txt:4"}, TLDuplicateChoice::Replace, {"a.txt"}, "a.txt"},
    };
    fsfaults::Reset reset;
    for (const bool refused : {false, true}) {
        fsfaults::refuseRenameFlags = refused;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (refused ? " flags_refused" : " flags_supported"));
            QTemporaryDir dir;
            makeItems(dir.path(), c.existing);
            auto set = MTOperator::create<TLFileSetDownloader>(TLFileList{record("a.txt", 4)}, &services_);
            set->setDestinationDirectory(dir.path());
            set->start();
            ASSERT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Started; }));
            auto file = set->startNextFileDownloader();
            ASSERT_TRUE(file);
            ASSERT_TRUE(file->didReceiveFileData("new!"));
            if (c.choice) {
                std::exchange(services_.pendingAnswer, nullptr)(*c.choice, false);
            }
            OptionalError failure;
            EXPECT_TRUE(file->completeFile(&failure)) << qPrintable(failure ? failure->description : "");
            EXPECT_EQ(listTree(dir.path()), c.tree);
            EXPECT_EQ(readAll(dir.path() + '/' + c.newAt), QByteArray("new!"));
            if (c.choice == TLDuplicateChoice::KeepBoth) {
                EXPECT_EQ(readAll(dir.path() + "/a.txt"), QByteArray("xxxx"));
            }
            set->stop();
        }
    }
}

// "Replace" that cannot complete (the bytes never reach the disk) leaves the user's file whole.
TEST_F(DownloadFixture, AReplaceThatFailsKeepsTheFileThatWasThere) {
    fsfaults::Reset reset;
    makeItems(dir_.path(), {"a.txt:4"});
    auto set = started({record("a.txt", 4)});
    auto file = set->startNextFileDownloader();
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->didReceiveFileData("new!"));
    std::exchange(services_.pendingAnswer, nullptr)(TLDuplicateChoice::Replace, false);
    fsfaults::fileSyncErrno = EIO;
    EXPECT_FALSE(file->completeFile());
    set->stop();
    EXPECT_EQ(listTree(dir_.path()), QStringList{"a.txt"});
    EXPECT_EQ(readAll(at("a.txt")), QByteArray("xxxx"));
}

// A file is whole only once its bytes and its name are on the disk: a sync of the file or of its
// folder that fails is a failed write, never a file reported as received.
TEST_F(DownloadFixture, ASyncThatFailsIsAWriteFailure) {
    const struct {
        const char* name;
        std::atomic<int>* fault;
        QStringList tree;  // once the set has stopped
    } cases[] = {
        // The bytes may not be there: the file never takes its name and goes with the set.
        {"file_sync", &fsfaults::fileSyncErrno, {}},
        // The file is whole under its name, but the name may not survive a crash.
        {"folder_sync", &fsfaults::folderSyncErrno, {"a.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fsfaults::Reset reset;
        QTemporaryDir dir;
        auto set = MTOperator::create<TLFileSetDownloader>(TLFileList{record("a.bin", 3)}, &services_);
        set->setDestinationDirectory(dir.path());
        set->start();
        ASSERT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Started; }));
        auto file = set->startNextFileDownloader();
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->didReceiveFileData("abc"));
        *c.fault = EIO;
        OptionalError failure;
        EXPECT_FALSE(file->completeFile(&failure));
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, TLFileDownloaderErrorWriteFailed);
        EXPECT_TRUE(failure->description.contains(QString::fromLocal8Bit(strerror(EIO))))
            << qPrintable(failure->description);
        set->stopWithError(failure);
        EXPECT_EQ(listTree(dir.path()), c.tree);
    }
}

TEST_F(DownloadFixture, ACancelAnswerOrAnEndedSetLeavesNoFile) {
    makeItems(dir_.path(), {"a.txt:4"});
    auto set = started({record("a.txt", 4)});
    auto file = set->startNextFileDownloader();
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->didReceiveFileData("new!"));
    std::exchange(services_.pendingAnswer, nullptr)(TLDuplicateChoice::CancelAll, false);
    EXPECT_EQ(set->state(), MTOperator::Stopped);
    EXPECT_EQ(listTree(dir_.path()), QStringList{"a.txt"});

    // The set ends while the question is open: a late answer changes nothing.
    auto again = started({record("a.txt", 4)});
    auto second = again->startNextFileDownloader();
    ASSERT_TRUE(second);
    auto late = std::exchange(services_.pendingAnswer, nullptr);
    again->stop();
    late(TLDuplicateChoice::Replace, true);
    EXPECT_EQ(listTree(dir_.path()), QStringList{"a.txt"});
    EXPECT_EQ(readAll(at("a.txt")), QByteArray("xxxx"));
}

TEST_F(DownloadFixture, AFileKeepsItsPartialNameUntilItIsWhole) {
    auto set = started({record("movie.bin", 6)});
    auto file = set->startNextFileDownloader();
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->didReceiveFileData("abc"));
    EXPECT_EQ(listTree(dir_.path()), QStringList{"movie.bin.part"});
    ASSERT_TRUE(file->didReceiveFileData("def"));
    EXPECT_EQ(file->downloadedBytes(), 6u);
    ASSERT_TRUE(file->completeFile());
    EXPECT_EQ(listTree(dir_.path()), QStringList{"movie.bin"});
    EXPECT_EQ(readAll(at("movie.bin")), QByteArray("abcdef"));
}

TEST_F(DownloadFixture, AShortFileNeverTakesItsFinalName) {
    auto set = started({record("cut.bin", 10)});
    auto file = set->startNextFileDownloader();
    ASSERT_TRUE(file->didReceiveFileData("1234"));
    OptionalError failure;
    EXPECT_FALSE(file->completeFile(&failure));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, TLFileDownloaderErrorShort);
    set->stop();
    EXPECT_EQ(listTree(dir_.path()), QStringList{"cut.bin.part"});
}

TEST_F(DownloadFixture, StoppingTheSetRemovesTheFileOnItsWayAndKeepsFinishedOnes) {
    auto set = started({record("one", 1), record("two", 4)});
    auto first = set->startNextFileDownloader();
    ASSERT_TRUE(first->didReceiveFileData("1"));
    ASSERT_TRUE(first->completeFile());
    first->stop();
    set->setCurrentIndex(1);
    auto second = set->startNextFileDownloader();
    ASSERT_TRUE(second->didReceiveFileData("22"));

    set->stopFileTransfer();
    ASSERT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Stopped; }));
    EXPECT_EQ(listTree(dir_.path()), QStringList{"one"});
    EXPECT_EQ(services_.finishedCalls, (QList<bool>{false, true}));
}

// A name that would leave the destination refuses the whole set at its start, before any file's
// bytes move (a good name before it included), and the user is told which name and why.
TEST_F(DownloadFixture, ANameThatWouldLeaveTheDestinationStopsTheSetAndWritesNothing) {
    for (const char* name : {"../escape.txt", "/tmp/abs.txt", "..", "bad\x01name"}) {
        SCOPED_TRACE(name);
        services_.failures.clear();
        auto set = MTOperator::create<TLFileSetDownloader>(TLFileList{record("good.txt", 1), record(name, 1)},
                                                           &services_);
        set->setDestinationDirectory(dir_.path());
        set->start();
        ASSERT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Stopped; }));
        ASSERT_EQ(services_.failures.size(), 1);
        EXPECT_EQ(services_.failures[0].code, TLFileSetDownloaderErrorRefusedName);
        EXPECT_TRUE(services_.failures[0].description.contains(QString::fromUtf8(name)))
            << qPrintable(services_.failures[0].description);
        EXPECT_TRUE(services_.shownFor.isEmpty()) << "no progress popup";
        EXPECT_TRUE(listTree(dir_.path()).isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir_.path()).absolutePath() + "/escape.txt"));

    // In folder mode every component is checked, and a folder named by the phone stays inside.
    auto set = started({record("ok", 1)});
    EXPECT_EQ(set->startNextFileDownloader({"sub/../../up.txt"}, true), nullptr);
    EXPECT_TRUE(listTree(dir_.path()).isEmpty());
}

// A destination that cannot be used ends the set before its popup, and the user is told why.
TEST_F(DownloadFixture, AMissingDestinationIsSaidToBeMissing) {
    const QString missing = at("gone/Downloads");
    auto set = MTOperator::create<TLFileSetDownloader>(TLFileList{record("a", 1)}, &services_);
    set->setDestinationDirectory(missing);
    set->start();
    ASSERT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Stopped; }));
    ASSERT_EQ(services_.failures.size(), 1);
    EXPECT_EQ(services_.failures[0].code, TLFileSetDownloaderErrorNoDestination);
    EXPECT_EQ(services_.failures[0].description, QString("The folder \"%1\" does not exist.").arg(missing));
    EXPECT_TRUE(services_.shownFor.isEmpty());
}

TEST_F(DownloadFixture, FolderModeCreatesTheFoldersOnThePath) {
    auto set = started({record("tree/a/b.txt", 2)});
    auto file = set->startNextFileDownloader({"tree/a/b.txt"}, true);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->didReceiveFileData("hi"));
    ASSERT_TRUE(file->completeFile());
    EXPECT_EQ(readAll(at("tree/a/b.txt")), QByteArray("hi"));
}

TEST_F(DownloadFixture, BytesThatCannotBeWrittenStopTheSetWithAnError) {
    auto set = started({record("big.bin", 8192)});
    auto file = set->startNextFileDownloader();
    ASSERT_TRUE(file);
    bool wrote = false;
    {
        fsfaults::FullDiskAt full(4096);
        wrote = file->didReceiveFileData(QByteArray(8192, 'x'));
    }
    EXPECT_FALSE(wrote);
    EXPECT_LT(file->downloadedBytes(), 8192u);
    EXPECT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Stopped; }));
    EXPECT_TRUE(listTree(dir_.path()).isEmpty()) << "the partial file is removed";
}

// ---- the bytes written by a writer thread of the file's own ----

// The pieces land in the order they were handed over, more of them than the writer queues at
// once; they count as downloaded once written, and all of them are written, counted and on the
// disk before the file takes its name.
TEST_F(DownloadFixture, TheWriterThreadWritesEveryPieceInOrderBeforeTheFileTakesItsName) {
    QByteArray expected;
    QList<QByteArray> pieces;
    for (int i = 0; expected.size() <= TLFileWriter::kQueueBytes * 3 / 2; ++i) {
        QByteArray piece(1 + (i * 7919) % (256 * 1024), char('a' + i % 26));
        piece[0] = char(i);
        pieces << piece;
        expected += piece;
    }
    auto set = started({record("big.bin", expected.size())}, true);
    auto file = set->startNextFileDownloader();
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->writesOnWriterThread());
    for (const QByteArray& piece : pieces) {
        ASSERT_TRUE(file->didReceiveFileData(piece));
    }
    EXPECT_LE(file->downloadedBytes(), quint64(expected.size()));
    EXPECT_EQ(listTree(dir_.path()), QStringList{"big.bin.part"});

    ASSERT_TRUE(file->completeFile());
    EXPECT_EQ(file->downloadedBytes(), quint64(expected.size()));
    EXPECT_EQ(services_.progressed, quint64(expected.size())) << "the popup's last progress";
    EXPECT_EQ(listTree(dir_.path()), QStringList{"big.bin"});
    EXPECT_TRUE(readAll(at("big.bin")) == expected);
    EXPECT_EQ(openUnder(dir_.path()), QStringList{}) << "the writer has ended, the file is closed";
}

// A full disk in the middle of a file fails it with the error a write in the main thread gives,
// whether the main thread hears of it while data still arrive or only at the phone's end message:
// the partial file goes, no name is given, later data are refused and the file is closed.
TEST_F(DownloadFixture, AWriteThatFailsMidFileFailsTheFileWhereverTheFailureIsHeard) {
    const struct {
        const char* name;
        bool onWriterThread;
        bool endsAtOnce;  // the end message comes right behind the data
    } cases[] = {
        {"written_here", false, false},
        {"writer_heard_while_data_arrive", true, false},
        {"writer_heard_at_the_end", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services_.results.clear();
        auto set = started({record("big.bin", 3 * 4096)}, c.onWriterThread);
        auto file = set->startNextFileDownloader();
        ASSERT_TRUE(file);
        {
            fsfaults::FullDiskAt full(4096);
            EXPECT_TRUE(file->didReceiveFileData(QByteArray(4096, 'a')));
            // Written here, the failure is known at once; handed to the writer, the piece is queued.
            EXPECT_EQ(file->didReceiveFileData(QByteArray(4096, 'b')), c.onWriterThread);
            if (c.endsAtOnce) {
                OptionalError failure;
                EXPECT_FALSE(file->completeFile(&failure));
                ASSERT_TRUE(failure.has_value());
                EXPECT_EQ(failure->code, TLFileDownloaderErrorWriteFailed);
            }
            ASSERT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Stopped; }));
        }
        EXPECT_FALSE(file->didReceiveFileData(QByteArray(4096, 'c')));
        EXPECT_FALSE(file->isCompleted());
        ASSERT_EQ(services_.results.size(), 1);
        ASSERT_TRUE(services_.results[0].has_value()) << "not a success";
        EXPECT_EQ(services_.results[0]->code, TLFileDownloaderErrorWriteFailed);
        EXPECT_EQ(services_.results[0]->description,
                  QStringLiteral("write to big.bin.part: %1").arg(QString::fromLocal8Bit(strerror(EFBIG))));
        EXPECT_EQ(file->downloadedBytes(), 4096u) << "only the bytes that were written count";
        EXPECT_EQ(listTree(dir_.path()), QStringList{}) << "the partial file is removed";
        EXPECT_EQ(openUnder(dir_.path()), QStringList{});
    }
}

// A set that ends while its writer still has pieces to write (a disconnect or quit, a stop, the
// last reference let go) stops the writer at once: when the stop returns, the file is closed and
// nothing of it is left, under its partial name or its final one.
TEST_F(DownloadFixture, AnEndMidFileStopsTheWriterAndLeavesNoFile) {
    const struct {
        const char* name;
        std::function<void(std::shared_ptr<TLFileSetDownloader>&, std::shared_ptr<TLFileDownloader>&)> end;
    } cases[] = {
        {"disconnect_or_quit", [](auto& set, auto&) { set->stopFileTransfer(); }},
        {"stop", [](auto& set, auto&) { set->stop(); }},
        {"released",
         [](auto& set, auto& file) {
             set.reset();
             file.reset();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = started({record("big.bin", 64 * 1024 * 1024)}, true);
        auto file = set->startNextFileDownloader();
        ASSERT_TRUE(file);
        const QByteArray piece(256 * 1024, 'x');
        for (int i = 0; i < 32; ++i) {
            ASSERT_TRUE(file->didReceiveFileData(piece));
        }
        c.end(set, file);
        EXPECT_EQ(openUnder(dir_.path()), QStringList{});
        EXPECT_EQ(listTree(dir_.path()), QStringList{});
        if (set) {
            EXPECT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Stopped; }));
        }
    }
}

TEST_F(DownloadFixture, TheFolderChoiceWaitsWithoutBlockingAndItsCancelStopsTheSet) {
    auto set = MTOperator::create<TLFileSetDownloader>(TLFileList{record("a", 1)}, &services_);
    set->start();
    ASSERT_TRUE(tvtest::waitFor([&] { return bool(services_.pendingChoice); }));
    EXPECT_EQ(set->state(), MTOperator::SettingUp);
    services_.pendingChoice({});
    EXPECT_TRUE(tvtest::waitFor([&] { return set->state() == MTOperator::Stopped; }));
    EXPECT_TRUE(services_.shownFor.isEmpty()) << "no popup for a cancelled choice";

    services_.pendingChoice = nullptr;
    auto chosen = MTOperator::create<TLFileSetDownloader>(TLFileList{record("a", 1)}, &services_);
    chosen->start();
    ASSERT_TRUE(tvtest::waitFor([&] { return bool(services_.pendingChoice); }));
    services_.pendingChoice(dir_.path());
    EXPECT_TRUE(tvtest::waitFor([&] { return chosen->state() == MTOperator::Started; }));
    EXPECT_EQ(services_.shownFor, QFileInfo(dir_.path()).fileName());
}
