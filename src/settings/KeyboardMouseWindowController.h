// The keyboard and mouse shortcut window: the assignments of the function-key shortcut store
// (F1 to F12, the right mouse button and the wheel button to a phone key or a sharing-mode
// toggle), with Add, Edit, Delete, Save and Cancel. Each addition or change is made in the
// add-shortcut window, a modal child; the rows live only in this window until Save writes them
// into the opener's record and the store.
//
// A row reads "<function>:<hot key>". Rows are kept in the order F1 ... F12, right mouse button,
// wheel button; Edit and Delete act on the row the user chose, which is followed through every
// re-sort.
//
// Threads: the main thread.
#pragma once

#include <QObject>
#include <QStandardItemModel>
#include <memory>

#include "foundation/FunctionKeyShortcutStore.h"
#include "foundation/Settings.h"
#include "widgets/LoomWireMainWindow.h"
#include "widgets/MTButton.h"
#include "widgets/MTTabelView.h"

class AddShortcutWindowController;

class KeyboardMouseWindowController : public QObject, public ExtendedTableViewDelegate {
    Q_OBJECT
public:
    // `record` is the opener's record: Save changes it in place, nothing else does.
    KeyboardMouseWindowController(Settings& settings, ShortcutRecord& record);
    ~KeyboardMouseWindowController() override;

    LoomWireMainWindow* window() const { return window_.get(); }
    Settings& settings() const { return settings_; }
    // Fades the window in.
    void showWindow();

    void Addkeyboard();
    void didClickEditButton();
    void didClickDeleteButton();
    void didClickSaveButton();
    void didClickCancelButton();
    void tableViewDidClickedRow(MTTabelView* table, int row) override;

    // The add-shortcut window's answer: a row "<function>:<hot key>".
    void addItemInListArrayShortCuts(const QString& row);
    // Recomputes the free lists from `rows`: `hotKeys` the unused hot keys in offer order,
    // `scanCodes` the "TLK_NONE" text and the unused functions in table order.
    void setHotkeyAndFunctionKey(const QStringList& rows);
    void initHotKeysAndScanCode();
    // The rows of a record in the fixed order (entries under other keys give none).
    static QStringList sortListArrayShortCuts(const ShortcutRecord& record);
    // The record of `rows` (a row whose function has no code is skipped).
    static ShortcutRecord recordOfRows(const QStringList& rows);

    const QStringList& listArrayShortCuts() const { return listArrayShortCuts_; }
    QStringList& hotKeys() { return hotKeys_; }
    QStringList& scanCodes() { return scanCodes_; }
    int rowSelected() const { return rowSelected_; }
    bool isEdit() const { return isEdit_; }
    AddShortcutWindowController* shortCutController() const { return shortCutController_.get(); }

    MTButton* addButton() const { return addButton_; }
    MTButton* editButton() const { return editButton_; }
    MTButton* deleteButton() const { return deleteButton_; }
    MTButton* saveButton() const { return saveButton_; }
    MTButton* cancelButton() const { return cancelButton_; }
    MTTabelView* shortCutTableView() const { return shortCutTableView_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void showChildWindow();
    void closeWindow();
    void setRows(const QStringList& rows);

    Settings& settings_;
    ShortcutRecord& recordValue_;
    std::unique_ptr<LoomWireMainWindow> window_;
    QStringList listArrayShortCuts_;
    QStringList hotKeys_;
    QStringList scanCodes_;
    QStringList keysSeted_;
    QStringList funcsSeted_;
    int rowSelected_ = 0;
    // The function of the chosen row: rows are unique by function, so the choice survives a re-sort.
    QString chosenFunction_;
    bool isEdit_ = false;
    std::unique_ptr<AddShortcutWindowController> shortCutController_;
    QStandardItemModel model_;
    MTButton* addButton_;
    MTButton* editButton_;
    MTButton* deleteButton_;
    MTButton* saveButton_;
    MTButton* cancelButton_;
    MTTabelView* shortCutTableView_;
};
