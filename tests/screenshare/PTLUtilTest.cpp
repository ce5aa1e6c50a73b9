// The session utility: the display-sleep inhibition against a fake `org.freedesktop.ScreenSaver`
// on the private session bus of `dbus-run-session` (option absent, mirror not showing, taken
// twice and released once, no service), the update-check interval at its 24-hour boundary, the
// frame store, the reopen wait and the "ENABLE_PTL" table of opening the application window.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>
#include <atomic>

#include "PTLControllerTestSupport.h"
#include "screenshare/PTLUtil.h"

using namespace sstest;

namespace {

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::atomic<int> inhibits{0};
    std::atomic<int> uninhibits{0};
    std::atomic<uint> lastReleased{0};

public slots:
    uint Inhibit(const QString&, const QString&) {
        ++inhibits;
        return 40 + uint(inhibits.load());
    }
    void UnInhibit(uint cookie) {
        ++uninhibits;
        lastReleased = cookie;
    }
};

// The fake runs on a thread of its own: the utility's calls block the test's thread.
class ScreenSaverService : public QThread {
public:
    explicit ScreenSaverService(QString name) : name_(std::move(name)) {}
    ~ScreenSaverService() override {
        quit();
        wait();
    }
    // True once the fake holds its name on the bus; false when it could not take it.
    [[nodiscard]] bool startAndWait() {
        start();
        return tvtest::waitFor([this] { return state_ != kStarting; }) && state_ == kRegistered;
    }
    FakeScreenSaver* fake() { return fake_; }

protected:
    void run() override {
        FakeScreenSaver fake;
        fake_ = &fake;
        auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-" + name_);
        const bool registered =
            bus.registerObject("/org/freedesktop/ScreenSaver", &fake, QDBusConnection::ExportAllSlots) &&
            bus.registerService(name_);
        state_ = registered ? kRegistered : kFailed;
        exec();
        bus.unregisterService(name_);
        QDBusConnection::disconnectFromBus("fake-" + name_);
        fake_ = nullptr;
    }

private:
    QString name_;
    enum State { kStarting, kRegistered, kFailed };
    std::atomic<State> state_{kStarting};
    FakeScreenSaver* fake_ = nullptr;
};

class Util : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        util().setDefaults(&defaults_);
        util().setClock(&clock_);
        util().setMainController(&mc_);
        util().setWindow([this] { return &window_; });
        util().resetForTesting();
    }
    void TearDown() override {
        util().enableScreenSaver();
        util().setScreenSaverService("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver");
        util().setNow({});
    }
    static PTLUtil& util() { return PTLUtil::sharedInstance(); }
    FakeDefaults defaults_;
    PTLSteppedClock clock_;
    FakeMainController mc_;
    FakeWindow window_;
};

TEST_F(Util, ScreenSaverInhibition) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs dbus-run-session";
    const QString name = "org.freedesktop.ScreenSaver";
    ScreenSaverService service(name);
    ASSERT_TRUE(service.startAndWait());
    auto* fake = service.fake();

    // Option absent: written as NO, nothing taken.
    util().setIsVynShowing(true);
    util().disableScreenSaver();
    EXPECT_EQ(defaults_.values.value("RegisterDisableScreenSaver"), QVariant(false));
    EXPECT_EQ(fake->inhibits, 0);

    // Option on, mirror not showing: nothing taken.
    defaults_.values["RegisterDisableScreenSaver"] = true;
    util().setIsVynShowing(false);
    util().disableScreenSaver();
    EXPECT_EQ(fake->inhibits, 0);

    // Twice, then once: one taken, one released, with its cookie.
    util().setIsVynShowing(true);
    util().disableScreenSaver();
    util().disableScreenSaver();
    EXPECT_EQ(fake->inhibits, 1);
    EXPECT_EQ(util().disableScreenResult(), 0);
    util().enableScreenSaver();
    util().enableScreenSaver();
    EXPECT_EQ(fake->uninhibits, 1);
    EXPECT_EQ(fake->lastReleased, 41u);
    EXPECT_EQ(util().disableScreenResult(), PTLUtil::kGeneralError);
}

TEST_F(Util, NoServiceFailsAndIsRetriedNextTime) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs dbus-run-session";
    const QString name = "org.torvane.test.ScreenSaverLater";
    util().setScreenSaverService(name, "/org/freedesktop/ScreenSaver");
    defaults_.values["RegisterDisableScreenSaver"] = true;
    util().setIsVynShowing(true);
    util().disableScreenSaver();
    EXPECT_EQ(util().disableScreenResult(), PTLUtil::kGeneralError);
    util().enableScreenSaver();  // releases nothing, harmlessly
    ScreenSaverService service(name);
    ASSERT_TRUE(service.startAndWait());
    util().disableScreenSaver();
    EXPECT_EQ(util().disableScreenResult(), 0);
    EXPECT_EQ(service.fake()->inhibits, 1);
    util().enableScreenSaver();
    EXPECT_EQ(service.fake()->uninhibits, 1);
}

TEST_F(Util, UpdateCheckIntervalAt24Hours) {
    const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    QDateTime now = t0;
    util().setNow([&] { return now; });
    EXPECT_TRUE(util().getDateDifference());  // nothing stored yet
    EXPECT_EQ(defaults_.values.value("UPDATE_CHECK_TIMER").toDateTime(), t0);
    now = t0.addSecs(24 * 3600);
    EXPECT_FALSE(util().getDateDifference());
    EXPECT_EQ(defaults_.values.value("UPDATE_CHECK_TIMER").toDateTime(), t0);
    now = t0.addSecs(-3600);  // a clock set back waits
    EXPECT_FALSE(util().getDateDifference());
    now = t0.addSecs(24 * 3600 + 1);
    EXPECT_TRUE(util().getDateDifference());
    EXPECT_EQ(defaults_.values.value("UPDATE_CHECK_TIMER").toDateTime(), now);
}

TEST_F(Util, FrameStore) {
    util().saveFrameOnStorage();  // nothing kept in memory: width 0 counts as no frame
    EXPECT_FALSE(util().isFrameSaved());
    util().saveWindowFrame(QRectF(10, 20, 300, 600));
    EXPECT_EQ(util().getSavedWindowFrame(), QRectF(10, 20, 300, 600));
    EXPECT_FALSE(defaults_.values.value("VynWindowFrameW").toFloat() != 0) << "kept in memory only";
    util().saveFrameOnStorage();
    EXPECT_TRUE(util().isFrameSaved());
    util().saveWindowFrame(QRectF());
    util().resetForTesting();  // as at creation: loaded from the defaults
    EXPECT_TRUE(util().isWindowFrameSaved());
    EXPECT_EQ(util().getSavedWindowFrame(), QRectF(10, 20, 300, 600));
}

TEST_F(Util, OpenMenuContentWaitsForTheReopenDelay) {
    clock_.advance(2.0);  // the window closed at 0, two seconds ago: wait 4 s (4.5 truncated)
    mc_.closeTime = 0;
    window_.states = {PTLWindowStateSourceWorking};
    QStringList posted;
    NotificationObserverSet obs;
    obs.add("ENABLE_PTL", [&](const Notification&) { posted << "ENABLE_PTL"; });
    obs.add("dockerIconActionStatus", [&](const Notification& n) {
        posted << QStringLiteral("dock %1 %2")
                      .arg(n.userInfo.value("usbStatus").toInt())
                      .arg(n.userInfo.value("actionStatus").toInt());
    });
    util().openMenuContent();
    EXPECT_TRUE(mc_.threadIsOpen);
    clock_.advance(3.9);
    EXPECT_TRUE(posted.isEmpty());
    clock_.advance(0.1);
    EXPECT_EQ(posted, (QStringList{"dock 1 1", "ENABLE_PTL"}));
    EXPECT_EQ(defaults_.values.value("IS_DOCK_VIEW_HIDE"), QVariant(0));
    EXPECT_TRUE(window_.calls.contains("showWindow"));
    EXPECT_FALSE(mc_.threadIsOpen);
}

TEST_F(Util, OpenMenuContentAsksForScreenSharingOnlyWhenIdle) {
    struct C {
        int windowState;
        int mainState;
        bool enable;
    };
    for (const C& c : {C{PTLWindowStateConnected, 1, false}, C{PTLWindowStateSourceWorking, 1, true},
                       C{PTLWindowStateDisconnected, 0, true}, C{PTLWindowStateDisconnected, 1, false},
                       C{PTLWindowStateConnecting, 0, false}}) {
        window_.states = {c.windowState};
        mc_.mode = c.mainState;
        mc_.closeTime = clock_.now() - 10;  // long closed: no wait
        int enables = 0;
        NotificationObserverSet obs;
        obs.add("ENABLE_PTL", [&](const Notification&) { ++enables; });
        util().openMenuContent();
        clock_.advance(0);
        EXPECT_EQ(enables, c.enable ? 1 : 0) << c.windowState << " " << c.mainState;
    }
}

TEST_F(Util, OpenGLModeIsAnnouncedOnce) {
    int posts = 0;
    NotificationObserverSet obs;
    obs.add("UpdateVideoDecodeMode", [&](const Notification&) { ++posts; });
    util().changeModeToOpenGL();
    util().changeModeToOpenGL();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(util().videoDecodeMode(), 1);
    EXPECT_DOUBLE_EQ(PTLUtil::findRadianFromAngle(90), 3.141592653589793 / 2);
}

}  // namespace

#include "PTLUtilTest.moc"
