// The function-key editor of the preferences popup: a table of assignments "F<n>:<function>",
// Add, Modify and Delete through an assignment sheet with two lists (hot key and function), and
// OK and Cancel. It works on the caller's pending record: OK rebuilds it in place, Cancel leaves it
// as it was. It has a function table of its own (no toggles; Menu, Home and Fast forward press
// other codes than in the keyboard/mouse shortcut window) and offers F1 to F12 only.
//
// It runs as a window-modal dialog opened with open(); `finished` reports the end.
//
// Threads: the main thread.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QMap>
#include <QPushButton>

#include "foundation/FunctionKeyShortcutStore.h"

class SettingPopup : public QDialog {
    Q_OBJECT
public:
    // `record` is the caller's pending record (shared, not copied).
    SettingPopup(ShortcutRecord& record, QWidget* parent = nullptr);

    // The popup's function table: display text -> code, and the text of a code (empty for any
    // code not in the table).
    static QMap<QString, int> getMappingFunctionViaScanCode();
    static QString getFunctionName(int code);

    void addDefaultShortcut();
    void modifyDefaultShortCut();
    void deleteFunction();
    void didSelectedRow(int row);
    void didSelectionFunctionName();
    void didSelectedHotKey();
    void doneSetFunctionForHotKey();
    void cancelSetting();
    void didClickOkSettingShortCut();
    void didCancelSettingPopup();
    bool wasCancelled() const { return cancelled_; }

    const QStringList& rows() const { return rows_; }
    QDialog* sheet() const { return sheet_; }
    QComboBox* comboxHotKey() const { return comboxHotKey_; }
    QComboBox* comboxFunctionName() const { return comboxFunctionName_; }
    QPushButton* okShortcutBtn() const { return okShortcutBtn_; }
    QListWidget* shortCutTableView() const { return table_; }

private:
    void reloadTable();
    void openSheet();

    ShortcutRecord& recordValue_;
    QStringList rows_;
    QStringList hotKeys_;
    QStringList scanCode_;
    bool cancelled_ = false;
    bool isEdit_ = false;
    int didSelectedRow_ = -1;
    QListWidget* table_;
    QDialog* sheet_;
    QComboBox* comboxHotKey_;
    QComboBox* comboxFunctionName_;
    QPushButton* okShortcutBtn_;
};
