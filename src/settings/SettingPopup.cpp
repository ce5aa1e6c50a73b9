#include "settings/SettingPopup.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "foundation/FunctionCodeTable.h"
#include "settings/SettingTitleView.h"

using settingstext::text;

namespace {

// The function-key popup's own codes, in the order it offers the functions. Menu (73), Home (71)
// and Fast forward (159) are not the function-key store's codes for the same functions (127, 172,
// 208 in FunctionKeyShortcutStore.cpp): the popup stores and reads back its own codes, and what
// it stores is sent to the phone as it stands.
constexpr FunctionCode kPopupFunctionCodes[] = {
    {"TLK_SETTING_BACK", 158},
    {"TLK_SETTING_MENU", 73},
    {"TLK_SETTING_HOME", 71},
    {"TLK_SETTING_SEARCH", 217},
    {"TLK_SETTING_SHOW_HIDE_STATUS_BAR", 143},
    {"TLK_SETTING_CALL", 169},
    {"TLK_SETTING_INTERNET", 150},
    {"TLK_SETTING_PLAY_PAUSE_MUSIC", 164},
    {"TLK_SETTING_PREV", 165},
    {"TLK_SETTING_NEXT", 163},
    {"TLK_SETTING_REWIND", 168},
    {"TLK_SETTING_FAST_FORWARD", 159},
    {"TLK_SETTING_VOLUME_UP", 115},
    {"TLK_SETTING_VOLUME_DOWN", 114},
};

const QString kNone = QStringLiteral("None");

QStringList allHotKeys() {
    QStringList keys;
    for (int i = 1; i <= 12; ++i) {
        keys << QStringLiteral("F%1").arg(i);
    }
    return keys;
}

QStringList allFunctions() {
    QStringList names;
    for (const FunctionCode& f : kPopupFunctionCodes) {
        names << text(f.key);
    }
    return names;
}

// A code this table does not know is shown as its number, and OK keeps it.
QString functionText(int code) {
    const QString name = SettingPopup::getFunctionName(code);
    return name.isEmpty() ? QString::number(code) : name;
}

}  // namespace

SettingPopup::SettingPopup(ShortcutRecord& record, QWidget* parent) : QDialog(parent), recordValue_(record) {
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    table_ = new QListWidget(this);
    layout->addWidget(table_);
    auto* edits = new QHBoxLayout;
    auto* add = new QPushButton(text("TLK_ADD"), this);
    auto* modify = new QPushButton(text("TLK_MODIFY"), this);
    auto* remove = new QPushButton(text("TLK_DELETE"), this);
    for (QPushButton* b : {add, modify, remove}) {
        edits->addWidget(b);
    }
    layout->addLayout(edits);
    auto* ends = new QHBoxLayout;
    auto* ok = new QPushButton(text("TLK_OK"), this);
    auto* cancel = new QPushButton(text("TLK_CANCEL"), this);
    ends->addStretch();
    ends->addWidget(ok);
    ends->addWidget(cancel);
    layout->addLayout(ends);

    sheet_ = new QDialog(this);
    sheet_->setWindowModality(Qt::WindowModal);
    auto* sheetLayout = new QVBoxLayout(sheet_);
    comboxHotKey_ = new QComboBox(sheet_);
    comboxFunctionName_ = new QComboBox(sheet_);
    sheetLayout->addWidget(comboxHotKey_);
    sheetLayout->addWidget(comboxFunctionName_);
    auto* sheetButtons = new QHBoxLayout;
    okShortcutBtn_ = new QPushButton(text("TLK_OK"), sheet_);
    auto* sheetCancel = new QPushButton(text("TLK_CANCEL"), sheet_);
    sheetButtons->addWidget(okShortcutBtn_);
    sheetButtons->addWidget(sheetCancel);
    sheetLayout->addLayout(sheetButtons);

    connect(add, &QPushButton::clicked, this, &SettingPopup::addDefaultShortcut);
    connect(modify, &QPushButton::clicked, this, &SettingPopup::modifyDefaultShortCut);
    connect(remove, &QPushButton::clicked, this, &SettingPopup::deleteFunction);
    connect(ok, &QPushButton::clicked, this, &SettingPopup::didClickOkSettingShortCut);
    connect(cancel, &QPushButton::clicked, this, &SettingPopup::didCancelSettingPopup);
    connect(table_, &QListWidget::currentRowChanged, this, &SettingPopup::didSelectedRow);
    connect(comboxFunctionName_, &QComboBox::activated, this, &SettingPopup::didSelectionFunctionName);
    connect(comboxHotKey_, &QComboBox::activated, this, &SettingPopup::didSelectedHotKey);
    connect(okShortcutBtn_, &QPushButton::clicked, this, &SettingPopup::doneSetFunctionForHotKey);
    connect(sheetCancel, &QPushButton::clicked, this, &SettingPopup::cancelSetting);

    for (auto it = recordValue_.begin(); it != recordValue_.end(); ++it) {
        rows_ << QStringLiteral("%1:%2").arg(it.key(), functionText(it.value()));
    }
    reloadTable();
}

QMap<QString, int> SettingPopup::getMappingFunctionViaScanCode() {
    return functionCodesByText(kPopupFunctionCodes, text);
}

QString SettingPopup::getFunctionName(int code) {
    return functionTextOf(kPopupFunctionCodes, code, text);
}

void SettingPopup::reloadTable() {
    table_->clear();
    table_->addItems(rows_);
}

void SettingPopup::addDefaultShortcut() {
    isEdit_ = false;
    hotKeys_ = allHotKeys();
    scanCode_ = allFunctions();
    scanCode_.prepend(kNone);
    for (const QString& row : rows_) {
        hotKeys_.removeAll(row.section(':', 0, 0));
        scanCode_.removeAll(row.section(':', 1, 1));
    }
    comboxFunctionName_->clear();
    comboxFunctionName_->addItems(scanCode_);
    comboxFunctionName_->setCurrentText(kNone);
    comboxHotKey_->clear();
    comboxHotKey_->addItems(hotKeys_);
    comboxHotKey_->setCurrentIndex(-1);
    okShortcutBtn_->setEnabled(false);
    comboxHotKey_->setEnabled(false);
    openSheet();
}

void SettingPopup::modifyDefaultShortCut() {
    // Without a chosen row there is nothing to modify.
    if (didSelectedRow_ < 0 || didSelectedRow_ >= rows_.size()) {
        return;
    }
    const QString row = rows_[didSelectedRow_];
    hotKeys_ = allHotKeys();
    scanCode_ = allFunctions();
    scanCode_.prepend(kNone);
    for (const QString& r : rows_) {
        hotKeys_.removeAll(r.section(':', 0, 0));
        scanCode_.removeAll(r.section(':', 1, 1));
    }
    hotKeys_ << row.section(':', 0, 0);
    scanCode_ << row.section(':', 1, 1);
    comboxFunctionName_->clear();
    comboxFunctionName_->addItems(scanCode_);
    comboxFunctionName_->setCurrentText(row.section(':', 1, 1));
    comboxHotKey_->clear();
    comboxHotKey_->addItems(hotKeys_);
    comboxHotKey_->setCurrentText(row.section(':', 0, 0));
    comboxHotKey_->setEnabled(true);
    isEdit_ = true;
    openSheet();
}

void SettingPopup::openSheet() {
    sheet_->open();
}

void SettingPopup::deleteFunction() {
    if (didSelectedRow_ < 0 || didSelectedRow_ >= rows_.size()) {
        return;
    }
    rows_.removeAt(didSelectedRow_);
    didSelectedRow_ = -1;
    reloadTable();
}

void SettingPopup::didSelectedRow(int row) {
    didSelectedRow_ = row;
}

void SettingPopup::didSelectionFunctionName() {
    if (comboxFunctionName_->currentText() == kNone) {
        okShortcutBtn_->setEnabled(false);
        comboxHotKey_->setEnabled(false);
    } else {
        comboxHotKey_->setEnabled(true);
        okShortcutBtn_->setEnabled(!comboxHotKey_->currentText().isEmpty());
    }
}

void SettingPopup::didSelectedHotKey() {
    okShortcutBtn_->setEnabled(!comboxHotKey_->currentText().isEmpty());
}

void SettingPopup::doneSetFunctionForHotKey() {
    const QString row =
        QStringLiteral("%1:%2").arg(comboxHotKey_->currentText(), comboxFunctionName_->currentText());
    if (isEdit_ && didSelectedRow_ >= 0 && didSelectedRow_ < rows_.size()) {
        rows_[didSelectedRow_] = row;
        isEdit_ = false;
    } else {
        rows_ << row;
    }
    reloadTable();
    sheet_->accept();
}

void SettingPopup::cancelSetting() {
    cancelled_ = true;
    sheet_->reject();
}

void SettingPopup::didClickOkSettingShortCut() {
    const QMap<QString, int> codes = getMappingFunctionViaScanCode();
    recordValue_.clear();
    for (const QString& row : rows_) {
        const QString function = row.section(':', 1, 1);
        bool isNumber = false;
        const int number = function.toInt(&isNumber);
        if (codes.contains(function)) {
            recordValue_.insert(row.section(':', 0, 0), codes.value(function));
        } else if (isNumber) {
            recordValue_.insert(row.section(':', 0, 0), number);
        }
    }
    accept();
}

void SettingPopup::didCancelSettingPopup() {
    cancelled_ = true;
    reject();
}
