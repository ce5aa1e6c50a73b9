// The connection road of the application itself, against the real daemon and phonesim's phone on
// the simulated USB bus, in a desktop session with a tray: the phone that answers the app-start
// indication becomes one connection whose main channel reaches the phone through the daemon's
// forward; unplugging it is seen; the application still quits in order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include "DaemonHarness.h"
#include "DashboardTestSupport.h"
#include "support/SanitizedApp.h"
#include "support/TestSupport.h"

namespace {

class AppProcess {
public:
    AppProcess(const QString& home, const std::map<std::string, std::string>& extra) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_RUNTIME_DIR", home + "/run");
        env.insert("TV_ALERT_LOG", "1");
        env.insert("TV_LOG_STDERR", "1");
        env.remove("QT_QPA_PLATFORM");
        std::map<std::string, std::string> added = tvtest::sanitizedAppEnvironment(home.toStdString());
        for (const auto& [k, v] : extra) {
            added[k] = v;
        }
        for (const auto& [k, v] : added) {
            env.insert(QString::fromStdString(k), QString::fromStdString(v));
        }
        QDir().mkpath(home + "/run");
        QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QString::fromUtf8(TV_APP_EXECUTABLE), {});
    }
    ~AppProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    QString output() {
        output_ += QString::fromUtf8(process.readAll());
        return output_;
    }
    // The bound only ends a run that hangs. A whole phone reaches the stream's forward once it
    // has paired and screen sharing has started: over 30 s under AddressSanitizer on a loaded
    // machine. The whole-application tests give mirroring 90 s too.
    bool waitForOutput(const QString& text, int fromCount = 0, int timeoutMs = 90000) {
        return waitFor([&] { return output().count(text) > fromCount; }, timeoutMs);
    }
    QProcess process;

private:
    QString output_;
};

// What an earlier start left in `home`: the first start's marker and its notice answered, so
// that a phone plugged in is mirrored at once.
void answeredFirstStart(const QString& home) {
    QDir().mkpath(home + "/data/TorvaneVyn");
    QDir().mkpath(home + "/config/TorvaneVyn");
    QFile marker(home + "/data/TorvaneVyn/TorvaneVynInitilizer.vynforpc");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    QFile conf(home + "/config/TorvaneVyn/TorvaneVyn.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[General]\nAFT_NOTICE=false\nSHOW_FILE_SHARING_FIELD=true\n");
}

TEST(ConnectionRoadIntegrationTest, APhoneOnTheUsbBusBecomesOneConnectionThroughTheDaemon) {
    ensureApp();
    conntest::DaemonRun::Options o;
    o.phones = 1;
    o.startDaemon = false;
    conntest::DaemonRun run(o);
    run.phone("answer-app 0 phone-app-up");
    // The phone takes its main channel's bytes without answering: the connection stays up, neither
    // paired nor refused, until the phone goes (an echo would end it at the first message).
    run.phone("service 0 15000 sink");
    ASSERT_TRUE(run.startDaemon());

    QTemporaryDir home;
    AppProcess app(home.path(), run.daemonEnv());
    ASSERT_TRUE(app.process.waitForStarted());
    // The first-launch view's load starts the road: the phone answered, one connection starts,
    // and its main channel asks the record for the phone's port 15000, which the record opens as
    // a forward through the daemon. (Whether the daemon grants the first open at once is the
    // connection library's affair, so the ask is what is checked here.)
    ASSERT_TRUE(app.waitForOutput("Start the USB connection to SIM-PHONE-0")) << app.output().toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            const QString out = app.output();
            return out.contains("Port:15000") || out.contains("port 15000");
        },
        30000))
        << app.output().toStdString();
    EXPECT_EQ(app.output().count("Start the USB connection to"), 1);
    EXPECT_EQ(app.output().count("LoomWireMainController Will start."), 1);

    // Unplugged: the main window controller hears of it.
    run.phone("remove 0");
    ASSERT_TRUE(app.waitForOutput("Device SIM-PHONE-0 removed")) << app.output().toStdString();

    ::kill(static_cast<pid_t>(app.process.processId()), SIGTERM);
    ASSERT_TRUE(waitFor([&] { return app.process.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << app.output().toStdString();
}

// Another program holds the local port number of a forward the application opens (the daemon's
// end keeps the phone's port number on 127.0.0.1): the application names the held port once
// (the notice that the status item shows), asks again with growing pauses, and the channel
// opens once the port is free. Each row holds one forward's port before the application starts:
// the main channel's, then the stream's and the device event channel's, which a whole phone
// (paired, mirroring) asks for.
TEST(ConnectionRoadIntegrationTest, AForwardWhosePortIsHeldIsNamedOnceAndOpensWhenThePortIsFree) {
    struct Case {
        int port;
        bool wholePhone;  // phonesim's whole phone, which pairs and starts the other channels
        QString opened;   // what the application logs once the channel reaches the phone
    };
    const Case cases[] = {
        {15000, false, QStringLiteral("didConnectToHost:127.0.0.1 port:15000")},
        {7236, true, QStringLiteral("didConnectToHost:127.0.0.1 port:7236")},
        {7246, true, QStringLiteral("didConnectToHost:127.0.0.1 port:7246")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ensureApp();
        const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(c.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(holder, 4), 0);

        conntest::DaemonRun::Options o;
        o.phones = 1;
        o.startDaemon = false;
        o.wholePhone = c.wholePhone;
        conntest::DaemonRun run(o);
        if (!c.wholePhone) {
            run.phone("answer-app 0 phone-app-up");
            run.phone("service 0 15000 sink");
        }
        ASSERT_TRUE(run.startDaemon());
        QTemporaryDir home;
        if (c.wholePhone) {
            answeredFirstStart(home.path());
        }
        AppProcess app(home.path(), run.daemonEnv());
        ASSERT_TRUE(app.process.waitForStarted());

        const QString held = QStringLiteral("Port %1 is held by another program").arg(c.port);
        const QString again = QStringLiteral("No forward to phone port %1 yet").arg(c.port);
        ASSERT_TRUE(app.waitForOutput(held)) << app.output().toStdString();
        // Asked again twice more while the port is held: still named only once.
        ASSERT_TRUE(app.waitForOutput(again, 2)) << app.output().toStdString();
        EXPECT_EQ(app.output().count(held), 1);

        ::close(holder);
        ASSERT_TRUE(app.waitForOutput(QStringLiteral("Port %1 is free again").arg(c.port)))
            << app.output().toStdString();
        ASSERT_TRUE(app.waitForOutput(c.opened)) << app.output().toStdString();
        EXPECT_EQ(app.output().count(held), 1);

        ::kill(static_cast<pid_t>(app.process.processId()), SIGTERM);
        ASSERT_TRUE(waitFor([&] { return app.process.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(app.process.exitCode(), 0) << app.output().toStdString();
    }
}

}  // namespace
