// The blocked-apps list of the tabbed settings window against the notification manager that owns
// the list: rows built from it, unblocking by a row's close button, the saved list of the phone,
// a stale row left over from before the list changed, and the reload notice.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "SettingsTestSupport.h"
#include "phoneevents/TLNotificationManager.h"
#include "settings/SettingsWindowController.h"
#include "support/TestSupport.h"

namespace {

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

struct Phone : PhoneEventsMainController {
    QString serialNumber() const override { return QStringLiteral("SIM0000001"); }
};

// The composition's forwarding, in small: the list and the removal by index go to the manager.
struct ManagerServices : SettingsServices {
    explicit ManagerServices(TLNotificationManager& m) : manager(m) {}
    QVariantList listBlockNotificationApps() override { return manager.listBlockNotificationApps(); }
    void removeBlockAppWithIndex(int index) override {
        removed << index;
        manager.removeBlockNotifyApp(manager.listBlockNotificationApps().value(index).toMap());
    }
    TLNotificationManager& manager;
    QList<int> removed;
};

QVariantMap app(const QString& name) {
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    return {{"APP_NAME", name}, {"APP_PACKAGE", "com.example." + name.toLower()}, {"APP_ICON", icon}};
}

class BlockedAppsTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.conf")));
        manager = std::make_unique<TLNotificationManager>(*settings, PhoneEventsServices{&phone});
        services = std::make_unique<ManagerServices>(*manager);
    }
    SettingsWindowController& open() {
        window = std::make_unique<SettingsWindowController>(*settings, *services);
        window->ShowSettingsWindow();
        window->window()->resize(420, 900);
        window->notificationTabClick();
        return *window;
    }
    QStringList names() const {
        QStringList out;
        for (int row = 0; row < window->blockedRowCount(); ++row) {
            out << window->blockedRow(row)->apName()->text();
        }
        return out;
    }
    void clickClose(int row) {
        STBlockedApsTableCellView* view = window->blockedRow(row);
        ASSERT_NE(view, nullptr);
        settingstest::clickButton(view->closeButton());
    }
    bool waitForNames(const QStringList& expected) {
        return tvtest::waitFor([&] { return names() == expected; });
    }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    Phone phone;
    std::unique_ptr<TLNotificationManager> manager;
    std::unique_ptr<ManagerServices> services;
    std::unique_ptr<SettingsWindowController> window;
};

TEST_F(BlockedAppsTabTest, RowsFollowTheManagersListAndCloseButtonsUnblockTheAppNowAtThatRow) {
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        manager->addBlockNotifyApp(app(name));
    }
    open();
    EXPECT_EQ(names(), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_FALSE(window->blockedRow(0)->iconAp()->pixmap().isNull());

    clickClose(0);
    ASSERT_TRUE(waitForNames({"Beta", "Gamma"}));
    // The rebuilt rows carry fresh indexes: row 1 is now Gamma.
    clickClose(1);
    ASSERT_TRUE(waitForNames({"Beta"}));
    EXPECT_EQ(TLNotificationManager::loadBlockedAppsList(*settings, "SIM0000001").size(), 1);

    // Unblocking the last app leaves an empty table and no saved list for the phone.
    clickClose(0);
    ASSERT_TRUE(waitForNames({}));
    EXPECT_FALSE(settings->hasUserValue(TLNotificationManager::blockedKey("SIM0000001")));
    EXPECT_EQ(services->removed, (QList<int>{0, 1, 0}));
}

TEST_F(BlockedAppsTabTest, AStaleRowIsIgnoredAndTheReloadNoticeRebuildsTheRows) {
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        manager->addBlockNotifyApp(app(name));
    }
    open();
    // The list shrinks elsewhere without a reload: row 2 now names no entry.
    manager->removeBlockNotifyApp(manager->listBlockNotificationApps().value(0).toMap());
    manager->removeBlockNotifyApp(manager->listBlockNotificationApps().value(0).toMap());
    clickClose(2);
    ASSERT_TRUE(waitForNames({"Gamma"}));
    EXPECT_TRUE(services->removed.isEmpty());
    EXPECT_EQ(manager->listBlockNotificationApps().size(), 1);

    // The bubble's block action adds an app and posts the notice.
    manager->addBlockNotifyApp(app("Delta"));
    NotificationCenter::defaultCenter().post(QStringLiteral("BLOCK_LIST_TABLE_RELOAD"));
    EXPECT_EQ(names(), (QStringList{"Gamma", "Delta"}));
}

TEST_F(BlockedAppsTabTest, AnEmptyListShowsNoRowsAndARowWithoutDelegateIgnoresItsButton) {
    open();
    EXPECT_EQ(window->blockedRowCount(), 0);
    STBlockedApsTableCellView orphan;
    orphan.setCellIndex(0);
    orphan.closeButtonDidClick();  // no delegate: nothing to tell, nothing to crash
    EXPECT_TRUE(services->removed.isEmpty());
}

}  // namespace
