// The transfer popups offscreen: the progress popup through its phases, its cancel paths, the end
// that carries the set's result (a failed or cancelled set never says it succeeded), the
// duplicate-name question with its five choices and apply-to-all, and the notices.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPointer>

#include "files/FileUtil.h"
#include "files/TransferServices.h"
#include "foundation/NotificationCenter.h"
#include "support/TestSupport.h"
#include "transfer/MTFileTransferProgressPopups.h"
#include "transfer/MTFileTransferSelectOptionPopupController.h"
#include "transfer/MTTransferNoticePopups.h"
#include "transfer/TransferPopupServices.h"

namespace {

const bool kWidgets = tvtest::wantWidgets();

std::shared_ptr<TLFile> record(const QString& name, qint64 size) {
    auto file = std::make_shared<TLFile>();
    file->setFileName(name);
    file->setFileSize(size);
    return file;
}

class RecordingServices : public TransferPopupServices {
public:
    RecordingServices() { TransferPopupServices::setInstance(this); }
    ~RecordingServices() override { TransferPopupServices::setInstance(nullptr); }
    QString deviceName() override { return QStringLiteral("Galaxy"); }
    void setIsTranferWorkingPopup(bool on) override { working = on; }
    void changeWindowCount(bool up) override { windowCount += up ? 1 : -1; }
    void showCompletionNotice(const QString& title, const QString& path) override {
        notices << title + " | " + path;
    }
    void setFileTransferStatus(bool upload, double percent) override {
        (upload ? uploadStatus : downloadStatus) = percent;
    }
    bool working = false;
    int windowCount = 0;
    QStringList notices;
    double uploadStatus = -1;
    double downloadStatus = -1;
};

class DownloadDelegate : public TLFileDownloadPopupDelegate {
public:
    void fileTransferPopupControllerDidCancelByUser() override { ++cancels; }
    int cancels = 0;
};

class UploadDelegate : public TLFileUploadPopupDelegate {
public:
    void fileTransferPopupControllerDidCancelByUser() override { ++cancels; }
    QVariantMap transferFileInfo() override {
        return sent < 0 ? QVariantMap() : QVariantMap{{QStringLiteral("BYTES_TRANSFER"), quint64(sent)}};
    }
    int cancels = 0;
    qint64 sent = -1;
};

class TransferPopupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        static const bool registered = (registerTransferPopupClasses(), true);
        (void)registered;
        observers_.add(PopupNotification::ShowFileTransferStopPopup, [this](const Notification& n) {
            stopNotices << n.userInfo.value("MESSAGE").toString();
        });
        observers_.add(PopupNotification::dockerIconActionStatus,
                       [this](const Notification& n) { dockerStatus << n.userInfo; });
    }
    void TearDown() override {
        manager_.closeAllPopups();
        // A closed popup goes at the next turn of the event loop and still names the manager as
        // its delegate until then: it goes before the manager does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        observers_.clear();
    }

    // The download popup of a set, as the set downloader gets it.
    MTFileTransferProgressPopup* download(const TLFileList& files, TLFileDownloadPopupDelegate* delegate,
                                          TLFileDownloadPopup** link) {
        *link = showFileDownloadProgressPopup(manager_, files, QStringLiteral("Downloads"), delegate);
        auto* l = dynamic_cast<MTFileDownloadPopupLink*>(*link);
        return l ? l->popup() : nullptr;
    }
    static bool gone(const QPointer<MTFileTransferProgressPopup>& p) {
        return tvtest::waitFor([&] { return p.isNull(); });
    }

    RecordingServices services_;
    MLPopupManager manager_;
    NotificationObserverSet observers_;
    QStringList stopNotices;
    QList<QVariantMap> dockerStatus;
};

}  // namespace

TEST_F(TransferPopupsTest, DownloadGoesFromConnectingThroughEachFileToItsEnd) {
    MLPopupWindowController* connecting = manager_.showFileDownloadConnectingPopupDelegate(nullptr);
    auto* popup = qobject_cast<MTFileTransferProgressPopup*>(connecting);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isPreparing());
    EXPECT_EQ(popup->windowTitle(), "Copy to PC");
    EXPECT_EQ(popup->transferInformation()->text(), "Preparing to receive files...");
    EXPECT_EQ(popup->fileName()->text(), "Connecting to Galaxy...");
    EXPECT_TRUE(popup->remainingItems()->isHidden());
    EXPECT_TRUE(services_.working);
    EXPECT_EQ(services_.windowCount, 1);

    // The set starts: the connecting popup turns into the progress popup.
    DownloadDelegate delegate;
    TLFileDownloadPopup* link = nullptr;
    const TLFileList files{record("DCIM/a.jpg", 1000), record("b.txt", 3000)};
    ASSERT_EQ(download(files, &delegate, &link), popup);
    EXPECT_FALSE(popup->isPreparing());
    EXPECT_EQ(popup->transferInformation()->text(),
              QString("Copying 2 items (%1)...").arg(FileUtil::stringFromByteCount(4000)));
    EXPECT_EQ(popup->remainingItems()->text(), "Galaxy > Downloads");
    link->setSavedPath("/home/u/Downloads");
    link->didFileTransferFinished(false);
    EXPECT_FALSE(popup->cancelButton()->isHidden());

    link->didStartDownloadingNextFile();
    EXPECT_EQ(popup->fileName()->text(), "a.jpg");
    link->didProgressDownloadingFileWithBytes(500);
    EXPECT_EQ(popup->percentageField()->text(), "13%");
    link->setEstimatedRemainingTime(42);
    EXPECT_EQ(popup->processingTime()->text(), FileUtil::remainTimeText(42));
    EXPECT_TRUE(popup->processingTime()->isHidden());
    link->setEstimatedRemainingTime(-1);  // unknown: the last estimate stays
    EXPECT_EQ(popup->estimatedRemainingTime(), 42);
    link->didProgressDownloadingFileWithBytes(1000);
    link->didStartDownloadingNextFile();
    EXPECT_EQ(popup->fileName()->text(), "b.txt");
    link->didProgressDownloadingFileWithBytes(3000);
    EXPECT_EQ(popup->percentageField()->text(), "100%");
    EXPECT_DOUBLE_EQ(popup->progressBar()->value(), 1.0);
    EXPECT_DOUBLE_EQ(services_.downloadStatus, 100);

    QPointer<MTFileTransferProgressPopup> watch(popup);
    link->didFileTransferFinishedWithResult(std::nullopt);
    EXPECT_TRUE(gone(watch));
    EXPECT_EQ(services_.notices, QStringList{"File transfer succeeded. | /home/u/Downloads"});
    EXPECT_TRUE(stopNotices.isEmpty());
    EXPECT_FALSE(services_.working);
    EXPECT_EQ(services_.windowCount, 0);
    EXPECT_EQ(services_.downloadStatus, -1);
    EXPECT_EQ(delegate.cancels, 0);
}

TEST_F(TransferPopupsTest, OneRecordUsesTheSingularTextAndASkippedFileStillFillsTheBar) {
    TLFileDownloadPopup* link = nullptr;
    auto* popup = download({record("only.bin", 2048)}, nullptr, &link);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->transferInformation()->text(),
              QString("Copying 1 item (%1)...").arg(FileUtil::stringFromByteCount(2048)));
    link->didStartDownloadingNextFile();
    link->didProgressDownloadingFileWithBytes(100);
    link->didSkipCurrentFile();
    EXPECT_EQ(popup->percentageField()->text(), "100%");
    EXPECT_EQ(popup->remainingItems()->text(),
              QString("0 items left (%1)").arg(FileUtil::stringFromByteCount(0)));
    link->didFileTransferFinishedWithResult(std::nullopt);
}

// The end of a set with each result: only a set without an error says it succeeded.
TEST_F(TransferPopupsTest, TheEndCarriesTheSetsResult) {
    const Error failed{"KMSFileSetDownloaderDomain", 3, "The phone could not send the files."};
    const Error cancelled{"KMSFileSetDownloaderDomain", 1, "KMS File Download is Canceled by User."};
    const struct {
        const char* name;
        bool userCancels;
        OptionalError result;
        bool succeeded;
        bool stopNotice;
    } cases[] = {
        {"whole", false, std::nullopt, true, false},
        {"failed_on_the_phone", false, failed, false, true},
        {"cancelled_by_the_user", true, cancelled, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stopNotices.clear();
        services_.notices.clear();
        DownloadDelegate delegate;
        TLFileDownloadPopup* link = nullptr;
        QPointer<MTFileTransferProgressPopup> popup = download({record("x.bin", 10)}, &delegate, &link);
        ASSERT_TRUE(popup);
        link->setSavedPath("/dest");
        link->didStartDownloadingNextFile();
        if (c.userCancels) {
            popup->didClickCancelButton();
            EXPECT_EQ(delegate.cancels, 1);
            EXPECT_FALSE(popup->isClosed()) << "the set ends it";
        }
        QString lastText;
        QObject::connect(popup->transferInformation(), &QObject::destroyed, [] {});
        link->didFileTransferFinishedWithResult(c.result);
        ASSERT_FALSE(popup.isNull());  // freed later, after its close
        lastText = popup->transferInformation()->text();
        EXPECT_TRUE(popup->isClosed());
        EXPECT_EQ(lastText == MTFileTransferProgressPopup::succeededText(), c.succeeded)
            << qPrintable(lastText);
        EXPECT_EQ(lastText == MTFileTransferProgressPopup::stoppedText(), !c.succeeded)
            << qPrintable(lastText);
        EXPECT_EQ(services_.notices.size(), c.succeeded ? 1 : 0);
        // The notice says why the set stopped.
        EXPECT_EQ(stopNotices, c.stopNotice ? QStringList{MTFileTransferProgressPopup::stoppedText() +
                                                          "\n\nThe phone could not send the files."}
                                            : QStringList{});
        EXPECT_TRUE(gone(popup));
    }
}

TEST_F(TransferPopupsTest, AFailedFileRaisesOneStopNoticeAndTheEndAddsNone) {
    TLFileDownloadPopup* link = nullptr;
    QPointer<MTFileTransferProgressPopup> popup = download({record("x.bin", 10)}, nullptr, &link);
    ASSERT_TRUE(popup);
    link->didFailWithError(Error{"TLFileDownloaderErrorDomain", 2, "disk full"});
    EXPECT_TRUE(popup->isClosed());
    link->didFileTransferFinishedWithResult(Error{"TLFileDownloaderErrorDomain", 2, "disk full"});
    EXPECT_EQ(stopNotices.size(), 1);
    EXPECT_TRUE(services_.notices.isEmpty());
}

// Who hears a cancel, and whether the popup goes at once.
TEST_F(TransferPopupsTest, DownloadCancelPaths) {
    const struct {
        const char* name;
        bool withDelegate;
        std::function<void(MTFileTransferProgressPopup*)> act;
        int delegateTold;
        bool cancelledFlag;
        bool closedAtOnce;
    } cases[] = {
        {"cancel_button", true, [](auto* p) { p->didClickCancelButton(); }, 1, true, false},
        {"escape", true,
         [](auto*) { NotificationCenter::defaultCenter().post(QStringLiteral("cancelOperation")); }, 1, true,
         false},
        {"window_closed", true, [](auto* p) { p->close(); }, 1, true, true},
        {"own_close_button_goes_on_without_popup", true, [](auto* p) { p->didClickCloseButton(); }, 0, false,
         true},
        {"cancel_while_connecting", false, [](auto* p) { p->didClickCancelButton(); }, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadDelegate delegate;
        TLFileDownloadPopup* link = nullptr;
        QPointer<MTFileTransferProgressPopup> popup =
            download({record("x.bin", 10)}, c.withDelegate ? &delegate : nullptr, &link);
        ASSERT_TRUE(popup);
        c.act(popup);
        EXPECT_EQ(delegate.cancels, c.delegateTold);
        EXPECT_EQ(popup->isCancelled(), c.cancelledFlag);
        EXPECT_EQ(popup->isClosed(), c.closedAtOnce);
        // The set ends later; its link stays valid whether or not the window is still there.
        link->didProgressDownloadingFileWithBytes(5);
        link->didFileTransferFinishedWithResult(Error{"d", 1, "cancelled"});
        EXPECT_TRUE(popup->isClosed());
        EXPECT_TRUE(gone(popup));
        EXPECT_TRUE(stopNotices.isEmpty() || !c.cancelledFlag);
        stopNotices.clear();
    }
}

TEST_F(TransferPopupsTest, UploadPollsItsProgressAndCancelsFromEachPath) {
    UploadDelegate delegate;
    TLFileUploadPopup* link = showFileUploadProgressPopup(
        manager_, {record("/home/u/a.bin", 400), record("/home/u/b.bin", 600)}, "u", &delegate);
    auto* popup = dynamic_cast<MTFileUploadPopupLink*>(link)->popup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->windowTitle(), "Copy to Torvane Vyn");
    EXPECT_EQ(popup->remainingItems()->text(), "u > Galaxy");
    link->didStartDownloadingNextFile();
    EXPECT_EQ(popup->fileName()->text(), "a.bin");
    delegate.sent = 200;
    EXPECT_TRUE(tvtest::waitFor([&] { return popup->percentageField()->text() == "20%"; }));

    // Escape: the upload is told, the popup stays until the upload ends.
    NotificationCenter::defaultCenter().post(QStringLiteral("cancelOperation"));
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_FALSE(popup->isClosed());
    QPointer<MTFileTransferProgressPopup> watch(popup);
    link->didFileTransferFinishedWithResult(Error{"KMSFileSetUploaderDomain", 1, "cancelled"});
    EXPECT_TRUE(gone(watch));
    EXPECT_TRUE(stopNotices.isEmpty());

    // Cancel and the close button: told, and the popup goes at once.
    for (bool viaClose : {false, true}) {
        UploadDelegate other;
        TLFileUploadPopup* next = showFileUploadProgressPopup(manager_, {record("/x", 1)}, "u", &other);
        QPointer<MTFileTransferProgressPopup> p = dynamic_cast<MTFileUploadPopupLink*>(next)->popup();
        viaClose ? p->didClickCloseButton() : p->didClickCancelButton();
        EXPECT_EQ(other.cancels, 1);
        EXPECT_TRUE(p->isClosed());
        next->didFileTransferFinishedWithResult(Error{"KMSFileSetUploaderDomain", 1, "cancelled"});
        EXPECT_TRUE(gone(p));
    }
    // An upload that fails on its way says so.
    TLFileUploadPopup* failing = showFileUploadProgressPopup(manager_, {record("/x", 1)}, "u", nullptr);
    failing->didFileTransferFinishedWithResult(Error{"KMSFileSetUploaderDomain", 3, "read failed"});
    EXPECT_EQ(stopNotices, QStringList{MTFileTransferProgressPopup::stoppedText() + "\n\nread failed"});
}

TEST_F(TransferPopupsTest, TheBarFillsFromTwoPercentOn) {
    EXPECT_EQ(FileTransferProgressIndicator::fillWidth(0.01, 1, 300), 0);
    EXPECT_DOUBLE_EQ(FileTransferProgressIndicator::fillWidth(0.02, 1, 300), 6);
    EXPECT_DOUBLE_EQ(FileTransferProgressIndicator::fillWidth(0.5, 1, 300), 150);
    EXPECT_EQ(FileTransferProgressIndicator::fillWidth(1, 0, 300), 0);  // nothing to divide
}

// ---- the duplicate-name question ----

namespace {

class Receiver : public MTDoublicateFileTrasferDownloadPopupControllerDelegate {
public:
    void replaceFile() override { calls << "replace"; }
    void noCopyAFile() override { calls << "noCopy"; }
    void keepBothFile() override { calls << "keepBoth"; }
    void applyAllFiles() override { calls << "applyAll"; }
    void skipThisFile() override { calls << "skip"; }
    void cancelAllFiles() override { calls << "cancel"; }
    QStringList calls;
};

}  // namespace

TEST_F(TransferPopupsTest, DuplicateQuestionHasFiveChoicesThatEachEndIt) {
    using Popup = MTFileTransferSelectOptionPopupController;
    const struct {
        const char* name;
        std::function<void(Popup*)> act;
        const char* call;
    } cases[] = {
        {"overwrite_area", [](Popup* p) { p->overWrite()->click(); }, "replace"},
        {"do_not_copy_area", [](Popup* p) { p->notCopy()->click(); }, "noCopy"},
        {"copy_area", [](Popup* p) { p->changeName()->click(); }, "keepBoth"},
        {"skip", [](Popup* p) { emit p->btnSkip()->clicked(); }, "skip"},
        {"cancel", [](Popup* p) { emit p->btnCancel()->clicked(); }, "cancel"},
        {"close_button", [](Popup* p) { emit p->btnClose()->clicked(); }, "cancel"},
        {"window_closed", [](Popup* p) { p->close(); }, "cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        QPointer<Popup> popup = new Popup(2, "a(1).txt");
        popup->setDelegated(&receiver);
        popup->showWindow();
        c.act(popup);
        EXPECT_EQ(receiver.calls, QStringList{c.call});
        EXPECT_TRUE(popup->isClosed());
        popup->overWrite()->click();  // a late click has no one to tell
        EXPECT_EQ(receiver.calls.size(), 1);
        EXPECT_TRUE(tvtest::waitFor([&] { return popup.isNull(); }));
    }
}

TEST_F(TransferPopupsTest, DuplicateQuestionLayoutFollowsThePendingCount) {
    MTFileTransferSelectOptionPopupController one(1, "a(1).txt");
    EXPECT_TRUE(one.numberFileSameView()->isHidden());
    EXPECT_EQ(one.footerView()->geometry().bottom() + 1, one.height() - 4);
    EXPECT_EQ(one.nameFileText()->text(), "The copied item will be named \"a(1).txt\"");

    MTFileTransferSelectOptionPopupController three(3, "b(1).txt");
    EXPECT_FALSE(three.numberFileSameView()->isHidden());
    EXPECT_EQ(three.numberFileSame()->text(), "Do the same for the next 3 conflicts");
    EXPECT_GE(three.height(), MTFileTransferSelectOptionPopupController::kHeight);
    EXPECT_EQ(three.footerView()->geometry().bottom() + 1, three.height());
    // Without the apply-to-all line the window is at least its 32 points lower.
    EXPECT_LE(one.height(), three.height() - 32);
}

// Every text of the question shows whole: each label is tall enough for its wrapped lines, lies
// inside its parent, and the parents inside the window; for a short and a long file name, with and
// without the apply-to-all line.
TEST_F(TransferPopupsTest, DuplicateQuestionTextsShowWhole) {
    struct Case {
        qint64 count;
        QString name;
    };
    const Case cases[] = {{1, "a(1).txt"},
                          {3, "b(1).txt"},
                          {3, "holiday photos from the long weekend by the sea, taken on the phone(1).jpeg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        MTFileTransferSelectOptionPopupController popup(c.count, c.name);
        popup.show();
        for (QLabel* label : popup.findChildren<QLabel*>()) {
            if (label->isHidden() || label->text().isEmpty() || !label->isVisibleTo(&popup)) {
                continue;
            }
            SCOPED_TRACE(label->objectName().toStdString());
            const int needed =
                label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed);
            if (!label->wordWrap()) {
                EXPECT_GE(label->width(), label->sizeHint().width());
            }
            for (QWidget* w = label; w != &popup; w = w->parentWidget()) {
                EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
                    << w->objectName().toStdString() << " leaves "
                    << w->parentWidget()->objectName().toStdString();
            }
        }
        // Nothing overlaps the footer's buttons.
        const QRect footer = popup.footerView()->geometry();
        for (QWidget* w : {static_cast<QWidget*>(popup.nameFileText()->parentWidget()),
                           static_cast<QWidget*>(popup.numberFileSameView())}) {
            if (w->isVisibleTo(&popup)) {
                EXPECT_LE(w->geometry().bottom(), footer.top()) << w->objectName().toStdString();
            }
        }
    }
}

TEST_F(TransferPopupsTest, ApplyToAllEndsAsTheBoxShows) {
    const struct {
        const char* name;
        int toggles;
        bool viaLabel;
        bool applyToAll;
    } cases[] = {{"never", 0, false, false},
                 {"once", 1, false, true},
                 {"twice", 2, false, false},
                 {"by_the_label", 1, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::pair<TLDuplicateChoice, bool>> answer;
        QPointer<MTFileTransferSelectOptionPopupController> popup =
            askDuplicateNameWithPopup({"a.txt", "a(1).txt", 3}, [&](TLDuplicateChoice choice, bool all) {
                answer = {choice, all};
            });
        for (int i = 0; i < c.toggles; ++i) {
            c.viaLabel ? NotificationCenter::defaultCenter().post(SelectOptionNotification::CLICKCHECKBOX)
                       : (popup->btnCheckBox()->setChecked(!popup->btnCheckBox()->checked()),
                          emit popup->btnCheckBox()->clicked());
        }
        EXPECT_EQ(popup->isCheck(), c.applyToAll);
        EXPECT_FALSE(answer) << "a toggle does not end the question";
        popup->didClickOver();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->first, TLDuplicateChoice::Replace);
        EXPECT_EQ(answer->second, c.applyToAll);
    }
    // The apply-all area of type 3 announces itself and nothing answers it.
    bool answered = false;
    QPointer<MTFileTransferSelectOptionPopupController> popup = askDuplicateNameWithPopup(
        {"a.txt", "a(1).txt", 2}, [&](TLDuplicateChoice, bool) { answered = true; });
    SelectionOptionView area;
    area.setViewType(SelectionOptionView::ApplyAll);
    area.click();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(popup->isClosed());
    // Withdrawn (the set ended): closed without an answer.
    withdrawDuplicateQuestion(popup);
    EXPECT_TRUE(popup->isClosed());
    EXPECT_FALSE(answered);
}

// ---- the notices ----

TEST_F(TransferPopupsTest, InterruptedTransferNoticeShowsOnceAndLowersTheCountOnClose) {
    const struct {
        const char* name;
        std::function<void(MTFileTransferInterruptedByOtherDragDropPopup*)> close;
    } cases[] = {
        {"ok", [](auto* p) { emit p->okButton()->clicked(); }},
        {"close_button", [](auto* p) { emit p->btnClose()->clicked(); }},
        {"mode_change",
         [](auto*) { NotificationCenter::defaultCenter().post(PopupNotification::CLOSE_CHANGE_MODE_POPUP); }},
        {"window_closed", [](auto* p) { p->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dockerStatus.clear();
        QPointer<MTFileTransferInterruptedByOtherDragDropPopup> popup =
            MTFileTransferInterruptedByOtherDragDropPopup::showOnce(nullptr);
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->messageString()->text(),
                  "You cannot send these files because another file transfer is already in progress");
        EXPECT_EQ(popup->windowTitle(), "Torvane Vyn");
        EXPECT_TRUE(services_.isInteruptPopup());
        EXPECT_EQ(services_.windowCount, 1);
        EXPECT_EQ(MTFileTransferInterruptedByOtherDragDropPopup::showOnce(nullptr), nullptr)
            << "one at a time";
        c.close(popup);
        EXPECT_FALSE(services_.isInteruptPopup());
        EXPECT_EQ(services_.windowCount, 0);
        ASSERT_EQ(dockerStatus.size(), 1);
        EXPECT_EQ(dockerStatus[0].value("usbStatus").toInt(), 1);
        EXPECT_EQ(dockerStatus[0].value("actionStatus").toInt(), 0);
        EXPECT_TRUE(tvtest::waitFor([&] { return popup.isNull(); }));
    }
}

TEST_F(TransferPopupsTest, SideBySideNoticeIsOnePopupOfTheManager) {
    manager_.showSidebysideTransferFilePopup();
    auto* first = qobject_cast<MTSideBySideTransferFilePopup*>(
        manager_.getPopupObject(QStringLiteral("MTSideBySideTransferFilePopup")));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->contentText()->text(),
              "Files can't be transferred while the phone screen is shown side by side.");
    EXPECT_FALSE(first->imgIcon()->pixmap().isNull());
    manager_.showSidebysideTransferFilePopup();
    EXPECT_EQ(manager_.getPopupObject(QStringLiteral("MTSideBySideTransferFilePopup")), first);
    QPointer<MTSideBySideTransferFilePopup> watch(first);
    emit first->okButton()->clicked();
    EXPECT_TRUE(tvtest::waitFor([&] { return watch.isNull(); }));
}

TEST_F(TransferPopupsTest, TransferErrorNoticeGrowsByWholeLines) {
    MTFileTransferStopPopupController notice;
    notice.setMessage("Short.");
    EXPECT_EQ(notice.size(), QSize(426, 123));
    EXPECT_EQ(notice.messageString()->geometry(), QRect(72, 123 - 55 - 36, 320, 36));
    // A message between 640 and 960 wide takes three lines.
    const QFontMetrics metrics(notice.messageString()->font());
    QString wide;
    while (metrics.horizontalAdvance(wide) < 700) {
        wide += "word ";
    }
    ASSERT_LT(metrics.horizontalAdvance(wide), 960);
    notice.setMessage(wide);
    EXPECT_EQ(notice.size(), QSize(426, 159));
}
