// The running application in a desktop session with a system tray: the status item's
// Preferences opens the settings window; start at login is the autostart entry in the session's
// own configuration folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include "support/PointerSupport.h"
#include "support/TestSupport.h"

namespace {

// The ids of the application's visible windows, optionally only those named `name`.
QStringList windowsOf(qint64 pid, const QStringList& more = {}) {
    QProcess search;
    search.start("xdotool", QStringList{"search", "--onlyvisible", "--pid", QString::number(pid)} + more);
    search.waitForFinished();
    return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(PreferencesAppTest, TrayPreferencesOpensTheSettingsWindow) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    env.insert("TV_ALERT_LOG", "1");
    // The program runs from its build folder: let it be the login item all the same.
    env.insert("TV_AUTOSTART_FROM_BUILD", "1");
    env.remove("QT_QPA_PLATFORM");
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Not the first run, and the one-time storage notice acknowledged: the icon and its menu are
    // the only windows until Preferences is chosen.
    QDir().mkpath(home.path() + "/data/TorvaneVyn");
    QFile marker(home.path() + "/data/TorvaneVyn/TorvaneVynInitilizer.vynforpc");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    QDir().mkpath(home.path() + "/config/TorvaneVyn");
    QFile conf(home.path() + "/config/TorvaneVyn/TorvaneVyn.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[General]\nAFT_NOTICE=false\n");
    conf.close();
    const QString autostart = home.path() + "/config/autostart/torvane-vyn.desktop";

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QString::fromUtf8(TV_APP_EXECUTABLE), {});
    ASSERT_TRUE(app.waitForStarted());

    QString icon;
    ASSERT_TRUE(waitFor([&] {
        icon = windowsOf(app.processId(), {"--classname", "torvane-vyn"}).value(0);
        return !icon.isEmpty();
    }));
    ASSERT_TRUE(tvtest::clickAt(tvtest::windowGeometry(icon).center()));
    // The menu: Open, Preferences, Exit. Preferences is its middle row.
    QString menu;
    ASSERT_TRUE(waitFor([&] {
        for (const QString& id : windowsOf(app.processId())) {
            if (id != icon) {
                menu = id;
            }
        }
        return !menu.isEmpty();
    }));
    ASSERT_TRUE(tvtest::clickAt(tvtest::windowGeometry(menu).center()));

    EXPECT_TRUE(waitFor([&] {
        return !windowsOf(app.processId(), {"--name", "^Preferences$"}).isEmpty();
    })) << app.readAll().toStdString();
    // Start at login is on (the setting the window shows): the program is a login item.
    EXPECT_TRUE(waitFor([&] { return QFile::exists(autostart); }));

    // Ended as a session ends it, with the window up: the program quits and says so.
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(tvtest::kWaitMs)) << "still running after SIGTERM";
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished();
    }
}

}  // namespace
