// The application in a desktop session of its own (Xvfb, openbox, trayer, a private D-Bus
// session bus): launch to the tray and the orderly quit on a signal, one instance only, the
// input-access check on a server without XTest, and sleep and wake from a fake logind.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSystemTrayIcon>
#include <csignal>

#include "AppTestSupport.h"
#include "app/MTAppDelegate.h"
#include "platform/X11Accessibility.h"
#include "support/SanitizedApp.h"

namespace {

// One run of torvane-vyn with its own folders; the log is read back from its file.
class AppRun {
public:
    explicit AppRun(const QString& home, const QString& display = QString(), bool alertsToLog = true)
        : home_(home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_RUNTIME_DIR", home + "/run");
        if (alertsToLog) {
            env.insert("TV_ALERT_LOG", "1");
        } else {
            env.remove("TV_ALERT_LOG");
        }
        env.insert("TV_LOG_STDERR", "1");
        env.remove("QT_QPA_PLATFORM");
        if (!display.isEmpty()) {
            env.insert("DISPLAY", display);
        }
        // A run that opens the phone-screen window (a second launch asks for it) loads the GL
        // driver, whose allocations are the driver's, not ours.
        for (const auto& [name, value] : tvtest::sanitizedAppEnvironment(home.toStdString())) {
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        QDir().mkpath(home + "/run");
        QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~AppRun() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    void start() {
        process_.start(QString::fromUtf8(TV_APP_EXECUTABLE), {});
        ASSERT_TRUE(process_.waitForStarted());
    }
    QProcess& process() { return process_; }
    // What this run wrote to the console (each log entry is echoed there: TV_LOG_STDERR=1).
    QString output() {
        output_ += QString::fromUtf8(process_.readAll());
        return output_;
    }
    bool waitForOutput(const QString& text, int timeoutMs = 20000) {
        return waitFor([&] { return output().contains(text); }, timeoutMs);
    }
    // Everything the runs in this home have logged so far.
    QString log() const {
        QString all;
        const QDir dir(home_ + "/data/TorvaneVyn");
        for (const QString& name : dir.entryList({"TorvaneVynLog_*.log"}, QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly)) {
                all += QString::fromUtf8(f.readAll());
            }
        }
        return all;
    }
    bool waitForLog(const QString& text, int timeoutMs = 20000) {
        return waitFor([&] { return log().contains(text); }, timeoutMs);
    }
    bool waitForExit(int timeoutMs = 20000) {
        return waitFor([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
    }

private:
    QString home_;
    QProcess process_;
    QString output_;
};

// True once a mapped window of the application sits in the tray.
bool trayIconShown(qint64 pid) {
    QProcess xdotool;
    xdotool.start("xdotool",
                  {"search", "--onlyvisible", "--pid", QString::number(pid), "--classname", "torvane-vyn"});
    xdotool.waitForFinished();
    return !xdotool.readAllStandardOutput().trimmed().isEmpty();
}

TEST(AppSessionTest, LaunchesToTheTrayAndQuitsCleanlyOnSignals) {
    ensureTestApp();
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        QTemporaryDir home;
        AppRun app(home.path());
        app.start();
        ASSERT_TRUE(app.waitForLog("========== Launching Torvane Vyn for PC =========="));
        ASSERT_TRUE(app.waitForLog("========== Finished Launching TorvaneVyn for PC Application =========="))
            << app.log().toStdString();
        EXPECT_TRUE(app.log().contains(
            QStringLiteral("======= TorvaneVyn for PC Version %1 =======").arg(QStringLiteral("0.1.0"))));
        ASSERT_TRUE(waitFor([&] { return trayIconShown(app.process().processId()); }, 20000));
        ::kill(static_cast<pid_t>(app.process().processId()), signalNumber);
        ASSERT_TRUE(app.waitForExit());
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process().exitCode(), 0);
        EXPECT_TRUE(app.log().contains("===== End of Torvane Vyn for PC Application ====="));
        // The first launch turns start at login on, but the program runs from its build tree: the
        // login item waits for an installed program.
        EXPECT_TRUE(app.log().contains("Start at login Enable"));
        EXPECT_FALSE(QFile::exists(home.path() + "/config/autostart/torvane-vyn.desktop"));
    }
}

TEST(AppSessionTest, SecondInstanceEndsItselfAndLeavesTheFirstRunning) {
    ensureTestApp();
    QTemporaryDir home;
    AppRun first(home.path());
    first.start();
    ASSERT_TRUE(first.waitForOutput("Finished Launching TorvaneVyn for PC Application"));
    AppRun second(home.path());
    second.start();
    ASSERT_TRUE(second.waitForExit());
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_TRUE(second.output().contains("Termenating Because another app is running"));
    EXPECT_FALSE(second.output().contains("Finished Launching"));
    EXPECT_EQ(first.process().state(), QProcess::Running);
    // The first still answers: it quits in order.
    ::kill(static_cast<pid_t>(first.process().processId()), SIGTERM);
    ASSERT_TRUE(first.waitForExit());
    EXPECT_EQ(first.process().exitCode(), 0);
    // The lock of a run that was killed is taken over by the next.
    AppRun crashed(home.path());
    crashed.start();
    ASSERT_TRUE(crashed.waitForOutput("Finished Launching TorvaneVyn for PC Application"));
    crashed.process().kill();
    ASSERT_TRUE(crashed.waitForExit());
    AppRun next(home.path());
    next.start();
    ASSERT_TRUE(next.waitForOutput("Finished Launching TorvaneVyn for PC Application"))
        << next.output().toStdString();
    ::kill(static_cast<pid_t>(next.process().processId()), SIGTERM);
    ASSERT_TRUE(next.waitForExit());
    EXPECT_EQ(next.process().exitCode(), 0);
}

// An X server of the test's own, without the XTEST extension. It keeps running as it is when its
// last client goes (-noreset): the server otherwise resets then, and the application, connecting
// just after the test's own check has left, was now and then refused ("could not connect").
class ServerWithoutXTest {
public:
    ServerWithoutXTest() {
        server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-extension", "XTEST"});
        if (server_.waitForStarted() && waitFor([&] { return server_.canReadLine(); }, 20000)) {
            display_ = ":" + QString::fromLatin1(server_.readLine().trimmed());
        }
    }
    ~ServerWithoutXTest() {
        server_.terminate();
        server_.waitForFinished();
    }
    const QString& display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

TEST(AppSessionTest, ServerWithoutXTestGivesNoInputAccessAndTheApplicationEnds) {
    ensureTestApp();
    EXPECT_TRUE(X11Accessibility::check().allowed);  // the session's own server has it
    ServerWithoutXTest server;
    ASSERT_FALSE(server.display().isEmpty());
    const auto result = X11Accessibility::check(server.display());
    EXPECT_FALSE(result.allowed);
    EXPECT_TRUE(result.reason.contains("XTEST"));
    QTemporaryDir home;
    AppRun app(home.path(), server.display());
    app.start();
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << app.output().toStdString();
    EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();
    EXPECT_TRUE(app.log().contains("[Accessibility] is not allowed"));
    EXPECT_FALSE(app.log().contains("Finished Launching"));
}

// The same refused launch with its alert shown: the program waits for the alert (it does not
// vanish with the program), and a SIGTERM then ends it cleanly.
TEST(AppSessionTest, ARefusedLaunchKeepsItsAlertUpUntilSigterm) {
    ensureTestApp();
    ServerWithoutXTest server;
    ASSERT_FALSE(server.display().isEmpty());
    QTemporaryDir home;
    AppRun app(home.path(), server.display(), false);
    app.start();
    ASSERT_TRUE(app.waitForLog("[Accessibility] is not allowed"));
    auto alertShown = [&] {
        QProcess tree;
        tree.start("xwininfo", {"-display", server.display(), "-root", "-tree"});
        tree.waitForFinished();
        return QString::fromUtf8(tree.readAllStandardOutput()).contains("Torvane Vyn");
    };
    ASSERT_TRUE(waitFor(alertShown)) << app.output().toStdString();
    EXPECT_EQ(app.process().state(), QProcess::Running) << "the alert went with the program";
    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.waitForExit()) << app.output().toStdString();
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << app.output().toStdString();
    EXPECT_EQ(app.process().exitCode(), 0);
}

// logind played on the private session bus: owns logind's name, emits PrepareForSleep.
class FakeLogind {
public:
    FakeLogind() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-logind")) {
        registered_ = bus_.registerService("org.freedesktop.login1");
    }
    ~FakeLogind() {
        bus_.unregisterService("org.freedesktop.login1");
        QDBusConnection::disconnectFromBus("fake-logind");
    }
    bool registered() const { return registered_; }
    void prepareForSleep(bool start) { send(bus_, start); }
    static void send(QDBusConnection& bus, bool start) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1",
                                                         "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << start;
        bus.send(signal);
    }

private:
    QDBusConnection bus_;
    bool registered_ = false;
};

struct SleepFixture : ControllerFixture {
    MTAppDelegate delegate{*controller, LoomWireServices{}, settings};
    SleepFixture() {
        qputenv("TV_LOGIND_BUS", "session");
        settings.setValue("StartAtLogIn", true);
        delegate.willBeStartDeviceNotify();
    }
};

TEST(AppSessionTest, SleepAndWakeFromLogind) {
    SleepFixture f;
    FakeLogind logind;
    ASSERT_TRUE(logind.registered());
    ASSERT_TRUE(f.connect(LoomWireConnectionTypeUSB));
    ASSERT_TRUE(f.confirmKMS());

    // A signal from a client that is not logind is ignored; a round trip on the same
    // connection is the sentinel that it was delivered (and dropped) by now.
    QDBusConnection other = QDBusConnection::sessionBus();
    FakeLogind::send(other, true);
    other.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus.Peer", "Ping"));
    drainQueued();
    EXPECT_FALSE(f.controller->isSleeping());
    EXPECT_EQ(f.controller->state(), MTOperator::Started);

    // Sleep over USB stops the connection; wake restarts the USB search 5 s later.
    logind.prepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return f.controller->state() == MTOperator::Stopped; }));
    EXPECT_EQ(f.factory.channelLog.postFinishApp, 0);
    logind.prepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return f.mainWindow.restartFirstLaunchCount == 1; }, 20000));
    EXPECT_FALSE(f.controller->isSleeping());

    // Sleep over Wi-Fi only tells the phone the application finishes.
    ASSERT_TRUE(f.connect(LoomWireConnectionTypeWifi));
    ASSERT_TRUE(f.confirmKMS());
    logind.prepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return f.factory.channelLog.postFinishApp == 1; }));
    EXPECT_EQ(f.controller->state(), MTOperator::Started);
}

}  // namespace
