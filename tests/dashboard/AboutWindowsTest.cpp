// The information windows: the help address by language and country, the about windows' texts,
// the licence windows (one per document, reused, links only to the browser and only on the
// web), closing the about window (Dock icon, window count never below 0), and the older about
// popup's update check answering later while the main thread goes on.
#include <QCoreApplication>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "DashboardTestSupport.h"
#include "dashboard/InformationWindows.h"
#include "foundation/NotificationCenter.h"
#include "support/TestSupport.h"
#include "widgets/MTButton.h"

namespace {

class FakeHost : public InformationWindowsHost {
public:
    int changeWindowCount(bool up) override {
        count = InformationWindowsHost::changeWindowCount(up);
        return count;
    }
    void openUrl(const QUrl& url) override { opened.push_back(url); }
    void checkUpdateForInformationPopUp(std::function<void(bool)> answer) override {
        pendingAnswer = std::move(answer);
    }
    void showCheckingUpdatePopup() override { ++checking; }
    void showLatestUpdatePopup() override { ++latest; }
    void showLiveUpdatePopup() override { ++offers; }
    void setIsUpdateInMTAbout(bool v) override { updateInAbout.push_back(v); }

    int count = 0;
    std::vector<QUrl> opened;
    std::function<void(bool)> pendingAnswer;
    int checking = 0;
    int latest = 0;
    int offers = 0;
    std::vector<bool> updateInAbout;
};

class AboutWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        QCoreApplication::setApplicationVersion("3.4.5");
        settings = std::make_unique<Settings>(dir.filePath("settings.conf"));
        windows = std::make_unique<InformationWindows>(*settings, host);
    }
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    FakeHost host;
    std::unique_ptr<InformationWindows> windows;
};

struct HelpCase {
    const char* localization;
    const char* country;
    const char* folder;
};

class HelpAddressTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpAddressTest, FolderByLanguageAndCountry) {
    const HelpCase& c = GetParam();
    EXPECT_EQ(HelpPopupWindowController::helpFolder(c.localization, c.country), c.folder);
    EXPECT_EQ(HelpPopupWindowController::helpURL("https://help.torvane.example/", c.localization, c.country),
              QUrl(QString("https://help.torvane.example/loomwire/mac/%1/start_here.html").arg(c.folder)));
}

INSTANTIATE_TEST_SUITE_P(Addresses, HelpAddressTest,
                         ::testing::Values(HelpCase{"zh-Hant", "CN", "zh-TW"},
                                           HelpCase{"zh-Hans", "HK", "zh-TW"},
                                           HelpCase{"zh-Hans", "CN", "zh-CN"}, HelpCase{"zh", "TW", "zh-TW"},
                                           HelpCase{"en", "US", "en-GB"}, HelpCase{"en", "GB", "en-GB"},
                                           HelpCase{"is", "IS", "en-GB"}, HelpCase{"pt", "BR", "pt-BR"},
                                           HelpCase{"pt", "PT", "pt-PT"}, HelpCase{"pt-BR", "US", "pt-PT"},
                                           HelpCase{"ko", "US", "ko-KR"}, HelpCase{"ko-KR", "KR", "ko-KR"},
                                           HelpCase{"de", "AT", "de-DE"}, HelpCase{"nb", "NO", "nb-NO"}));

TEST_F(AboutWindowsTest, HelpOpensTheStartPageInTheBrowser) {
    windows->showHelpPopup();
    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened[0].scheme(), "https");
    EXPECT_TRUE(host.opened[0].path().startsWith("/loomwire/mac/"));
    EXPECT_TRUE(host.opened[0].path().endsWith("/start_here.html"));
}

TEST_F(AboutWindowsTest, AboutTexts) {
    windows->showAboutUI();
    AboutVynDesk* about = windows->aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), "About Torvane Vyn");
    EXPECT_EQ(about->appNameLabel()->text(), "Torvane Vyn");
    EXPECT_EQ(about->versionLabel()->text(), "Version : 3.4.5");
    EXPECT_TRUE(about->softwareLicenceAgreementText()->text().contains("Software License Agreement"));
    EXPECT_TRUE(about->openSourceLicenceText()->text().contains("Open source license"));

    windows->showAboutPopup();
    MTAboutLoomWireWindowController* popup = windows->aboutPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->loomWireVersion()->text(), "Version 3.4.5");
    EXPECT_TRUE(popup->loomWireCopyRightString()->text().startsWith("Copyright"));
    EXPECT_EQ(popup->txtInfo()->text(), "License information");
    EXPECT_EQ(popup->btnUpdate()->text(), "Update");
    windows->showAboutPopup();
    EXPECT_EQ(windows->aboutPopup(), popup);
    popup->close();
    EXPECT_EQ(host.updateInAbout, std::vector<bool>{false});
}

TEST_F(AboutWindowsTest, ALicenceWindowPerDocumentIsReusedAndReloaded) {
    windows->showLicenseInfoPopup();
    LicenseInfoWindowController* licence = windows->licenseWindow();
    ASSERT_NE(licence, nullptr);
    EXPECT_EQ(licence->windowTitle(), "Software License Agreement");
    EXPECT_TRUE(licence->webView()->toPlainText().contains("Torvane Vyn Software License Agreement"));
    licence->close();
    windows->showLicenseInfoPopup();
    EXPECT_EQ(windows->licenseWindow(), licence);
    EXPECT_TRUE(licence->isVisible());
    EXPECT_EQ(licence->loadCount(), 2);

    windows->showOpenSourcePopup();
    LicenseInfoWindowController* notice = windows->openSourceWindow();
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(notice, licence);
    EXPECT_EQ(notice->windowTitle(), "Open source license");
    EXPECT_TRUE(notice->webView()->toPlainText().contains("FFmpeg"));

    // A clicked link goes to the browser only when it is a web address.
    for (const char* link : {"https://www.boost.org/LICENSE_1_0.txt", "file:///etc/passwd",
                             "javascript:alert(1)", "http://example.org/x"}) {
        emit notice->webView()->anchorClicked(QUrl(link));
    }
    EXPECT_EQ(host.opened, (std::vector<QUrl>{QUrl("https://www.boost.org/LICENSE_1_0.txt"),
                                              QUrl("http://example.org/x")}));
    EXPECT_TRUE(notice->webView()->toPlainText().contains("FFmpeg"));
}

TEST_F(AboutWindowsTest, ClosingTheAboutWindowHidesTheDockIconAndCountsDownToZeroAtMost) {
    NotificationLog log({"dockerIconActionStatus"});
    windows->showAboutUI();
    EXPECT_EQ(host.count, 1);
    windows->showAboutUI();  // already visible: only brought front
    EXPECT_EQ(host.count, 1);

    windows->aboutWindow()->close();
    EXPECT_EQ(host.count, 0);
    EXPECT_EQ(settings->integerForKey("IS_DOCK_VIEW_HIDE"), 1);
    ASSERT_EQ(log.count("dockerIconActionStatus"), 1);
    EXPECT_EQ(log.posted.back().userInfo.value("usbStatus").toInt(), 1);
    EXPECT_EQ(log.posted.back().userInfo.value("actionStatus").toInt(), 0);

    // The application menu's about window never counted itself up: closing it stays at 0.
    windows->showAboutVynDesk();
    settings->setValue("IS_DOCK_VIEW_HIDE", 5);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* about = qobject_cast<AboutVynDesk*>(w); about && about->isVisible()) {
            about->close();
        }
    }
    EXPECT_EQ(host.count, 0);
    EXPECT_EQ(settings->integerForKey("IS_DOCK_VIEW_HIDE"), 1);

    windows->showAboutUI();  // a hidden kept window shown again counts up again
    EXPECT_EQ(host.count, 1);
}

TEST_F(AboutWindowsTest, TheUpdateCheckAnswersLaterWhileTheMainThreadGoesOn) {
    NotificationLog log({"CloseCheckingPopup"});
    windows->showAboutPopup();
    MTAboutLoomWireWindowController* popup = windows->aboutPopup();

    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(5);

    popup->didClickUpdateButton();
    EXPECT_EQ(host.checking, 1);
    EXPECT_TRUE(popup->isCheckingForUpdate());
    ASSERT_TRUE(host.pendingAnswer);
    popup->didClickUpdateButton();  // one check at a time
    EXPECT_EQ(host.checking, 1);

    // The main thread's timers keep firing while the check is out.
    ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));
    EXPECT_EQ(log.count("CloseCheckingPopup"), 0);

    auto answer = std::move(host.pendingAnswer);
    QTimer::singleShot(0, [answer] { answer(true); });
    ASSERT_TRUE(waitFor([&] { return host.offers == 1; }));
    EXPECT_EQ(log.count("CloseCheckingPopup"), 1);
    EXPECT_TRUE(popup->updateMode());
    EXPECT_EQ(host.updateInAbout, std::vector<bool>{true});
    EXPECT_FALSE(popup->isCheckingForUpdate());

    popup->didClickUpdateButton();
    host.pendingAnswer(false);
    EXPECT_EQ(host.latest, 1);
    EXPECT_FALSE(popup->updateMode());
    EXPECT_EQ(host.offers, 1);
}

TEST_F(AboutWindowsTest, AnAnswerAfterThePopupClosedChangesNothing) {
    windows->showAboutPopup();
    windows->aboutPopup()->didClickUpdateButton();
    auto answer = std::move(host.pendingAnswer);
    windows->aboutPopup()->close();
    ASSERT_TRUE(waitFor([&] { return windows->aboutPopup() == nullptr; }));  // it goes when closed
    answer(true);
    EXPECT_EQ(host.offers, 0);
    EXPECT_EQ(host.latest, 0);
}

}  // namespace
