// The popup framework: one popup per class (a second show raises the first), the registry's
// repair and closing, placement and levels by the style bits, leaving full screen, the modal
// stop popup, the shared alert queueing errors, and the named show operations that reach
// higher subsystems through the services.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <thread>

#include "PopupTestSupport.h"
#include "foundation/VynDeskLogger.h"
#include "widgets/ConfirmationPopups.h"

namespace {

// The run's log goes to a folder of its own: a test started in the same second beside this one
// would otherwise empty the log file this one reads back.
const bool kLogOfItsOwn = tvtest::wantOwnDataHome();

// A plain popup class of the tests' own, registered under its class name.
class TestPopup : public MLPopupWindowController {
public:
    explicit TestPopup(int style = kDefaultStyle) : MLPopupWindowController(style) { setFixedSize(200, 100); }
};

class OtherTestPopup : public MLPopupWindowController {
public:
    OtherTestPopup() { setFixedSize(120, 80); }
};

// A progress popup of the transfer subsystem, as far as the manager sees it.
class TransferPopup : public MLPopupWindowController, public MLFileTransferPopup {
public:
    TransferPopup() { setFixedSize(300, 90); }
    void setTransferDelegate(QObject* d) override { delegates << d; }
    void startConnectingPopup() override { connecting = true; }
    void setIsConnecting(bool c) override { connecting = c; }
    bool isConnecting() const override { return connecting; }
    void startWithFiles(const QStringList& f, const QString&) override {
        files = f;
        connecting = false;
    }
    QList<QObject*> delegates;
    QStringList files;
    bool connecting = false;
};

struct RecordingDelegate : MLPopupWindowControllerDelegate {
    int closes = 0;
    void popupWillClose(MLPopupWindowController*) override { ++closes; }
};

class PopupFramework : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        MLPopupManager::registerPopupClass("TestPopup", [this] {
            ++made;
            return new TestPopup();
        });
        MLPopupManager::registerPopupClass("OtherTestPopup", [] { return new OtherTestPopup(); });
        manager = std::make_unique<MLPopupManager>();
    }
    void TearDown() override {
        manager->closeAllPopups();
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    FakePopupServices services;
    std::unique_ptr<MLPopupManager> manager;
    int made = 0;
};

int alreadyExistLines() {
    QFile file(VynDeskLogger::logFilePath());
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("TestPopup already exist return")) : 0;
}

TEST_F(PopupFramework, ASecondShowRaisesTheOpenPopupInsteadOfMakingAnother) {
    const int linesBefore = alreadyExistLines();
    QPointer<MLPopupWindowController> first = manager->showPopup("TestPopup");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    first->move(10, 10);  // the user moved it: a raise does not place it again
    QPointer<MLPopupWindowController> second = manager->showPopup("TestPopup");
    EXPECT_EQ(first, second);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(alreadyExistLines(), linesBefore + 1);
    EXPECT_EQ(first->pos(), QPoint(10, 10));
    EXPECT_EQ(manager->shownPopupOrder(), QStringList{"TestPopup"});
    EXPECT_EQ(manager->showPopupMore("TestPopup"), first.data());
    EXPECT_EQ(made, 1);
}

TEST_F(PopupFramework, ClosingByTheWindowLeavesTheRegistryAndTheNextShowMakesANewPopup) {
    QPointer<MLPopupWindowController> first = manager->showPopup("TestPopup");
    ASSERT_TRUE(first);
    first->move(5, 5);
    first->close();  // the window's own close button
    EXPECT_TRUE(first->isClosed());
    EXPECT_EQ(manager->getPopupObject("TestPopup"), nullptr);
    EXPECT_TRUE(manager->shownPopupOrder().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "a closed popup frees itself";

    MLPopupWindowController* again = manager->showPopup("TestPopup");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(again->pos(), services.centerOrigin) << "a new popup is placed again";
}

TEST_F(PopupFramework, CloseAllClosesEveryPopupSilentlyAndEmptiesTheRegistry) {
    RecordingDelegate recorder;
    QList<QPointer<MLPopupWindowController>> popups;
    for (const char* name : {"TestPopup", "OtherTestPopup", "MTClosePTLWindowController"}) {
        popups << manager->showPopup(name);
        ASSERT_TRUE(popups.last()) << name;
    }
    popups[0]->setPopupDelegate(&recorder);
    int closedSignals = 0;
    for (const auto& p : popups) {
        QObject::connect(p, &MLPopupWindowController::popupClosed, [&] { ++closedSignals; });
    }
    manager->closeAllPopups();
    EXPECT_EQ(closedSignals, 3);
    EXPECT_EQ(recorder.closes, 0) << "no delegate is told";
    EXPECT_TRUE(manager->registeredClasses().isEmpty());
    EXPECT_TRUE(manager->shownPopupOrder().isEmpty());
    for (const auto& p : popups) {
        EXPECT_FALSE(p->isVisible());
    }
}

TEST_F(PopupFramework, AListedClassWithoutPopupIsRepairedAtTheNextShow) {
    MLPopupWindowController* popup = manager->showPopup("TestPopup");
    ASSERT_NE(popup, nullptr);
    // Closed without telling the manager: the class stays listed, its popup is gone.
    popup->setIgnoreNotify(true);
    popup->closePopup();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(manager->getPopupObject("TestPopup"), nullptr);
    EXPECT_EQ(manager->shownPopupOrder(), QStringList{"TestPopup"});
    MLPopupWindowController* again = manager->showPopup("TestPopup");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(manager->shownPopupOrder(), QStringList{"TestPopup"});
}

TEST_F(PopupFramework, StyleBitsPlaceAndLevelTheWindowWhenItLoads) {
    struct Case {
        int style;
        PopupWindowLevel recent;
        bool centred;
        bool onTop;
    };
    const Case cases[] = {
        {17, PopupWindowLevel::Normal, true, false},
        {17, PopupWindowLevel::Floating, true, true},
        {1, PopupWindowLevel::Floating, true, false},
        {0, PopupWindowLevel::Floating, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        services.recentLevel = c.recent;
        auto* popup = new TestPopup(c.style);
        popup->move(7, 9);
        popup->showWindow();
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->pos() == services.centerOrigin, c.centred);
        if (!c.centred) {
            EXPECT_EQ(popup->pos(), QPoint(7, 9));
        }
        EXPECT_EQ(bool(popup->windowFlags() & Qt::WindowStaysOnTopHint), c.onTop);
        popup->closePopup();
    }
}

TEST_F(PopupFramework, StyleTwoCentresOnTheScreenUnderThePointer) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QCursor::setPos(screen->geometry().center());
    if (!screen->geometry().contains(QCursor::pos())) {
        GTEST_SKIP() << "this platform does not move the pointer";
    }
    auto* popup = new TestPopup(18);
    popup->showWindow();
    const QRect g = screen->geometry();
    EXPECT_EQ(popup->pos(), QPoint(g.x() + (g.width() - 200) / 2, g.y() + (g.height() - 100) / 2));
    popup->closePopup();
}

TEST_F(PopupFramework, ShowWindowLeavesFullScreenFirstButShowMoreDoesNot) {
    services.fullScreenVisible = true;
    manager->showPopup("TestPopup");
    EXPECT_EQ(services.returnSizes, 1);
    MLPopupWindowController* more = manager->showPopupMore("OtherTestPopup");
    EXPECT_EQ(services.returnSizes, 1);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->level(), PopupWindowLevel::ScreenSaver);
    EXPECT_TRUE(more->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(PopupFramework, TheStopPopupIsModalWithoutALoopOfItsOwn) {
    MLPopupManager::registerPopupClass("MTFileTransferStopPopupController", [] { return new TestPopup(); });
    // The show returns with the popup up: the caller's code goes on, and whatever ends the popup
    // (the user, the application's end) does so from the one event loop.
    QPointer<MLPopupWindowController> popup = manager->showPopup("MTFileTransferStopPopupController");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(manager->shownPopupOrder(), QStringList{"MTFileTransferStopPopupController"});
    popup->closePopup();
    EXPECT_EQ(manager->getPopupObject("MTFileTransferStopPopupController"), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    // The next show repairs the listed class without a popup and shows a new one.
    popup = manager->showPopup("MTFileTransferStopPopupController");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(manager->shownPopupOrder(), QStringList{"MTFileTransferStopPopupController"});
    // The application's end while it is up: every popup closes and frees itself.
    manager->closeAllPopups();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

TEST_F(PopupFramework, TheSharedAlertQueuesASecondErrorUntilTheFirstIsDismissed) {
    NotificationRecorder docker({PopupNotification::dockerIconActionStatus});
    NotificationCenter::defaultCenter().post(
        PopupNotification::Show_Error_MSG, {},
        {{"alertTitle", "First"}, {"MESSAGE", "<b>phone</b> went away"}});
    NotificationCenter::defaultCenter().post(PopupNotification::Show_Error_MSG, {},
                                             {{"alertTitle", "Second"}, {"MESSAGE", "second error"}});
    QDialog* first = manager->currentAlert();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "First");
    auto* text = first->findChild<QLabel*>("informativeText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "<b>phone</b> went away");
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(manager->waitingAlertCount(), 1);
    EXPECT_TRUE(docker.seen.isEmpty());

    first->findChild<QPushButton*>()->click();
    ASSERT_EQ(docker.seen.size(), 1);
    EXPECT_EQ(docker.seen[0].userInfo.value("usbStatus"), true);
    EXPECT_EQ(docker.seen[0].userInfo.value("actionStatus"), false);
    QDialog* second = manager->currentAlert();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->windowTitle(), "Second");
    EXPECT_EQ(manager->waitingAlertCount(), 0);

    // Escape ends it as its one button does.
    second->reject();
    EXPECT_EQ(docker.seen.size(), 2);
    EXPECT_EQ(manager->currentAlert(), nullptr);
}

TEST_F(PopupFramework, ATransferStopShowsTheDockIconFirstThenTheAlert) {
    NotificationRecorder docker({PopupNotification::dockerIconActionStatus});
    NotificationCenter::defaultCenter().post(PopupNotification::ShowFileTransferStopPopup, {},
                                             {{"MESSAGE", "disk full"}});
    ASSERT_EQ(docker.seen.size(), 1);
    EXPECT_EQ(docker.seen[0].userInfo.value("actionStatus"), true);
    ASSERT_NE(manager->currentAlert(), nullptr);
    QDialog* alert = manager->currentAlert();
    EXPECT_EQ(alert->windowTitle(), "Couldn't transfer some items");
    EXPECT_EQ(alert->findChild<QLabel*>("informativeText")->text(), "disk full");
    // The title heads the alert whole, whatever the window manager does with the window's title.
    auto* heading = alert->findChild<QLabel*>("messageText");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "Couldn't transfer some items");
    EXPECT_GE(heading->width(), heading->sizeHint().width());
    manager->clickOkButton();
}

TEST_F(PopupFramework, AnErrorPostedOnAnotherThreadIsShownOnTheMainThread) {
    std::thread poster([] {
        NotificationCenter::defaultCenter().post(PopupNotification::Show_Error_MSG, {},
                                                 {{"alertTitle", "Elsewhere"}, {"MESSAGE", "x"}});
    });
    poster.join();
    ASSERT_TRUE(waitUntil([&] { return manager->currentAlert() != nullptr; }));
    EXPECT_EQ(manager->currentAlert()->windowTitle(), "Elsewhere");
    manager->clickOkButton();
}

TEST_F(PopupFramework, NamedShowsReachTheOwnersThroughTheServices) {
    manager->showPreferencePopup();
    EXPECT_EQ(services.settingsShown, 1);
    manager->showLicenseInfoPopup();
    manager->showLicenseInfoPopup();
    EXPECT_EQ(services.licenceWindowsMade, 1) << "the kept licence window is reused";
    EXPECT_EQ(services.licenceShows, 2);
    manager->showOpenSourcePopup();
    EXPECT_EQ(services.licenceWindowsMade, 2);
    EXPECT_EQ(services.openSourceShows, 1);
    // A popup of a subsystem that registered no maker is not made.
    manager->showHelpPopup();
    manager->showCheckingUpdatePopup();
    EXPECT_TRUE(manager->registeredClasses().isEmpty());
    manager->showAboutPopup();
    EXPECT_EQ(services.activations, 1);
    // A registered one is.
    MLPopupManager::registerPopupClass("HelpPopupWindowController", [] { return new OtherTestPopup(); });
    manager->showHelpPopup();
    EXPECT_EQ(manager->registeredClasses(), QStringList{"HelpPopupWindowController"});
    manager->showHelpPopup();
    EXPECT_EQ(manager->registeredClasses(), QStringList{"HelpPopupWindowController"});
}

TEST_F(PopupFramework, ADownloadThatWasConnectingGetsItsFilesInTheSamePopup) {
    MLPopupManager::registerPopupClass(MLPopupManager::kDownloadPopup, [] { return new TransferPopup(); });
    QObject first;
    QObject second;
    auto* connecting = dynamic_cast<TransferPopup*>(manager->showFileDownloadConnectingPopupDelegate(&first));
    ASSERT_NE(connecting, nullptr);
    EXPECT_TRUE(connecting->connecting);
    EXPECT_EQ(connecting->showedWindowStyle(), 18);
    EXPECT_TRUE(manager->isShowDownloadConnecting());
    auto* started = manager->showFileDownloadPopupWithFilesTargetFolderDelegate({"a.jpg"}, "/tmp", &second);
    EXPECT_EQ(started, connecting);
    EXPECT_EQ(connecting->files, QStringList{"a.jpg"});
    EXPECT_EQ(connecting->delegates, (QList<QObject*>{&first, &second}));
    EXPECT_FALSE(manager->isShowDownloadConnecting());
    // A running download is only raised by the next request.
    EXPECT_EQ(manager->showFileDownloadPopupWithFilesTargetFolderDelegate({"b.jpg"}, "/tmp", &first),
              connecting);
    EXPECT_EQ(connecting->files, QStringList{"a.jpg"});
}

TEST_F(PopupFramework, AFinishedUploadPopupStaysOpenAndTheNextUploadGetsANewOne) {
    MLPopupManager::registerPopupClass(MLPopupManager::kUploadPopup, [] { return new TransferPopup(); });
    QObject delegate;
    auto* connecting =
        dynamic_cast<TransferPopup*>(manager->showFileUploadConnectingPopupDelegate(&delegate));
    ASSERT_NE(connecting, nullptr);
    EXPECT_TRUE(connecting->connecting);
    EXPECT_EQ(manager->showFileUploadPopupWithFilesSenderFolderDelegate({"x"}, "/src", &delegate),
              connecting);
    EXPECT_EQ(connecting->files, QStringList{"x"});
    QPointer<TransferPopup> finished = connecting;
    auto* next = manager->showFileUploadPopupWithFilesSenderFolderDelegate({"y"}, "/src", &delegate);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, finished.data());
    EXPECT_TRUE(finished && finished->isVisible());
    EXPECT_EQ(manager->getPopupObject(MLPopupManager::kUploadPopup), next);
    // The old one closing leaves the new one registered.
    finished->closePopup();
    EXPECT_EQ(manager->getPopupObject(MLPopupManager::kUploadPopup), next);
    // Without a maker the transfer operations answer nothing.
    MLPopupManager::registerPopupClass(MLPopupManager::kDownloadPopup, [] { return nullptr; });
    EXPECT_EQ(manager->showFileDownloadConnectingPopupDelegate(&delegate), nullptr);
}

TEST_F(PopupFramework, TheAutoConnectionPopupGetsThePhonesAddressAndIsMadeOnce) {
    services.connected = true;
    services.macAddress = "AA:BB:CC:DD:EE:FF";
    MLPopupManager::registerPopupClass("PreferencesWindowController", [] { return new OtherTestPopup(); });
    MLPopupWindowController* preferences = manager->showPopup("PreferencesWindowController");
    manager->showAutoConnectionPopup();
    auto* popup = qobject_cast<MTAutoConnectDevicePopUpController*>(
        manager->getPopupObject("MTAutoConnectDevicePopUpController"));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->address(), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(popup->popupDelegate(), manager.get());
    manager->showAutoConnectionPopup();
    EXPECT_EQ(manager->getPopupObject("MTAutoConnectDevicePopUpController"), popup);
    EXPECT_EQ(vec(manager->shownPopupOrder()),
              (std::vector<QString>{"PreferencesWindowController", "MTAutoConnectDevicePopUpController"}));
    EXPECT_NE(preferences, nullptr);
}

// A maker that answers a plain popup where a transfer or an auto-connection popup is asked for:
// nothing is shown, listed or kept.
TEST_F(PopupFramework, APopupOfAnotherKindThanAskedForIsDroppedUnshown) {
    QObject delegate;
    const struct {
        QString className;
        std::function<MLPopupWindowController*(MLPopupManager&)> show;
    } cases[] = {
        {MLPopupManager::kDownloadPopup,
         [&](MLPopupManager& m) { return m.showFileDownloadConnectingPopupDelegate(&delegate); }},
        {MLPopupManager::kDownloadPopup,
         [&](MLPopupManager& m) {
             return m.showFileDownloadPopupWithFilesTargetFolderDelegate({"a"}, "/tmp", &delegate);
         }},
        {MLPopupManager::kUploadPopup,
         [&](MLPopupManager& m) { return m.showFileUploadConnectingPopupDelegate(&delegate); }},
        {MLPopupManager::kUploadPopup,
         [&](MLPopupManager& m) {
             return m.showFileUploadPopupWithFilesSenderFolderDelegate({"a"}, "/src", &delegate);
         }},
        {"MTAutoConnectDevicePopUpController",
         [](MLPopupManager& m) {
             m.showAutoConnectionPopup();
             return m.getPopupObject("MTAutoConnectDevicePopUpController");
         }},
    };
    for (const auto& c : cases) {
        QPointer<MLPopupWindowController> made;
        MLPopupManager::registerPopupClass(c.className, [&made] {
            made = new TestPopup();
            return made.data();
        });
        EXPECT_EQ(c.show(*manager), nullptr) << qPrintable(c.className);
        EXPECT_TRUE(made.isNull()) << qPrintable(c.className);
        EXPECT_TRUE(manager->registeredClasses().isEmpty()) << qPrintable(c.className);
        EXPECT_TRUE(manager->shownPopupOrder().isEmpty()) << qPrintable(c.className);
    }
    MLPopupManager::registerPopupClass("MTAutoConnectDevicePopUpController",
                                       [] { return new MTAutoConnectDevicePopUpController(); });
}

TEST_F(PopupFramework, FormatsFillPlacesInOnePass) {
    EXPECT_EQ(MLPopupWindowController::formatWithObjects("Pair with %@ in %@ s", {"A %@ phone", "30"}),
              "Pair with A %@ phone in 30 s");
    EXPECT_EQ(MLPopupWindowController::formatWithObjects("%2$@ then %1$@ at 100%%", {"a", "b"}),
              "b then a at 100%");
    EXPECT_EQ(MLPopupWindowController::formatWithObjects("%@ %@", {"only"}), "only ");
}

}  // namespace
