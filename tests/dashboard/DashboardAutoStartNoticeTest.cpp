// The auto-start notice against a fake notification service on a private session bus: the
// launch counts that show it, what it carries, and its "Set now" action opening the settings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "dashboard/AutoStartNotice.h"
#include "dashboard/DashBoardCore.h"
#include "dashboard/DashboardActions.h"
#include "foundation/Settings.h"
#include "support/TestSupport.h"

namespace {
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries, bodies;
    QStringList actions;

public slots:
    quint32 Notify(const QString&, quint32, const QString&, const QString& summary, const QString& body,
                   const QStringList& acts, const QVariantMap&, qint32) {
        summaries << summary;
        bodies << body;
        actions = acts;
        emit notified();
        return 41;
    }

signals:
    void notified();
    void ActionInvoked(quint32 id, const QString& key);
};

struct NoTimer : LoomWireTimer {};
}  // namespace

TEST(DashboardAutoStartNoticeTest, CountsShowTheNoticeAndSetNowOpensSettings) {
    int argc = 1;
    char name[] = "tv_dashboard_notice_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (QDBusConnection::sessionBus().isConnected() == false) {
        GTEST_SKIP() << "no session bus";
    }
    QDBusConnection serviceBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notifications");
    ASSERT_TRUE(serviceBus.isConnected());
    FakeNotifications fake;
    ASSERT_TRUE(serviceBus.registerObject(
        AutoStartNotice::kPath, &fake, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(serviceBus.registerService(AutoStartNotice::kService));

    int settingsOpened = 0;
    AutoStartNotice notice(QDBusConnection::sessionBus(), [&] { ++settingsOpened; });
    notice.observe();

    QTemporaryDir dir;
    Settings settings(dir.filePath("s.conf"));
    settings.setValue("StartAtLogIn", true);
    DashBoardCore core;
    NoTimer timer;
    DashboardActions actions(core, settings, timer);

    QSignalSpy delivered(&notice, &AutoStartNotice::delivered);
    int shown = 0;
    for (int launch = 1; launch <= 22; ++launch) {
        if (actions.checkVXHExecutionCount()) {
            NotificationCenter::defaultCenter().post(DashboardNotification::smartTipForAutoStart);
            ++shown;
            ASSERT_TRUE(delivered.wait(10000)) << launch;
        }
    }
    EXPECT_EQ(shown, 3);
    ASSERT_EQ(fake.summaries.size(), 3);
    EXPECT_EQ(fake.summaries[0], "Vyn for PC");
    EXPECT_EQ(fake.bodies[0], "Vyn started automatically because the Auto start setting is turned on.");
    EXPECT_EQ(fake.actions, (QStringList{"set-now", "Set now"}));
    EXPECT_EQ(notice.notificationId(), 41u);

    // Another notification's action does nothing; ours opens the settings. Signals of one
    // sender arrive in order, so once ours has acted the stray one has been handled too.
    emit fake.ActionInvoked(7, "set-now");
    emit fake.ActionInvoked(41, "other");
    emit fake.ActionInvoked(41, "set-now");
    ASSERT_TRUE(waitFor([&] { return settingsOpened >= 1; }, 10000));
    emit fake.ActionInvoked(41, "set-now");
    ASSERT_TRUE(waitFor([&] { return settingsOpened >= 2; }, 10000));
    EXPECT_EQ(settingsOpened, 2);
}

#include "DashboardAutoStartNoticeTest.moc"
