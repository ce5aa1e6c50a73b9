// The shortcut windows on a real X server: a row added with real clicks through the add-shortcut
// window's lists and saved into the store, and keys typed by xdotool into the shortcut window
// going to the phone's key channel, except the mode-change hot key, which stays the desktop's.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "foundation/NotificationCenter.h"
#include "foundation/ShortCutRecorderStore.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "settings/AddShortcutWindowController.h"
#include "settings/KeyboardMouseWindowController.h"
#include "support/PointerSupport.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

namespace {

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

class ShortcutWindowsGui : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.conf")));
        ShortCutRecorderStore::getDefaultShortCut(false, *settings);  // Control+Tab
        record = {{"F3", 158}};
        window = std::make_unique<KeyboardMouseWindowController>(*settings, record);
        window->showWindow();
        window->window()->activateWindow();
        ASSERT_TRUE(tvtest::waitFor([&] { return window->window()->isActiveWindow(); }));
    }
    static bool click(QWidget* widget, QPoint at) { return tvtest::clickOn(widget, at); }
    static bool click(QWidget* widget) { return tvtest::clickOn(widget); }
    // A real click on a row of a list of the kit (reported on the release over the row).
    static bool clickRow(MTTabelView* table, int row) {
        table->scrollTo(table->model()->index(row, 0));
        return click(table->viewport(), table->visualRect(table->model()->index(row, 0)).center());
    }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    ShortcutRecord record;
    std::unique_ptr<KeyboardMouseWindowController> window;
};

TEST_F(ShortcutWindowsGui, RowAddedWithRealClicksIsSortedAndSaved) {
    ASSERT_TRUE(click(window->addButton()));
    ASSERT_TRUE(tvtest::waitFor(
        [&] { return window->shortCutController() && window->shortCutController()->window()->isVisible(); }));
    AddShortcutWindowController* add = window->shortCutController();
    const QString volumeUp = FunctionKeyShortcutStore::getFunctionName(115);

    ASSERT_TRUE(click(add->functionButton()));
    ASSERT_TRUE(tvtest::waitForWindow([&] { return add->dropDownList()->isVisible(); }))
        << tvtest::pointerReport();
    ASSERT_TRUE(clickRow(add->dropDownTable(), int(add->itemsTemp().indexOf(volumeUp))));
    ASSERT_TRUE(tvtest::waitFor([&] { return add->functionButton()->text() == volumeUp; }));
    ASSERT_TRUE(click(add->dropDownListShortcutsButton()));
    ASSERT_TRUE(tvtest::waitFor([&] { return add->dropDownList()->isVisible(); }));
    ASSERT_TRUE(clickRow(add->dropDownTable(), int(add->shortcutsTemp().indexOf("F1"))));
    ASSERT_TRUE(tvtest::waitFor([&] { return add->dropDownListShortcutsButton()->text() == "F1"; }));
    ASSERT_TRUE(click(add->saveButton()));
    ASSERT_TRUE(tvtest::waitFor([&] { return !window->window()->isDisable(); }));
    EXPECT_EQ(window->listArrayShortCuts(),
              (QStringList{volumeUp + ":F1", FunctionKeyShortcutStore::getFunctionName(158) + ":F3"}));

    ASSERT_TRUE(click(window->saveButton()));
    ASSERT_TRUE(tvtest::waitFor([&] { return !window->window()->isVisible(); }));
    EXPECT_EQ(FunctionKeyShortcutStore::getHotKeyRegistered(*settings),
              (ShortcutRecord{{"F1", 115}, {"F3", 158}}));
}

TEST_F(ShortcutWindowsGui, TypedKeysGoToThePhoneButTheHotKeyStaysTheDesktops) {
    QList<int> downs, ups;
    NotificationObserverSet observers;
    observers.add("PTL_SEND_KEY_DOWN", [&](const Notification& n) {
        downs << n.userInfo.value("KeyDownScanCode").value<PTLKeyEvent>().key;
    });
    observers.add("PTL_SEND_KEY_UP", [&](const Notification& n) {
        ups << n.userInfo.value("KeyUpScanCode").value<PTLKeyEvent>().key;
    });
    ASSERT_TRUE(tvtest::xdotool({"key", "--clearmodifiers", "F6"}));
    ASSERT_TRUE(tvtest::waitFor([&] { return ups.contains(Qt::Key_F6); }));
    EXPECT_TRUE(downs.contains(Qt::Key_F6));

    // The hot key, then a marker key: once the marker has arrived the hot key has been handled.
    ASSERT_TRUE(tvtest::xdotool({"key", "--clearmodifiers", "ctrl+Tab"}));
    ASSERT_TRUE(tvtest::xdotool({"key", "--clearmodifiers", "F7"}));
    ASSERT_TRUE(tvtest::waitFor([&] { return ups.contains(Qt::Key_F7); }));
    EXPECT_FALSE(downs.contains(Qt::Key_Tab));
    EXPECT_FALSE(ups.contains(Qt::Key_Tab));
}

}  // namespace
