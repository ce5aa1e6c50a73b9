// The status item in a desktop session with a system tray (Xvfb, openbox, trayer, a private
// D-Bus bus): a real click on the icon opens the menu, a click on Exit quits; the icon follows
// the mode, the firewall and the message state; and the application itself quits from its
// status menu.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "DashboardTestSupport.h"
#include "dashboard/MenuBarController.h"
#include "support/PointerSupport.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

namespace {

using tvtest::clickAt;
using tvtest::clickOn;

QAction* itemNamed(QMenu* menu, const QString& name) {
    for (QAction* a : menu->actions()) {
        if (a->objectName() == name) {
            return a;
        }
    }
    return nullptr;
}

class TrayTest : public DashboardFixture {
protected:
    void SetUp() override {
        DashboardFixture::SetUp();
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
        mwc = makeController();
    }
    // The icon shown and embedded in the tray (trayer sits at the top right, so an icon still at
    // the origin has not been embedded yet), and mapped there: the tray takes the icon's window in
    // first and shows it a moment later, and a click in between lands on the tray's own panel.
    std::unique_ptr<MenuBarController> showBar() {
        auto bar = std::make_unique<MenuBarController>(services, *mwc, *settings);
        bar->statusItem().show();
        EXPECT_TRUE(waitFor(
            [&] {
                const QRect g = bar->statusItem().geometry();
                return g.width() > 0 && g.topLeft() != QPoint(0, 0);
            },
            20000));
        EXPECT_TRUE(tvtest::waitForExposed(iconWidget()));
        return bar;
    }
    // Qt's own widget for the icon, in a tray that embeds windows.
    static QWidget* iconWidget() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("QSystemTrayIconSys")) {
                return w;
            }
        }
        return nullptr;
    }
    std::unique_ptr<LoomWireMainWindowController> mwc;
};

TEST_F(TrayTest, EitherButtonOnTheIconOpensTheMenuAndExitQuits) {
    auto bar = showBar();
    QMenu* menu = bar->barMenu();
    for (int button : {1, 3}) {
        SCOPED_TRACE(button);
        QSignalSpy shown(bar.get(), &MenuBarController::menuShown);
        ASSERT_TRUE(clickOn(iconWidget(), std::nullopt, button));
        // The press reaches the icon through the window manager's grab on the tray's panel: the
        // window manager is woken while the test waits (support/WindowManagerSync.h).
        ASSERT_TRUE(tvtest::waitForWindow([&] { return shown.count() > 0; }))
            << tvtest::pointerReport() << "; the icon is 0x" << std::hex << iconWidget()->winId();
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
        EXPECT_EQ(itemNamed(menu, "Open")->text(), "Open");
        if (button == 1) {
            menu->hide();
            ASSERT_TRUE(waitFor([&] { return !menu->isVisible(); }));
        }
    }
    // The menu is open: choose Exit with the pointer.
    QAction* exit = itemNamed(menu, "Exit");
    ASSERT_NE(exit, nullptr);
    ASSERT_TRUE(waitFor([&] { return menu->actionGeometry(exit).isValid(); }));
    ASSERT_TRUE(clickOn(menu, menu->actionGeometry(exit).center()));
    EXPECT_TRUE(waitFor([&] { return core.terminations == 1; }));
}

// What waits for the icon (the rest of the launch) runs once the tray has taken the icon's window
// and shows it, once only.
TEST_F(TrayTest, WhatWaitsForTheIconRunsOnceTheTrayShowsIt) {
    MenuBarController bar(services, *mwc, *settings);
    bar.statusItem().show();
    int calls = 0;
    QRect geometryThen;
    bar.whenIconShown([&] {
        ++calls;
        geometryThen = bar.statusItem().geometry();
    });
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    EXPECT_TRUE(geometryThen.width() > 0 && geometryThen.topLeft() != QPoint(0, 0))
        << "embedded in the tray (at the top right), not at the origin";
    // Asked again once the icon is shown: at the next turn.
    bool again = false;
    bar.whenIconShown([&] { again = true; });
    ASSERT_TRUE(waitFor([&] { return again; }));
    EXPECT_EQ(calls, 1);
}

TEST_F(TrayTest, IconAndItemsFollowTheModeFirewallAndMessages) {
    system.blocked = true;
    auto bar = showBar();
    EXPECT_EQ(bar->iconName(), "tray_icon_error");
    EXPECT_NE(itemNamed(bar->barMenu(), "ResolveError"), nullptr);
    system.blocked = false;
    for (auto [mode, icon] :
         {std::pair{1, "tray_icon_normal"}, {0, "tray_icon_disconnect"}, {3, "tray_icon_normal"}}) {
        core.setMainState(mode);
        EXPECT_EQ(bar->iconName(), icon);
        EXPECT_EQ(itemNamed(bar->barMenu(), "Open") != nullptr, mode != 1);
    }
    const qint64 normal = bar->statusItem().icon().cacheKey();
    NotificationCenter::defaultCenter().post("TRAYICON_MESSAGE_CHANGE");
    EXPECT_EQ(bar->iconName(), "tray_icon_message");
    EXPECT_NE(bar->statusItem().icon().cacheKey(), normal);
    NotificationCenter::defaultCenter().post("TRAYICON_NORMAL_CHANGE");
    EXPECT_EQ(bar->iconName(), "tray_icon_normal");
    EXPECT_TRUE(bar->statusItem().isVisible());
}

class ActivationCounter : public QObject {
public:
    int activations = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::WindowActivate || e->type() == QEvent::FocusIn) {
            ++activations;
        }
        return false;
    }
};

TEST_F(TrayTest, NoticeAppearsAtTheTopRightWithoutTakingTheFocus) {
    auto bar = showBar();
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 30000));
    bar->showPopUpWithString("Connected to Pixel via USB.");
    MenuBarNotice* notice = bar->attachedWindow();
    ASSERT_NE(notice, nullptr);
    ActivationCounter counter;
    notice->installEventFilter(&counter);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(notice, 30000));
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(notice->geometry().top(), visible.top() + 5);
    EXPECT_GE(notice->geometry().right(), visible.right() - notice->width());
    EXPECT_LE(notice->geometry().right(), visible.right());
    // The notice is never activated (checked once a sentinel has gone round the event loop).
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return ran; }, 5000));
    EXPECT_EQ(counter.activations, 0);
    EXPECT_FALSE(notice->isActiveWindow());
}

#ifdef TV_APP_EXECUTABLE
// The application as a user meets it: the icon in the tray, its menu, Exit.
TEST(TrayAppTest, TheApplicationQuitsFromItsStatusMenu) {
    ensureApp();
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    env.insert("TV_ALERT_LOG", "1");
    env.insert("TV_LOG_STDERR", "1");
    env.remove("QT_QPA_PLATFORM");
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Not the first run, and the user acknowledged the one-time storage notice then: the icon
    // and its menu are the application's only visible windows.
    QDir().mkpath(home.path() + "/data/TorvaneVyn");
    QFile marker(home.path() + "/data/TorvaneVyn/TorvaneVynInitilizer.vynforpc");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    QDir().mkpath(home.path() + "/config/TorvaneVyn");
    QFile conf(home.path() + "/config/TorvaneVyn/TorvaneVyn.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[General]\nAFT_NOTICE=false\n");
    conf.close();
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QString::fromUtf8(TV_APP_EXECUTABLE), {});
    ASSERT_TRUE(app.waitForStarted());

    // The icon: the application's window embedded in the tray.
    QString window;
    ASSERT_TRUE(waitFor(
        [&] {
            QProcess search;
            search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(app.processId()),
                                     "--classname", "torvane-vyn"});
            search.waitForFinished();
            window =
                QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
            return !window.isEmpty();
        },
        20000));
    QProcess geometry;
    geometry.start("xdotool", {"getwindowgeometry", "--shell", window});
    geometry.waitForFinished();
    QMap<QString, int> g;
    for (const QString& line :
         QString::fromUtf8(geometry.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    }
    const QPoint icon(g["X"] + g["WIDTH"] / 2, g["Y"] + g["HEIGHT"] / 2);
    ASSERT_TRUE(clickAt(icon));
    // The menu opens below the icon: Open, Preferences, Exit; Exit is its last row. Find the
    // menu window and click near its bottom.
    QString menuWindow;
    ASSERT_TRUE(waitFor(
        [&] {
            QProcess search;
            search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(app.processId())});
            search.waitForFinished();
            for (const QString& id :
                 QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
                if (id != window) {
                    menuWindow = id;
                }
            }
            return !menuWindow.isEmpty();
        },
        20000));
    geometry.start("xdotool", {"getwindowgeometry", "--shell", menuWindow});
    geometry.waitForFinished();
    g.clear();
    for (const QString& line :
         QString::fromUtf8(geometry.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    }
    ASSERT_TRUE(clickAt(QPoint(g["X"] + g["WIDTH"] / 2, g["Y"] + g["HEIGHT"] - 12)));
    ASSERT_TRUE(waitFor([&] { return app.state() == QProcess::NotRunning; }, 20000))
        << app.readAll().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}
#endif

}  // namespace
