// The add-shortcut window: one assignment of the keyboard and mouse shortcut window, a function
// from a drop-down of the free functions and a hot key from a drop-down of the free hot keys. It
// serves Add (a new row) and Edit (a new hot key for a row's function); Save hands one row back to
// the parent, which merges and sorts it. Only Home, Menu, Back and Search may go to the two mouse
// buttons. The drop-down closes when the window loses activation (a press elsewhere).
//
// Threads: the main thread.
#pragma once

#include <QObject>
#include <QStandardItemModel>
#include <memory>

#include "widgets/LoomWireMainWindow.h"
#include "widgets/MTButton.h"
#include "widgets/MTTabelView.h"

class KeyboardMouseWindowController;

class AddShortcutWindowController : public QObject, public ExtendedTableViewDelegate {
    Q_OBJECT
public:
    // Works on the parent's free lists (its hotKeys() and scanCodes() arrays themselves).
    AddShortcutWindowController(KeyboardMouseWindowController& parent, bool isEdit);
    ~AddShortcutWindowController() override;

    LoomWireMainWindow* window() const { return window_.get(); }
    void showWindow();

    void dropDownListeItemClick();
    void dropDownListShortcutClick();
    void shouldShowDropdownListItems(bool show);
    void tableViewDidClickedRow(MTTabelView* table, int row) override;
    void clickSaveKeyboardShortcutButton();
    void CloseAddshortcut();

    bool isShowListItems() const { return isShowListItems_; }
    int tableID() const { return tableID_; }
    const QStringList& shortcutsTemp() const { return *shortcutsTemp_; }
    const QStringList& itemsTemp() const { return *itemsTemp_; }
    MTButton* functionButton() const { return functionButton_; }
    MTButton* dropDownListShortcutsButton() const { return hotKeyButton_; }
    MTButton* saveButton() const { return saveButton_; }
    MTButton* cancelButton() const { return cancelButton_; }
    QWidget* dropDownList() const { return dropDownList_; }
    MTTabelView* dropDownTable() const { return dropDownTable_; }
    QLabel* addAndEditShortcutText() const { return heading_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QStringList& shownList() const;
    void removeMouseButtonsUnlessAllowed(const QString& function);
    void hideList();

    KeyboardMouseWindowController& parent_;
    bool isEdit_;
    QStringList* itemsTemp_;
    QStringList* shortcutsTemp_;
    bool isShowListItems_ = false;
    int tableID_ = 0;
    std::unique_ptr<LoomWireMainWindow> window_;
    QWidget* content_;
    MTButton* functionButton_;
    MTButton* hotKeyButton_;
    MTButton* saveButton_;
    MTButton* cancelButton_;
    QLabel* heading_;
    QWidget* dropDownList_;
    MTTabelView* dropDownTable_;
    QStandardItemModel model_;
    bool closing_ = false;
};
