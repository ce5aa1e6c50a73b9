// The screen-sharing download with the windows the user sees (offscreen): the progress popup that
// the phone's announcement opened in its connecting phase follows the set over HTTP from the
// simulated phone's file server and ends with the set's result, the download counts as running
// for as long as the set does, and a name that is taken is asked in the question window before the
// file is fetched, its answer honoured.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include "PhoneFileSetSupport.h"
#include "files/TransferServices.h"
#include "phonesim/phone/PhoneFiles.h"
#include "support/TestSupport.h"
#include "transfer/MTFileTransferProgressPopups.h"
#include "transfer/MTFileTransferSelectOptionPopupController.h"
#include "transfer/PTLFileSetDownloader.h"
#include "transfer/TransferPopupServices.h"

using phonesim::phone::PhoneFileEntry;
using phonesim::phone::PhoneFileMode;
using phonesim::phone::PhoneFileServer;

namespace {

const bool kWidgets = tvtest::wantWidgets();

// What the popups and the set tell the application.
class RecordingPopupServices : public TransferPopupServices {
public:
    RecordingPopupServices() { TransferPopupServices::setInstance(this); }
    ~RecordingPopupServices() override { TransferPopupServices::setInstance(nullptr); }
    void showCompletionNotice(const QString& title, const QString& path) override {
        notices << title + " | " + path;
    }
    void setTransferingFileDownload(bool on) override { downloading = on; }
    QStringList notices;
    bool downloading = false;
};

// The windows of the running application, on a popup manager of the test's own.
class WindowServices : public TLTransferServices {
public:
    explicit WindowServices(MLPopupManager& manager) : manager_(manager) {}
    TLFileDownloadPopup* showFileDownloadPopup(const TLFileList& files, const QString& folder,
                                               TLFileDownloadPopupDelegate* delegate) override {
        return showFileDownloadProgressPopup(manager_, files, folder, delegate);
    }
    void askDuplicateName(const TLDuplicateQuestion& question,
                          std::function<void(TLDuplicateChoice, bool)> answer) override {
        questions << question;
        question_ = askDuplicateNameWithPopup(question, std::move(answer));
    }
    void withdrawDuplicateQuestion() override { ::withdrawDuplicateQuestion(question_); }
    MTFileTransferSelectOptionPopupController* openQuestion() const {
        return question_ && !question_->isClosed() ? question_.data() : nullptr;
    }
    QList<TLDuplicateQuestion> questions;

private:
    MLPopupManager& manager_;
    QPointer<MTFileTransferSelectOptionPopupController> question_;
};

using transfertest::EndRecorder;

class ScreenShareDownloadPopupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        static const bool registered = (registerTransferPopupClasses(), true);
        (void)registered;
        ASSERT_TRUE(server_.listen());
        QObject::connect(&server_, &PhoneFileServer::requested,
                         [this](const QString& path, const QByteArray&, int) { requested_ << path; });
    }
    void TearDown() override { manager_.closeAllPopups(); }

    TLFileList records() const { return transfertest::phoneFileRecords(server_); }
    std::shared_ptr<PTLFileSetDownloader> start(bool selectionPopup) {
        PTLDownloadConnection phone;
        phone.peerAddress = QStringLiteral("127.0.0.1");
        auto set = MTOperator::create<PTLFileSetDownloader>(records(), phone, &windows_);
        set->setDestinationDirectory(dir_.path());
        set->setIsSupportSelectionPopup(selectionPopup);
        set->setParentOperator(&parent_);
        set->start();
        return set;
    }
    void put(const char* name) {
        QFile f(dir_.path() + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    QStringList folder() const { return transfertest::filesIn(dir_.path()); }
    QByteArray contentOf(const QString& name) const { return transfertest::contentOf(dir_.path(), name); }

    RecordingPopupServices services_;
    MLPopupManager manager_;
    WindowServices windows_{manager_};
    PhoneFileServer server_;
    QTemporaryDir dir_;
    QStringList requested_;
    EndRecorder parent_;
};

}  // namespace

// The connecting popup becomes the set's progress popup; the download runs from the set's start
// to its end; the end says what became of the set, and only a whole set gets its notice.
TEST_F(ScreenShareDownloadPopupsTest, ProgressPopupFollowsTheSetToItsResult) {
    const struct {
        const char* name;
        QList<PhoneFileMode> modes;
        bool whole;
    } cases[] = {{"whole", {}, true}, {"not_found", {PhoneFileMode::Whole, PhoneFileMode::NotFound}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parent_.ended = false;
        services_.notices.clear();
        server_.setFiles({{"a.bin", 200000, true}, {QStringLiteral("b-%1.bin").arg(c.name), 100000, true}});
        server_.setModes(c.modes);

        QPointer<MTFileTransferProgressPopup> popup = qobject_cast<MTFileTransferProgressPopup*>(
            manager_.showFileDownloadConnectingPopupDelegate(nullptr));
        ASSERT_TRUE(popup);
        ASSERT_TRUE(popup->isPreparing());
        QString endText;
        QObject::connect(popup, &MLPopupWindowController::popupClosed,
                         [&endText, popup] { endText = popup->transferInformation()->text(); });

        auto set = start(false);
        ASSERT_TRUE(tvtest::waitFor([&] { return !popup || !popup->isPreparing(); }));
        ASSERT_TRUE(popup) << "the connecting popup shows the set's progress";
        EXPECT_TRUE(popup->transferInformation()->text().startsWith("Copying 2 items"));
        ASSERT_TRUE(tvtest::waitFor([&] { return parent_.ended || services_.downloading; }));
        EXPECT_TRUE(services_.downloading) << "the download runs while the set does";

        ASSERT_TRUE(tvtest::waitFor([&] { return parent_.ended; }));
        EXPECT_FALSE(services_.downloading) << "and no longer once it ended";
        EXPECT_TRUE(tvtest::waitFor([&] { return popup.isNull(); })) << "the popup closes with the set";
        if (c.whole) {
            EXPECT_FALSE(parent_.error);
            EXPECT_EQ(endText, MTFileTransferProgressPopup::succeededText());
            EXPECT_EQ(services_.notices,
                      QStringList{MTFileTransferProgressPopup::succeededText() + " | " + dir_.path()});
        } else {
            EXPECT_TRUE(parent_.error);
            EXPECT_EQ(endText, MTFileTransferProgressPopup::stoppedText());
            EXPECT_EQ(services_.notices, QStringList());
        }
    }
}

// a.bin and c.bin are taken, b.bin is not: the question comes before a taken file is fetched, with
// the pending count and the name keep both would give, and each answer is honoured. Without the
// phone's support for the question a taken name is always kept and the new file numbered.
TEST_F(ScreenShareDownloadPopupsTest, TakenNameIsAskedBeforeTheFileIsFetched) {
    using Popup = MTFileTransferSelectOptionPopupController;
    const struct {
        const char* name;
        bool selectionPopup;
        std::function<void(Popup*)> answer;
        int questions;
        QStringList folder;
        QStringList fetched;
        bool whole;
        bool replaced;  // a.bin holds the phone's file
    } cases[] = {
        {"no_question",
         false,
         {},
         0,
         {"a(1).bin", "a.bin", "b.bin", "c(1).bin", "c.bin"},
         {"/files/0", "/files/1", "/files/2"},
         true,
         false},
        {"replace_for_all",
         true,
         [](Popup* p) {
             NotificationCenter::defaultCenter().post(SelectOptionNotification::CLICKCHECKBOX);
             p->overWrite()->click();
         },
         1,
         {"a.bin", "b.bin", "c.bin"},
         {"/files/0", "/files/1", "/files/2"},
         true,
         true},
        {"keep_both_each",
         true,
         [](Popup* p) { p->changeName()->click(); },
         2,
         {"a(1).bin", "a.bin", "b.bin", "c(1).bin", "c.bin"},
         {"/files/0", "/files/1", "/files/2"},
         true,
         false},
        // Not copying the last record ends the set before its end: it did not bring every file.
        {"do_not_copy_each",
         true,
         [](Popup* p) { p->notCopy()->click(); },
         2,
         {"a.bin", "b.bin", "c.bin"},
         {"/files/1"},
         false,
         false},
        {"cancel",
         true,
         [](Popup* p) { emit p->btnCancel()->clicked(); },
         1,
         {"a.bin", "c.bin"},
         {},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        put("a.bin");
        put("c.bin");
        parent_.ended = false;
        requested_.clear();
        windows_.questions.clear();
        server_.setFiles({{"a.bin", 100, true}, {"b.bin", 100, true}, {"c.bin", 100, true}});

        auto set = start(c.selectionPopup);
        while (!parent_.ended) {
            ASSERT_TRUE(tvtest::waitFor([&] { return parent_.ended || windows_.openQuestion(); }));
            if (Popup* question = windows_.openQuestion()) {
                EXPECT_FALSE(requested_.contains(QStringLiteral("/files/%1").arg(set->currentIndex())))
                    << "asked before the taken file is fetched";
                c.answer(question);
            }
        }
        ASSERT_EQ(windows_.questions.size(), c.questions);
        if (c.questions > 0) {
            EXPECT_EQ(windows_.questions.first().fileName, "a.bin");
            EXPECT_EQ(windows_.questions.first().keepBothName, "a(1).bin");
            EXPECT_EQ(windows_.questions.first().pendingCount, 2);
        }
        EXPECT_EQ(!parent_.error, c.whole);
        EXPECT_EQ(folder(), c.folder);
        QStringList fetched = requested_;
        fetched.removeDuplicates();
        EXPECT_EQ(fetched, c.fetched);
        EXPECT_EQ(contentOf("a.bin") == PhoneFileServer::content(0, 100), c.replaced);
        EXPECT_FALSE(windows_.openQuestion());
    }
}

// The set stops (the phone went) while its question is open: the question goes without an answer.
TEST_F(ScreenShareDownloadPopupsTest, QuestionGoesWithTheSet) {
    put("a.bin");
    server_.setFiles({{"a.bin", 100, true}});
    auto set = start(true);
    ASSERT_TRUE(tvtest::waitFor([&] { return windows_.openQuestion() != nullptr; }));
    QPointer<MTFileTransferSelectOptionPopupController> question = windows_.openQuestion();
    EXPECT_EQ(set->currentFileDownloader(), nullptr) << "nothing is fetched while the user decides";
    set->stopFileTransfer();
    ASSERT_TRUE(tvtest::waitFor([&] { return parent_.ended; }));
    EXPECT_TRUE(!question || question->isClosed());
    EXPECT_EQ(contentOf("a.bin"), "old");
    EXPECT_TRUE(requested_.isEmpty());
}
