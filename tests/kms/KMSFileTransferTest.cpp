// File transfers in keyboard/mouse mode against the simulated phone (in process, real sockets on
// 127.0.0.1, free ports): uploads and downloads byte for byte (SHA-256 on both sides), a cancel in
// the second of three files from either side, names that would leave the destination, and an
// answer that asks for a file nobody offered, and names that are taken in the destination answered
// through the duplicate-name popup only after the phone has sent everything; a download that a
// full disk or a disconnect ends in the middle of a file leaves no file behind and none open.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "KmsPhoneFixture.h"
#include "files/FileSystemFaults.h"
#include "files/TransferTestTree.h"
#include "kms/KMSController.h"
#include "kms/KMSThreadedFileSocketOperator.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/LoopbackRecord.h"
#include "support/TestSupport.h"
#include "transfer/MTFileTransferSelectOptionPopupController.h"

namespace {

using namespace std::chrono_literals;

// The duplicate-name popup is a window.
const bool kWidgets = tvtest::wantWidgets();

// The popup and the folder choice, as the user would answer them.
class Transfer : public TLTransferServices, public TLFileDownloadPopup {
public:
    TLFileDownloadPopup* showFileDownloadPopup(const TLFileList&, const QString&,
                                               TLFileDownloadPopupDelegate* delegate) override {
        delegate_ = delegate;
        return this;
    }
    void chooseDestinationDirectory(std::function<void(const QString&)> chosen) override {
        QTimer::singleShot(0, [chosen, folder = folder] { chosen(folder); });
    }
    void didFileTransferFinishedWithResult(const OptionalError& result) override {
        results << (result ? QString("%1 %2").arg(result->domain).arg(result->code) : QString("whole"));
    }
    void didProgressDownloadingFileWithBytes(quint64) override {
        if (auto at = std::exchange(atFirstProgress, nullptr)) {
            at();
        }
        auto* set = dynamic_cast<TLFileSetDownloader*>(delegate_);
        if (cancelInFile >= 0 && set && set->currentIndex() == quint64(cancelInFile)) {
            cancelInFile = -1;
            delegate_->fileTransferPopupControllerDidCancelByUser();
        }
    }

    // With `popupQuestions`, a taken name opens the real duplicate-name popup and the test answers
    // it later; without, the default (keep both) answers at once.
    void askDuplicateName(const TLDuplicateQuestion& question,
                          std::function<void(TLDuplicateChoice, bool)> answer) override {
        if (!popupQuestions) {
            TLTransferServices::askDuplicateName(question, std::move(answer));
            return;
        }
        questions << QString("%1 -> %2 (%3)")
                         .arg(question.fileName, question.keepBothName)
                         .arg(question.pendingCount);
        // The answer forgets its question before it goes on, as the application's dialogs do: the
        // messages held behind the question replay inside the answer, so the next question may
        // open before the click that answered this one returns.
        openQuestion = askDuplicateNameWithPopup(
            question, [this, answer = std::move(answer)](TLDuplicateChoice choice, bool applyToAll) {
                openQuestion = nullptr;
                answer(choice, applyToAll);
            });
    }
    void withdrawDuplicateQuestion() override { ::withdrawDuplicateQuestion(openQuestion); }
    void showDownloadFailure(const Error& error) override { failures << error.description; }

    QString folder;
    int cancelInFile = -1;                  // 0-based file at whose first progress the user cancels
    std::function<void()> atFirstProgress;  // once, at a download's first progress
    bool popupQuestions = false;
    QStringList results;   // each set's end, as its popup is told
    QStringList failures;  // what the user is told of a set that ended before its popup
    QStringList questions;
    QPointer<MTFileTransferSelectOptionPopupController> openQuestion;

private:
    TLFileDownloadPopupDelegate* delegate_ = nullptr;
};

class Services : public KMSControllerServices {
public:
    TLTransferServices* transferServices() override { return &transfer; }
    QString captureFolder() const override { return transfer.folder; }
    void showTransferAlert(const QString& title, const QString& text) override {
        alerts << title + ": " + text;
    }
    void setTransferingFile(bool on) override { uploading = on; }
    void setTransferingFileDownload(bool on) override { downloading = on; }
    void writeClipboardText(const QString& text) override { clipboard = text; }
    bool transferingFileDownload() const override { return downloading; }
    QStringList clipboardFilePaths() const override { return clipboardFiles; }

    Transfer transfer;
    QStringList alerts;
    QString clipboard;
    QStringList clipboardFiles;
    bool uploading = false;
    bool downloading = false;
};

QByteArray sha256Of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// Every item under `root` (relative; folders end with "/") with the SHA-256 of each file.
QStringList treeOf(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        out << (QFileInfo(path).isDir() ? relative + "/" : relative + " " + sha256Of(path));
    }
    out.sort();
    return out;
}

void writeFile(const QString& path, qint64 size, char seed) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray block(64 * 1024, '\0');
    for (int i = 0; i < block.size(); ++i) {
        block[i] = char(seed + i * 7 + (i >> 9));
    }
    for (qint64 left = size; left > 0; left -= block.size()) {
        f.write(block.constData(), std::min<qint64>(left, block.size()));
    }
}

// This process's resident memory.
qint64 residentBytes() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * qint64(sysconf(_SC_PAGESIZE)) : -1;
}

class KMSFileTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(QDir().mkpath(source()));
        ASSERT_TRUE(QDir().mkpath(phoneDir()));
        ASSERT_TRUE(QDir().mkpath(dest()));
        services_.transfer.folder = dest();
        auto options = kmstest::usbPhoneOptions();
        options.receiveDir = phoneDir();
        options.features = phoneFeatures();
        ASSERT_TRUE(kmstest::startPhone(phone_, options, &lines_));
        auto config = kmstest::controllerConfig(*phone_);
        config.communicator.fileSocketFactory = fileSocketFactory();
        config.screenManager.displays = [] {
            return QList<std::pair<QString, QRectF>>{{"A", {0, 0, 1920, 1080}}};
        };
        controller_ = kmstest::makeController(&services_, config);
        controller_->start();
        ASSERT_TRUE(waitFor([&] {
            return controller_->state() == MTOperator::Started &&
                   (config.communicator.fileSocketFactory || has("connected file")) && has("channel up");
        }));
    }
    void TearDown() override {
        controller_.reset();
        phone_.reset();
    }

    // Null: the real file connection to the phone.
    virtual KMSFileSocketOperatorFactory fileSocketFactory() { return {}; }
    virtual QStringList phoneFeatures() const { return {QStringLiteral("KMS_FT_SUPPORTED")}; }

    QString source() const { return root_.path() + "/source"; }
    QString phoneDir() const { return root_.path() + "/phone"; }
    QString dest() const { return root_.path() + "/dest"; }
    // A set of 10 MiB goes in 1 KiB chunks, each waiting for its write to complete: under the
    // thread checker on a busy machine that takes about a minute, so the bound is the whole
    // transfer's, not one step's.
    bool waitFor(const std::function<bool()>& done) { return tvtest::waitFor(done, 180000ms); }
    bool has(const QString& part) const {
        for (const auto& l : lines_) {
            if (l.contains(part)) {
                return true;
            }
        }
        return false;
    }
    int count(const QString& part) const {
        int n = 0;
        for (const auto& l : lines_) {
            n += l.contains(part);
        }
        return n;
    }
    bool phone(const QString& command) {
        const QString error = phone_->command(command.toUtf8());
        EXPECT_TRUE(error.isEmpty()) << qPrintable(command) << ": " << qPrintable(error);
        return error.isEmpty();
    }

    QTemporaryDir root_;
    Services services_;
    std::unique_ptr<phonesim::kms::PhoneKms> phone_;
    std::shared_ptr<KMSController> controller_;
    QStringList lines_;
};

}  // namespace

TEST_F(KMSFileTransferTest, UploadsArriveByteForByte) {
    const struct {
        const char* name;
        QList<std::pair<QString, qint64>> files;  // relative to the selection's folder, size
        QStringList selection;                    // relative to source()
        QStringList emptyFolders;
    } cases[] = {
        {"one_file", {{"one.txt", 3}}, {"one.txt"}, {}},
        {"ten_mebibytes", {{"big.bin", 10 * 1024 * 1024}}, {"big.bin"}, {}},
        {"zero_bytes_left_out", {{"zero.txt", 0}, {"kept.txt", 5}}, {"zero.txt", "kept.txt"}, {}},
        {"a_tree",
         {{"tree/a.txt", 1500}, {"tree/sub/b.bin", 70000}, {"tree/sub/deep/c", 1}},
         {"tree"},
         {"tree/empty"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(source()).removeRecursively();
        QDir(phoneDir()).removeRecursively();
        QDir().mkpath(phoneDir());
        lines_.clear();
        char seed = 'a';
        for (const auto& [name, size] : c.files) {
            writeFile(source() + '/' + name, size, seed++);
        }
        for (const QString& folder : c.emptyFolders) {
            QDir().mkpath(source() + '/' + folder);
        }
        // What the phone should hold: the source tree without the zero-length files.
        QStringList expected = treeOf(source());
        for (const auto& [name, size] : c.files) {
            if (size == 0) {
                expected.removeAll(name + " " + sha256Of(source() + '/' + name));
            }
        }
        QStringList selection;
        for (const QString& s : c.selection) {
            selection << source() + '/' + s;
        }
        const int received = int(phone_->receivedFiles().size());
        ASSERT_TRUE(controller_->startFileSend(selection, 2, -3, "KMS"));
        const int files =
            int(std::count_if(c.files.begin(), c.files.end(), [](auto& f) { return f.second > 0; }));
        ASSERT_TRUE(waitFor([&] {
            return phone_->receivedFiles().size() == received + files && !controller_->uploader() &&
                   !services_.uploading;
        })) << qPrintable(lines_.join('\n'))
            << " received " << phone_->receivedFiles().size() << " uploader " << bool(controller_->uploader())
            << " uploading " << services_.uploading;
        EXPECT_EQ(treeOf(phoneDir()), expected);
        // What the phone hashed as it arrived is the source's content too.
        for (qsizetype i = received; i < phone_->receivedFiles().size(); ++i) {
            const auto& got = phone_->receivedFiles()[i];
            EXPECT_EQ(got.sha256, sha256Of(source() + '/' + got.name)) << qPrintable(got.name);
        }
        EXPECT_FALSE(has("file-failed"));
        EXPECT_FALSE(has("file-send-canceled"));
    }
}

TEST_F(KMSFileTransferTest, CancelInTheSecondOfThreeUploadsFromTheDesktop) {
    for (const char* name : {"a", "b", "c"}) {
        writeFile(source() + '/' + name, 4 * 1024 * 1024, name[0]);
    }
    ASSERT_TRUE(
        controller_->startFileSend({source() + "/a", source() + "/b", source() + "/c"}, 2, -3, "KMS"));
    // On a busy machine the upload may already be past the second file when the wait looks: the
    // cancel then cuts the file on its way, whichever it is.
    ASSERT_TRUE(
        waitFor([&] { return controller_->uploader() && controller_->uploader()->sentFileCount() >= 1; }));
    const int sent = controller_->uploader()->sentFileCount();
    // With all its writes in flight the uploader may be between files: then no file is cut off.
    const bool inAFile = !controller_->uploader()->transferFileInfo().isEmpty();
    ASSERT_TRUE(controller_->fileTransferStop());
    ASSERT_TRUE(waitFor([&] { return has("file-send-canceled"); }));
    EXPECT_TRUE(waitFor([&] { return !controller_->uploader(); }));
    // The cut-off file's end came before the canceled message; no file started after it.
    const int started = sent + (inAFile ? 1 : 0);
    ASSERT_TRUE(waitFor([&] { return count("file plain file-end") == started; }));
    EXPECT_EQ(count("file-start"), started);
    EXPECT_FALSE(has("file-failed")) << "a cancel is not a failure";
}

TEST_F(KMSFileTransferTest, CancelFromThePhoneStopsTheUploadWithoutAFailure) {
    // The phone cancels at the first data of b: b is longer than what can be on its way past the
    // phone's reading (the upload's window and both sockets' buffers, which loopback lets grow to
    // tens of megabytes), so the upload is still in b when the cancel comes, however slow the phone.
    writeFile(source() + "/a", 2 * 1024 * 1024, 'a');
    writeFile(source() + "/b", 48 * 1024 * 1024, 'b');
    writeFile(source() + "/c", 2 * 1024 * 1024, 'c');
    ASSERT_TRUE(phone("cancel-upload-at 2"));
    ASSERT_TRUE(
        controller_->startFileSend({source() + "/a", source() + "/b", source() + "/c"}, 2, -3, "KMS"));
    ASSERT_TRUE(waitFor([&] { return has("sent receive-canceled in b"); }));
    ASSERT_TRUE(waitFor([&] { return has("file-send-canceled"); }));
    EXPECT_TRUE(waitFor([&] { return !controller_->uploader() && !services_.uploading; }));
    EXPECT_FALSE(has("file-failed"));
}

TEST_F(KMSFileTransferTest, AnAnswerNamingAFileNobodyOfferedIsRefused) {
    writeFile(source() + "/offered.txt", 10, 'o');
    writeFile(source() + "/secret.txt", 10, 's');
    ASSERT_TRUE(phone("upload-answer ignore"));  // the answers are forged below
    ASSERT_TRUE(controller_->startFileSend({source() + "/offered.txt"}, 2, -3, "KMS"));
    ASSERT_TRUE(waitFor([&] { return has("upload ignored"); }));
    const qint64 offeredId = qint64(controller_->currentUploadTransferId()) - 1;
    auto answer = [](qint64 id, const QString& name, const QString& path) {
        return QStringLiteral(
                   R"({"TYPE":"RESP","MSG":"InitFileTransfer","RESULT":true,"PARAM":{"TransferID":%1,)"
                   R"("FileInfo":[{"Name":"%2","Size":10,"ParentFolder":"","fullPath":"%3"}],)"
                   R"("FileTransferErrorCodeFromPC":0}})")
            .arg(id)
            .arg(name, path)
            .toUtf8();
    };
    // The offered transfer, naming a file that was not offered; a transfer never offered.
    phone_->sendResponseJson(answer(offeredId, "secret.txt", source() + "/secret.txt"));
    phone_->sendResponseJson(answer(offeredId + 1, "offered.txt", source() + "/offered.txt"));
    // A marker behind them on the same connection: once it is read, so were both answers.
    phone_->sendClipboard("marker");
    ASSERT_TRUE(waitFor([&] { return services_.clipboard == "marker"; }));
    EXPECT_FALSE(controller_->uploader());
    EXPECT_FALSE(has("file-start"));
}

TEST_F(KMSFileTransferTest, DownloadsArriveByteForByte) {
    const struct {
        const char* name;
        QList<std::pair<QString, qint64>> files;
        bool browser;
        QStringList emptyFolders;
        QStringList expectedNames;  // in the destination; empty: the phone's names
    } cases[] = {
        {"one_file", {{"photo.jpg", 12345}}, false, {}, {}},
        {"zero_bytes", {{"empty.txt", 0}}, false, {}, {}},
        {"ten_mebibytes", {{"video.bin", 10 * 1024 * 1024}}, false, {}, {}},
        {"a_tree_into_the_capture_folder",
         {{"album/a.jpg", 2000}, {"album/raw/b.dng", 300000}},
         true,
         {"album/nothing"},
         {}},
        {"a_tree_by_request_lands_flat",
         {{"docs/x.txt", 5}, {"docs/in/y.txt", 6}},
         false,
         {},
         {"x.txt", "y.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(source()).removeRecursively();
        QDir(dest()).removeRecursively();
        QDir().mkpath(source());
        QDir().mkpath(dest());
        lines_.clear();
        char seed = 'k';
        for (const auto& [name, size] : c.files) {
            writeFile(source() + '/' + name, size, seed++);
        }
        for (const QString& folder : c.emptyFolders) {
            QDir().mkpath(source() + '/' + folder);
        }
        QStringList expected = treeOf(source());
        if (!c.expectedNames.isEmpty()) {
            expected.clear();
            for (const auto& [name, size] : c.files) {
                expected << QFileInfo(name).fileName() + " " + sha256Of(source() + '/' + name);
            }
            expected.sort();
        }
        services_.transfer.results.clear();
        ASSERT_TRUE(phone(QString("send-files %1%2").arg(source(), c.browser ? " browser" : "")));
        ASSERT_TRUE(waitFor([&] { return has("sent-files done"); }));
        ASSERT_TRUE(waitFor([&] { return !controller_->downloader() && !services_.downloading; }));
        EXPECT_EQ(treeOf(dest()), expected);
        EXPECT_EQ(services_.transfer.results, QStringList{"whole"});
        EXPECT_FALSE(has("file-receive-canceled"));
    }
}

TEST_F(KMSFileTransferTest, CancelInTheSecondOfThreeDownloads) {
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        writeFile(source() + '/' + name, 3 * 1024 * 1024, name[0]);
    }
    const QByteArray first = sha256Of(source() + "/a.bin");

    // From the phone: half of the second file, then its cancel. The first stays, the second keeps
    // a name that says it is partial, the third never comes.
    ASSERT_TRUE(phone(QString("send-files %1 cancel-in 2").arg(source())));
    ASSERT_TRUE(waitFor([&] { return has("sent send-canceled in b.bin"); }));
    ASSERT_TRUE(waitFor([&] { return !controller_->downloader(); }));
    EXPECT_EQ(treeOf(dest()),
              (QStringList{"a.bin " + first, "b.bin.part " + sha256Of(dest() + "/b.bin.part")}));
    EXPECT_EQ(QFileInfo(dest() + "/b.bin.part").size(), 3 * 1024 * 1024 / 2);
    EXPECT_FALSE(has("file-receive-canceled")) << "the phone ended it; nothing to tell it";
    // The popup's end says the set did not complete.
    EXPECT_EQ(services_.transfer.results, QStringList{"KMSFileSetDownloaderDomain 2"});
    services_.transfer.results.clear();

    // From the desktop: the user cancels in the second file. The partial file goes, the phone is
    // told and stops sending.
    QDir(dest()).removeRecursively();
    QDir().mkpath(dest());
    lines_.clear();
    services_.transfer.cancelInFile = 1;
    ASSERT_TRUE(phone(QString("send-files %1").arg(source())));
    ASSERT_TRUE(waitFor([&] { return has("file-receive-canceled") && !controller_->downloader(); }));
    EXPECT_EQ(treeOf(dest()), QStringList{"a.bin " + first});
    EXPECT_EQ(services_.transfer.results, QStringList{"KMSFileSetDownloaderDomain 1"});
    EXPECT_EQ(transfertest::openUnder(dest()), QStringList{}) << "the cancelled file's writer has ended";
}

// A disk that fills in the middle of a download fails the set with the write's error: nothing is
// reported as received, the partial file goes, and nothing stays open.
TEST_F(KMSFileTransferTest, AFullDiskMidDownloadFailsTheSetAndLeavesNoFile) {
    writeFile(source() + "/big.bin", 3 * 1024 * 1024, 'f');
    {
        fsfaults::FullDiskAt full(1024 * 1024);
        ASSERT_TRUE(phone(QString("send-files %1").arg(source())));
        ASSERT_TRUE(
            waitFor([&] { return !services_.transfer.results.isEmpty() && !controller_->downloader(); }));
    }
    EXPECT_EQ(
        services_.transfer.results,
        QStringList{QString("%1 %2").arg(TLFileDownloaderErrorDomain).arg(TLFileDownloaderErrorWriteFailed)});
    EXPECT_EQ(treeOf(dest()), QStringList{});
    EXPECT_EQ(transfertest::openUnder(dest()), QStringList{});
}

// The phone going away in the middle of a file ends the download: its writer ends with it, and no
// file is left under its final name or its partial one.
TEST_F(KMSFileTransferTest, ADisconnectMidDownloadEndsTheWriterAndLeavesNoFile) {
    // Far more than the link and the queues on the way hold, so the file is mid-way at the close.
    writeFile(source() + "/big.bin", 48 * 1024 * 1024, 'd');
    services_.transfer.atFirstProgress = [this] { phone("close"); };
    ASSERT_TRUE(phone(QString("send-files %1").arg(source())));
    // The channel ends with the phone; the set with it.
    ASSERT_TRUE(waitFor([&] {
        const auto& set = controller_->downloader();
        return !services_.transfer.atFirstProgress && (!set || set->state() == MTOperator::Stopped);
    }));
    ASSERT_EQ(services_.transfer.results.size(), 1);
    EXPECT_NE(services_.transfer.results[0], "whole");
    EXPECT_EQ(treeOf(dest()), QStringList{});
    EXPECT_EQ(transfertest::openUnder(dest()), QStringList{});
}

TEST_F(KMSFileTransferTest, NamesThatWouldLeaveTheDestinationAreRefused) {
    writeFile(source() + "/payload", 64, 'p');
    const QString outside = QFileInfo(dest()).absolutePath();
    const QStringList before = treeOf(outside);
    const struct {
        const char* name;
        bool browser;
        const char* phoneSees;
    } cases[] = {
        {"../escaped.txt", false, "file-receive-canceled"},
        {"/tmp/absolute.txt", false, "file-receive-canceled"},
        {"sub/../../escaped.txt", true, "send-refused"},
        {"../up/:@@:", true, "send-refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        ASSERT_TRUE(phone(
            QString("send-named %1 %2%3").arg(c.name, source() + "/payload", c.browser ? " browser" : "")));
        ASSERT_TRUE(waitFor([&] { return has(c.phoneSees); }));
        ASSERT_TRUE(waitFor([&] { return !controller_->downloader(); }));
        EXPECT_TRUE(treeOf(dest()).isEmpty());
        EXPECT_EQ(treeOf(outside), before);
        EXPECT_FALSE(QFileInfo::exists("/tmp/absolute.txt"));
    }
}

// The keyboard/mouse channel carries names as plain JSON text: a "%" in one is part of the name,
// which lands as the phone sent it (never decoded into "/" or ".." or another name).
TEST_F(KMSFileTransferTest, NamesWithPercentSignsLandAsThePhoneSentThem) {
    writeFile(source() + "/payload", 64, 'p');
    const QString sum = QString::fromLatin1(sha256Of(source() + "/payload"));
    const struct {
        const char* name;
        bool browser;
        QStringList tree;
    } cases[] = {
        {"100%25sure.txt", false, {"100%25sure.txt " + sum}},
        {"a%2Fb.txt", false, {"a%2Fb.txt " + sum}},
        {"%2e%2e/decoded.txt", true, {QStringLiteral("%2e%2e/"), "%2e%2e/decoded.txt " + sum}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines_.clear();
        ASSERT_TRUE(phone(
            QString("send-named %1 %2%3").arg(c.name, source() + "/payload", c.browser ? " browser" : "")));
        ASSERT_TRUE(waitFor([&] { return has("sent-files done"); }));
        ASSERT_TRUE(waitFor([&] { return !controller_->downloader() && !services_.downloading; }));
        EXPECT_EQ(treeOf(dest()), c.tree);
        QDir(dest()).removeRecursively();
        QDir().mkpath(dest());
    }
}

// Taken names in a set that holds folders: a taken file is numbered as in every download
// ("a(1).txt"), a taken folder takes a free name of its own ("album (1)"); what was there stays.
TEST_F(KMSFileTransferTest, TakenNamesInASetWithFoldersFollowTheDownloadsRule) {
    writeFile(source() + "/a.txt", 700, 'a');
    writeFile(source() + "/album/b.jpg", 900, 'b');
    writeFile(dest() + "/a.txt", 10, 'o');
    writeFile(dest() + "/album/b.jpg", 20, 'p');
    const QByteArray oldA = sha256Of(dest() + "/a.txt");
    const QByteArray oldB = sha256Of(dest() + "/album/b.jpg");
    ASSERT_TRUE(phone(QString("send-files %1 browser").arg(source())));
    ASSERT_TRUE(waitFor([&] { return has("sent-files done"); }));
    ASSERT_TRUE(waitFor([&] { return !controller_->downloader() && !services_.downloading; }));
    EXPECT_EQ(treeOf(dest()), (QStringList{
                                  "a(1).txt " + sha256Of(source() + "/a.txt"),
                                  "a.txt " + oldA,
                                  "album (1)/",
                                  "album (1)/b.jpg " + sha256Of(source() + "/album/b.jpg"),
                                  "album/",
                                  "album/b.jpg " + oldB,
                              }));
    EXPECT_EQ(services_.transfer.results, QStringList{"whole"});
}

// The phone's own send goes to the capture folder, whose default (the user's Downloads) a new
// account may not have: it is made when only it is missing; missing further up, the user is told
// so and nothing is written. Sets of files only and sets with folders alike.
TEST_F(KMSFileTransferTest, AMissingCaptureFolderIsMadeOrSaidToBeMissing) {
    const struct {
        const char* name;
        bool withFolder;
        bool parentThere;
        const char* phoneSees;  // the phone's last word on the set
    } cases[] = {
        {"files_made", false, true, "sent-files done"},
        {"folders_made", true, true, "sent-files done"},
        {"files_missing", false, false, "sending stopped by the computer"},
        {"folders_missing", true, false, "send-refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(source()).removeRecursively();
        writeFile(source() + "/a.txt", 500, 'a');
        if (c.withFolder) {
            writeFile(source() + "/album/b.jpg", 600, 'b');
        }
        const QString home = root_.path() + '/' + c.name;
        if (c.parentThere) {
            ASSERT_TRUE(QDir().mkpath(home));
        }
        const QString capture = home + "/Downloads";
        services_.transfer.folder = capture;
        services_.transfer.results.clear();
        services_.transfer.failures.clear();
        lines_.clear();
        ASSERT_TRUE(phone(QString("send-files %1 browser").arg(source())));
        ASSERT_TRUE(waitFor([&] { return has(c.phoneSees); }));
        ASSERT_TRUE(waitFor([&] { return !controller_->downloader() && !services_.downloading; }));
        if (c.parentThere) {
            EXPECT_EQ(treeOf(capture), treeOf(source()));
            EXPECT_EQ(services_.transfer.results, QStringList{"whole"});
            EXPECT_TRUE(services_.transfer.failures.isEmpty());
        } else {
            EXPECT_EQ(services_.transfer.failures,
                      QStringList{QString("The folder \"%1\" does not exist.").arg(capture)});
            EXPECT_FALSE(QFileInfo::exists(home));
        }
    }
}

// The channel counts as up on USB before its file connection has connected: an answer that comes
// first waits for the connection instead of failing the upload.
class KMSFileTransferBeforeTheFileConnection : public KMSFileTransferTest {
protected:
    KMSFileSocketOperatorFactory fileSocketFactory() override {
        return [this](const QString& host, quint16 port) {
            file_ = MTOperator::create<KMSRecordingFileSocketOperator>(host, port);
            file_->setHoldsStart(true);
            return file_;
        };
    }
    std::shared_ptr<KMSRecordingFileSocketOperator> file_;
};

TEST_F(KMSFileTransferBeforeTheFileConnection, AnUploadAnsweredFirstStartsWhenTheConnectionIsUp) {
    writeFile(source() + "/early.txt", 10, 'e');
    ASSERT_TRUE(controller_->startFileSend({source() + "/early.txt"}, 2, -3, "KMS"));
    ASSERT_TRUE(waitFor([&] { return has("upload accepted"); }));
    ASSERT_TRUE(waitFor([&] { return bool(controller_->uploader()); }));
    EXPECT_EQ(controller_->uploader()->state(), MTOperator::Stopped) << "started before its connection";
    EXPECT_TRUE(file_->posted().isEmpty());

    file_->deliverStart();
    ASSERT_TRUE(waitFor([&] { return !file_->posted().isEmpty(); }));
    EXPECT_TRUE(services_.uploading);
    EXPECT_EQ(controller_->uploader()->state(), MTOperator::Started);
}

// Files whose names are taken: the phone sends the whole set before the user answers the first
// question (the sockets never wait for the popup), and each choice, with or without apply-to-all,
// leaves exactly the files it says.
TEST_F(KMSFileTransferTest, TakenNamesAreAskedWithoutStoppingTheTransfer) {
    using Popup = MTFileTransferSelectOptionPopupController;
    auto applyToAll = [](Popup* p) {
        p->btnCheckBox()->setChecked(true);
        emit p->btnCheckBox()->clicked();
    };
    const struct {
        const char* name;
        std::vector<std::function<void(Popup*)>> answers;  // one per question, in order
        QStringList questions;
        QStringList expected;  // name: "old" (kept from before) or "new" (the phone's)
        bool phoneToldCancel;
    } cases[] = {
        {"replace_all",
         {[&](Popup* p) { applyToAll(p), p->overWrite()->click(); }},
         {"a.txt -> a(1).txt (2)"},
         {"a.txt new", "b.txt new", "c.txt new"},
         false},
        {"keep_both_each",
         {[](Popup* p) { p->changeName()->click(); }, [](Popup* p) { p->changeName()->click(); }},
         {"a.txt -> a(1).txt (2)", "b.txt -> b(1).txt (1)"},
         {"a(1).txt new", "a.txt old", "b(1).txt new", "b.txt old", "c.txt new"},
         false},
        {"do_not_copy_all",
         {[&](Popup* p) { applyToAll(p), p->notCopy()->click(); }},
         {"a.txt -> a(1).txt (2)"},
         {"a.txt old", "b.txt old", "c.txt new"},
         false},
        {"skip_then_replace",
         {[](Popup* p) { emit p->btnSkip()->clicked(); }, [](Popup* p) { p->overWrite()->click(); }},
         {"a.txt -> a(1).txt (2)", "b.txt -> b(1).txt (1)"},
         {"a.txt old", "b.txt new", "c.txt new"},
         false},
        {"cancel",
         {[](Popup* p) { emit p->btnCancel()->clicked(); }},
         {"a.txt -> a(1).txt (2)"},
         {"a.txt old", "b.txt old"},
         true},
    };
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        writeFile(source() + '/' + name, 300 * 1024, name[0]);
    }
    const QByteArray oldBytes = "kept from before";
    services_.transfer.popupQuestions = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dest()).removeRecursively();
        QDir().mkpath(dest());
        for (const char* name : {"a.txt", "b.txt"}) {
            QFile old(dest() + '/' + name);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(oldBytes);
        }
        lines_.clear();
        services_.transfer.questions.clear();
        ASSERT_TRUE(phone(QString("send-files %1").arg(source())));
        for (const auto& answer : c.answers) {
            ASSERT_TRUE(waitFor([&] { return !services_.transfer.openQuestion.isNull(); }))
                << "asked so far: " << qPrintable(services_.transfer.questions.join(", "));
            // The phone is done before anyone answers.
            ASSERT_TRUE(waitFor([&] { return has("sent-files done"); }));
            answer(services_.transfer.openQuestion);
        }
        ASSERT_TRUE(waitFor([&] { return !controller_->downloader() && !services_.downloading; }));
        EXPECT_EQ(services_.transfer.questions, c.questions);
        QStringList found;
        for (const QString& entry : treeOf(dest())) {
            const QString file = entry.section(' ', 0, 0);
            const QByteArray sum = entry.section(' ', 1).toUtf8();
            const QString phoneName = file.contains("(1)") ? file.left(1) + ".txt" : file;
            found << file + (sum == sha256Of(source() + '/' + phoneName) ? " new" : " old");
            if (!found.last().endsWith("new")) {
                QFile f(dest() + '/' + file);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_EQ(f.readAll(), oldBytes) << qPrintable(file);
            }
        }
        EXPECT_EQ(found, c.expected);
        if (c.phoneToldCancel) {
            EXPECT_TRUE(waitFor([&] { return has("file-receive-canceled"); }));
        } else {
            EXPECT_FALSE(has("file-receive-canceled"));
        }
    }
}

// The phone's paste asks for the files on the desktop clipboard: while a download runs nothing is
// offered; afterwards the next paste sends them as a clipboard paste. Had the first gone too,
// the phone would have had two offers.
TEST_F(KMSFileTransferTest, APasteOnThePhoneOffersTheClipboardsFilesOnlyWhenNoTransferRuns) {
    writeFile(source() + "/pasted.txt", 700, 'p');
    services_.clipboardFiles = {source() + "/pasted.txt"};
    auto paste = [](int id) {
        NotificationCenter::defaultCenter().post(QStringLiteral("GetKMSDragDropIDFromMain"), {},
                                                 {{QStringLiteral("DragDropID"), id}});
    };
    services_.downloading = true;
    paste(41);
    services_.downloading = false;
    paste(42);
    ASSERT_TRUE(waitFor([&] { return phone_->receivedFiles().size() == 1 && !services_.uploading; }))
        << qPrintable(lines_.join('\n'));
    EXPECT_EQ(treeOf(phoneDir()), QStringList{"pasted.txt " + sha256Of(source() + "/pasted.txt")});
    EXPECT_EQ(count("request REQ InitFileTransfer"), 1) << qPrintable(lines_.join('\n'));
    EXPECT_EQ(count("SEND_FILE_NOTIFICATION"), 1);
}

// A phone that takes no folders over this channel: files released on it with a folder among them
// are refused with the alert and nothing is offered; files alone go.
class KMSFileTransferWithoutFoldersTest : public KMSFileTransferTest {
protected:
    QStringList phoneFeatures() const override { return {}; }
};

TEST_F(KMSFileTransferWithoutFoldersTest, FilesReleasedOnThePhoneWithAFolderAreRefused) {
    writeFile(source() + "/tree/a.txt", 10, 'a');
    writeFile(source() + "/b.txt", 20, 'b');
    controller_->sendFileWithFileURLs({source() + "/tree", source() + "/b.txt"});
    EXPECT_EQ(services_.alerts,
              QStringList{"Error: Your Device doesnot support transfer Folder in KMS mode"});
    controller_->sendFileWithFileURLs({source() + "/b.txt"});
    ASSERT_TRUE(waitFor([&] { return phone_->receivedFiles().size() == 1 && !services_.uploading; }))
        << qPrintable(lines_.join('\n'));
    EXPECT_EQ(count("request REQ InitFileTransfer"), 1) << qPrintable(lines_.join('\n'));
    EXPECT_EQ(count("SEND_FILE_NOTIFICATION"), 1);
}

// A large file behind an open duplicate-name question waits in the phone: the file connection's
// bounded queue fills and it stops reading, so this process (the phone included) holds a few MiB,
// not the file; the answer lets it through whole.
TEST_F(KMSFileTransferTest, AFileBehindAnOpenQuestionWaitsInThePhoneNotInMemory) {
    constexpr qint64 kBig = 128 << 20;
    constexpr qint64 kBound = 48 << 20;
    writeFile(source() + "/a.txt", 4096, 'a');
    {
        // Sparse: its holes read as zeros and take no disk.
        QFile big(source() + "/b.bin");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(kBig));
    }
    {
        QFile old(dest() + "/a.txt");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("kept from before");
    }
    services_.transfer.popupQuestions = true;
    ASSERT_TRUE(phone(QString("send-files %1").arg(source())));
    ASSERT_TRUE(waitFor([&] { return !services_.transfer.openQuestion.isNull(); }));
    const qint64 atQuestion = residentBytes();
    ASSERT_GT(atQuestion, 0);
    auto* files =
        dynamic_cast<KMSThreadedFileSocketOperator*>(controller_->kmsCommunicator()->fileSocketOperator());
    ASSERT_TRUE(files);
    // Either the connection stops reading, or the phone gets the whole file out while the
    // question is open.
    ASSERT_TRUE(waitFor([&] { return files->isReadingPaused() || has("sent-files done"); }));
    EXPECT_FALSE(has("sent-files done")) << "the phone sent the whole file behind the question";
    EXPECT_LT(residentBytes() - atQuestion, kBound);

    services_.transfer.openQuestion->overWrite()->click();
    ASSERT_TRUE(waitFor([&] { return !controller_->downloader() && !services_.downloading; }));
    EXPECT_TRUE(has("sent-files done"));
    EXPECT_EQ(services_.transfer.results.value(services_.transfer.results.size() - 1), "whole");
    EXPECT_EQ(QFileInfo(dest() + "/b.bin").size(), kBig);
    EXPECT_EQ(sha256Of(dest() + "/a.txt"), sha256Of(source() + "/a.txt"));
}
