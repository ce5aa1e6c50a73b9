// The pass-key window answering a real pairing: the main channel against
// `phonesim mainchannel --show` (a separate process on 127.0.0.1), the window on a virtual X
// server with a window manager, answered by real pointer and key input (xdotool) or left to its
// answer time. What the phone received decides: a confirmed pairing goes on to the terminal
// information; every other answer ends the connection before it. The pass key reaches the
// window, and never the log.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "MainChannelFakes.h"
#include "WidgetsTestSupport.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCCommunicator.h"
#include "support/PointerSupport.h"
#include "widgets/AuthenticationWindowController.h"

namespace {

// The main window controller's part of the pairing, as the dashboard provides it.
struct PairingMainWindow : MCMainWindowServices, AuthenticationWindowControllerDelegate {
    QPointer<AuthenticationWindowController> authenticationPopup;
    MCCommunicator* channel = nullptr;
    int answerTimeoutMs = AuthenticationWindowController::kAnswerSeconds * 1000;
    QList<int> tags;
    QString shownKey;

    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& key, const QString& name) override {
        auto* window = new AuthenticationWindowController();
        window->setPassKey(key);
        window->setDeviceName(name);
        window->setDelegate(this);
        window->setAnswerTimeoutMs(answerTimeoutMs);
        authenticationPopup = window;
        shownKey = key;
        window->showWindow();
    }
    void popUpDidCloseWithTag(int tag) override {
        tags << tag;
        channel->popUpDidClosedWithSenderTag(tag);
    }
    void willClosePopAuthenticationPopupIfExist() override {
        if (authenticationPopup) {
            authenticationPopup->closeWithoutResult();
        }
    }
};

using tvtest::xdotool;

// Moves the real pointer onto `widget` and clicks it.
bool clickWithPointer(QWidget* widget) {
    return tvtest::movePointer(widget->mapToGlobal(widget->rect().center())) &&
           waitUntil([&] { return widget->underMouse(); }) && xdotool({"click", "1"});
}

class PassKeyFlow : public MainChannelFixture {
protected:
    // The window that shows the pass key; it hides the fixture's recording one.
    PassKeyFlow() { mainWindowServices = &mainWindow; }
    void SetUp() override {
        ensureApp();
        MainChannelFixture::SetUp();
    }
    void TearDown() override {
        MainChannelFixture::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void startPairing() {
        startChannel({"--show", "--name", "Simulated Phone"});
        mainWindow.channel = channel.get();
    }

    PairingMainWindow mainWindow;
};

struct FlowCase {
    const char* name;
    int answerTimeoutMs;
    // Answers the shown window; false when the input could not be given.
    std::function<bool(AuthenticationWindowController*)> answer;
    int tag;
};

TEST_F(PassKeyFlow, OnlyTheUsersConfirmationCompletesThePairing) {
    const int kNoTimeout = 600000;
    const std::vector<FlowCase> cases = {
        {"OK", kNoTimeout, [](auto* w) { return clickWithPointer(w->okButton()); }, 1},
        {"Cancel", kNoTimeout, [](auto* w) { return clickWithPointer(w->CancelButton()); }, 2},
        {"close icon", kNoTimeout, [](auto* w) { return clickWithPointer(w->closeIcon()); }, 2},
        {"Escape", kNoTimeout,
         [](auto* w) {
             return xdotool({"windowactivate", "--sync", QString::number(w->winId())}) &&
                    waitUntil([&] { return w->isActiveWindow(); }) && xdotool({"key", "Escape"});
         },
         2},
        // No answer: the window's answer time runs out (made immediate here).
        {"time-out", 0, [](auto*) { return true; }, 2},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        mainController = FakeMainController();
        mainWindow.tags.clear();
        parent.starts = 0;
        parent.stops.clear();
        mainWindow.answerTimeoutMs = c.answerTimeoutMs;
        startPairing();
        const QString phoneKey = phone->waitForLine("PASSKEY ").mid(8);
        ASSERT_FALSE(phoneKey.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !mainWindow.shownKey.isEmpty(); }));
        EXPECT_EQ(mainWindow.shownKey, phoneKey);
        if (c.answerTimeoutMs > 0) {
            AuthenticationWindowController* window = mainWindow.authenticationPopup;
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
            // The window shows the key the phone shows, and the phone's name.
            EXPECT_EQ(window->passkeyLabel()->text(), "Pass key: " + phoneKey);
            EXPECT_TRUE(window->passKeyText()->text().contains("Simulated Phone"));
            EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
            ASSERT_TRUE(c.answer(window));
        }
        ASSERT_TRUE(waitUntil([&] { return !mainWindow.tags.isEmpty(); }, 15000));
        EXPECT_EQ(std::vector<int>(mainWindow.tags.begin(), mainWindow.tags.end()), std::vector<int>{c.tag});
        if (c.tag == 1) {
            ASSERT_TRUE(waitUntil([&] { return channel->state() == MTOperator::Started; }, 15000));
            EXPECT_EQ(phone->receivedNamed("TerminalInfo", "RECV encrypted ").size(), 1);
            EXPECT_EQ(mainController.ignoredDeviceAdds, 0);
        } else {
            // Refused at the phone: the connection ends before the terminal information.
            EXPECT_FALSE(phone->waitForLine("DISCONNECTED").isEmpty());
            ASSERT_TRUE(waitUntil([&] { return channel->state() == MTOperator::Stopped; }, 15000));
            EXPECT_TRUE(phone->receivedNamed("TerminalInfo").isEmpty());
            EXPECT_EQ(mainController.ignoredDeviceAdds, 1);
        }
        EXPECT_TRUE(waitUntil([&] { return mainWindow.authenticationPopup.isNull(); }));
        channel.reset();
        phone.reset();

        QFile log(VynDeskLogger::logFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_FALSE(
            QString::fromUtf8(log.readAll()).contains(QRegularExpression("(?<!\\d)" + phoneKey + "(?!\\d)")))
            << "the pass key was logged";
    }
}

}  // namespace
