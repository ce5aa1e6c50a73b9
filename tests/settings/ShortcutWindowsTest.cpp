// The keyboard/mouse shortcut window and its add-shortcut window offscreen: rows from the store in
// their fixed order, the free lists, adding, changing, deleting, saving and cancelling, and that
// Edit and Delete act on the row the user chose after a re-sort.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "SettingsTestSupport.h"
#include "foundation/PhoneKeyDefaults.h"
#include "settings/AddShortcutWindowController.h"
#include "settings/KeyboardMouseWindowController.h"
#include "settings/SettingTitleView.h"
#include "support/TestSupport.h"

namespace {

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

using settingstest::clickButton;
using settingstext::text;

const QString kRight = QLatin1String(PhoneKeyDefaults::kRightMouseButtonKey);
const QString kWheel = QLatin1String(PhoneKeyDefaults::kMouseWheelButtonKey);

QString fn(int code) {
    return FunctionKeyShortcutStore::getFunctionName(code);
}
QString mouse(const QString& key) {
    return FunctionKeyShortcutStore::hotKeyDisplayText(key);
}

class ShortcutWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.conf")));
    }
    KeyboardMouseWindowController& open(const ShortcutRecord& stored) {
        record = stored;
        window = std::make_unique<KeyboardMouseWindowController>(*settings, record);
        window->showWindow();
        return *window;
    }
    // Add or Edit, then the function (Add only) and hot key chosen from the drop-downs, then Save.
    void assign(const QString& function, const QString& hotKey, bool edit = false) {
        clickButton(edit ? window->editButton() : window->addButton());
        AddShortcutWindowController* add = window->shortCutController();
        ASSERT_NE(add, nullptr);
        if (!function.isEmpty()) {
            clickButton(add->functionButton());
            ASSERT_TRUE(add->isShowListItems());
            const int row = int(add->itemsTemp().indexOf(function));
            ASSERT_GE(row, 0) << qPrintable(function);
            add->tableViewDidClickedRow(add->dropDownTable(), row);
        }
        if (!hotKey.isEmpty()) {
            clickButton(add->dropDownListShortcutsButton());
            const int row = int(add->shortcutsTemp().indexOf(hotKey));
            ASSERT_GE(row, 0) << qPrintable(hotKey);
            add->tableViewDidClickedRow(add->dropDownTable(), row);
        }
        clickButton(add->saveButton());
        waitChildClosed();
    }
    // The add-shortcut window fades out before it closes; until then its host takes no input.
    void waitChildClosed() {
        ASSERT_TRUE(tvtest::waitFor([&] { return !window->window()->isDisable(); }));
    }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    ShortcutRecord record;
    std::unique_ptr<KeyboardMouseWindowController> window;
};

TEST_F(ShortcutWindowsTest, RowsComeSortedFromTheRecordAndAnEmptyStoreDisablesEditAndDelete) {
    KeyboardMouseWindowController& w = open({{kWheel, 172}, {"F3", 158}, {"F12", 114}, {"F1", 115}});
    EXPECT_EQ(w.listArrayShortCuts(), (QStringList{fn(115) + ":F1", fn(158) + ":F3", fn(114) + ":F12",
                                                   fn(172) + ":" + mouse(kWheel)}));
    EXPECT_TRUE(w.editButton()->isEnabled());

    KeyboardMouseWindowController& empty = open({});
    EXPECT_TRUE(empty.listArrayShortCuts().isEmpty());
    EXPECT_FALSE(empty.editButton()->isEnabled());
    EXPECT_FALSE(empty.deleteButton()->isEnabled());
    // Save writes the empty record: nothing is left under the fourteen keys.
    settings->setValue("F2", 150);
    clickButton(empty.saveButton());
    EXPECT_FALSE(settings->hasUserValue("F2"));
}

TEST_F(ShortcutWindowsTest, TheAddWindowOffersTheFreeListsAndKeepsMouseButtonsForTheirFunctions) {
    KeyboardMouseWindowController& w = open({{"F1", 158}});
    clickButton(w.addButton());
    AddShortcutWindowController* add = w.shortCutController();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->functionButton()->text(), text("TLK_NONE"));
    EXPECT_TRUE(add->dropDownListShortcutsButton()->text().isEmpty());
    EXPECT_FALSE(add->dropDownListShortcutsButton()->isEnabled());
    EXPECT_EQ(add->itemsTemp().value(0), text("TLK_NONE"));
    EXPECT_FALSE(add->itemsTemp().contains(fn(158)));
    EXPECT_EQ(add->shortcutsTemp().first(), mouse(kRight));
    EXPECT_FALSE(add->shortcutsTemp().contains("F1"));

    // A keyboard-only function: no mouse buttons; Home (a mouse-button function): back again.
    clickButton(add->functionButton());
    add->tableViewDidClickedRow(add->dropDownTable(), int(add->itemsTemp().indexOf(fn(115))));
    EXPECT_FALSE(add->shortcutsTemp().contains(mouse(kRight)));
    EXPECT_EQ(add->dropDownListShortcutsButton()->text(), "F2");
    EXPECT_TRUE(add->dropDownListShortcutsButton()->isEnabled());
    clickButton(add->functionButton());
    add->tableViewDidClickedRow(add->dropDownTable(), int(add->itemsTemp().indexOf(fn(172))));
    EXPECT_EQ(add->shortcutsTemp().first(), mouse(kRight));
    // The list is 35 points per entry up to six, 260 from seven; a click on the other button
    // closes it instead of switching.
    clickButton(add->dropDownListShortcutsButton());
    EXPECT_EQ(add->dropDownList()->height(), 260);
    clickButton(add->functionButton());
    EXPECT_FALSE(add->isShowListItems());
    // "None" empties and disables the hot key; Save then adds nothing.
    clickButton(add->functionButton());
    add->tableViewDidClickedRow(add->dropDownTable(), 0);
    EXPECT_TRUE(add->dropDownListShortcutsButton()->text().isEmpty());
    EXPECT_FALSE(add->dropDownListShortcutsButton()->isEnabled());
    clickButton(add->saveButton());
    waitChildClosed();
    EXPECT_EQ(w.listArrayShortCuts(), QStringList{fn(158) + ":F1"});
}

TEST_F(ShortcutWindowsTest, AcceptedRowsMergeSortAndSaveWhileCancelLeavesTheStore) {
    FunctionKeyShortcutStore::updateHotKeysWithRecorValue(ShortcutRecord{{"F3", 158}}, *settings);
    KeyboardMouseWindowController& w = open(FunctionKeyShortcutStore::getHotKeyRegistered(*settings));
    assign(fn(115), "F1");
    assign(fn(172), mouse(kRight));
    EXPECT_EQ(w.listArrayShortCuts(),
              (QStringList{fn(115) + ":F1", fn(158) + ":F3", fn(172) + ":" + mouse(kRight)}));
    // A hot key in use is refused; a function that has a row moves to the new hot key.
    w.addItemInListArrayShortCuts(fn(150) + ":F3");
    w.addItemInListArrayShortCuts(fn(115) + ":F9");
    EXPECT_EQ(w.listArrayShortCuts(),
              (QStringList{fn(158) + ":F3", fn(115) + ":F9", fn(172) + ":" + mouse(kRight)}));
    EXPECT_EQ(record, (ShortcutRecord{{"F3", 158}}));  // only Save writes the record

    clickButton(w.cancelButton());
    EXPECT_EQ(FunctionKeyShortcutStore::getHotKeyRegistered(*settings), (ShortcutRecord{{"F3", 158}}));

    KeyboardMouseWindowController& again = open(FunctionKeyShortcutStore::getHotKeyRegistered(*settings));
    assign(fn(172), mouse(kWheel));
    clickButton(again.saveButton());
    const ShortcutRecord saved{{"F3", 158}, {kWheel, 172}};
    EXPECT_EQ(record, saved);
    EXPECT_EQ(FunctionKeyShortcutStore::getHotKeyRegistered(*settings), saved);
}

// The user chose a row; an accepted row re-sorts the list so that another row stands at that
// index: Edit and Delete still act on the chosen row.
TEST_F(ShortcutWindowsTest, EditAndDeleteActOnTheChosenRowAfterAReSort) {
    KeyboardMouseWindowController& w = open({{"F5", 158}, {"F7", 115}});
    w.tableViewDidClickedRow(w.shortCutTableView(), 1);  // volume up on F7
    w.addItemInListArrayShortCuts(fn(150) + ":F1");      // sorts in first
    EXPECT_EQ(w.listArrayShortCuts(), (QStringList{fn(150) + ":F1", fn(158) + ":F5", fn(115) + ":F7"}));
    EXPECT_EQ(w.rowSelected(), 2);

    // Edit offers the row's own function, and Save at once moves it to the first free hot key.
    clickButton(w.editButton());
    AddShortcutWindowController* edit = w.shortCutController();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->functionButton()->text(), fn(115));
    EXPECT_FALSE(edit->functionButton()->isEnabled());
    EXPECT_FALSE(edit->shortcutsTemp().contains(mouse(kRight)));  // volume up is keyboard-only
    EXPECT_EQ(edit->dropDownListShortcutsButton()->text(), "F2");
    clickButton(edit->saveButton());
    waitChildClosed();
    EXPECT_EQ(w.listArrayShortCuts(), (QStringList{fn(150) + ":F1", fn(115) + ":F2", fn(158) + ":F5"}));
    EXPECT_EQ(w.rowSelected(), 1);

    clickButton(w.deleteButton());
    EXPECT_EQ(w.listArrayShortCuts(), (QStringList{fn(150) + ":F1", fn(158) + ":F5"}));
    // The last row deleted: the choice goes back to row 0.
    w.tableViewDidClickedRow(w.shortCutTableView(), 1);
    clickButton(w.deleteButton());
    EXPECT_EQ(w.rowSelected(), 0);
    EXPECT_EQ(w.listArrayShortCuts(), QStringList{fn(150) + ":F1"});
}

TEST_F(ShortcutWindowsTest, ACodeOfNoFunctionIsShownAsItsNumberAndKeptBySave) {
    KeyboardMouseWindowController& w = open({{"F4", 73}, {"F6", 158}});
    EXPECT_EQ(w.listArrayShortCuts(), (QStringList{"73:F4", fn(158) + ":F6"}));
    w.addItemInListArrayShortCuts(fn(115) + ":F1");
    clickButton(w.saveButton());
    EXPECT_EQ(record, (ShortcutRecord{{"F1", 115}, {"F4", 73}, {"F6", 158}}));
}

}  // namespace
