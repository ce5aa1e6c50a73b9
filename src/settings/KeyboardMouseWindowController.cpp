#include "settings/KeyboardMouseWindowController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/PhoneKeyDefaults.h"
#include "foundation/VynDeskLogger.h"
#include "settings/AddShortcutWindowController.h"
#include "settings/SettingTitleView.h"

using settingstext::text;

namespace {

// The hot keys' settings keys in the order rows are sorted: F1 ... F12, then the two mouse buttons.
QStringList sortOrder() {
    QStringList keys;
    for (int i = 1; i <= 12; ++i) {
        keys << QStringLiteral("F%1").arg(i);
    }
    keys << QLatin1String(PhoneKeyDefaults::kRightMouseButtonKey)
         << QLatin1String(PhoneKeyDefaults::kMouseWheelButtonKey);
    return keys;
}

// The settings key of a hot key's display text; empty when none.
QString settingsKeyOfHotKey(const QString& display) {
    for (const QString& key : FunctionKeyShortcutStore::hotKeySettingsKeys()) {
        if (FunctionKeyShortcutStore::hotKeyDisplayText(key) == display) {
            return key;
        }
    }
    return {};
}

// A code that is no function of the table (another window stores other codes under "F1" to "F12")
// is shown as its number and kept as it is.
QString functionText(int code) {
    const QString name = FunctionKeyShortcutStore::getFunctionName(code);
    return name.isEmpty() ? QString::number(code) : name;
}

std::optional<int> codeOfFunction(const QMap<QString, int>& codes, const QString& function) {
    if (const auto it = codes.find(function); it != codes.end()) {
        return *it;
    }
    bool ok = false;
    const int code = function.toInt(&ok);
    return ok ? std::optional<int>(code) : std::nullopt;
}

QString functionOf(const QString& row) {
    return row.section(QLatin1Char(':'), 0, 0);
}

QString hotKeyOf(const QString& row) {
    return row.section(QLatin1Char(':'), 1, 1);
}

MTButton* settingButton(QWidget* parent, int type = 1) {
    auto* button = new MTButton(parent);
    auto cell = std::make_unique<MTSettingButtonCell>();
    cell->setSettingButtonType(type);
    button->setCell(std::move(cell));
    button->setMinimumSize(70, 24);
    return button;
}

}  // namespace

KeyboardMouseWindowController::KeyboardMouseWindowController(Settings& settings, ShortcutRecord& record)
    : settings_(settings), recordValue_(record), window_(std::make_unique<LoomWireMainWindow>()) {
    initHotKeysAndScanCode();
    window_->setWindowTitle(text("TLK_KEYBOARD_MOUSE_SHORTCUT"));
    window_->setAutoFillBackground(true);
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, QColor(250, 250, 250));
    window_->setPalette(palette);
    auto* layout = new QVBoxLayout(window_.get());
    auto* title = new QLabel(text("TLK_KEYBOARD_MOUSE_SHORTCUT"), window_.get());
    layout->addWidget(title);
    shortCutTableView_ = new MTTabelView(window_.get());
    shortCutTableView_->setModel(&model_);
    shortCutTableView_->horizontalHeader()->hide();
    shortCutTableView_->verticalHeader()->hide();
    shortCutTableView_->horizontalHeader()->setStretchLastSection(true);
    shortCutTableView_->setExtendedDelegate(this);
    layout->addWidget(shortCutTableView_, 1);
    auto* editRow = new QHBoxLayout;
    addButton_ = settingButton(window_.get());
    editButton_ = settingButton(window_.get());
    deleteButton_ = settingButton(window_.get());
    for (MTButton* b : {addButton_, editButton_, deleteButton_}) {
        editRow->addWidget(b);
    }
    editRow->addStretch();
    layout->addLayout(editRow);
    auto* endRow = new QHBoxLayout;
    endRow->addStretch();
    saveButton_ = settingButton(window_.get());
    cancelButton_ = settingButton(window_.get());
    endRow->addWidget(saveButton_);
    endRow->addWidget(cancelButton_);
    layout->addLayout(endRow);
    settingstext::setTitle(addButton_, text("TLK_ADD"));
    settingstext::setTitle(deleteButton_, text("TLK_DELETE"));
    settingstext::setTitle(editButton_, text("TLK_EDIT"));
    settingstext::setTitle(saveButton_, text("TLK_SAVE"));
    settingstext::setTitle(cancelButton_, text("TLK_CANCEL"));
    window_->resize(320, 360);
    connect(addButton_, &QAbstractButton::clicked, this, &KeyboardMouseWindowController::Addkeyboard);
    connect(editButton_, &QAbstractButton::clicked, this, &KeyboardMouseWindowController::didClickEditButton);
    connect(deleteButton_, &QAbstractButton::clicked, this,
            &KeyboardMouseWindowController::didClickDeleteButton);
    connect(saveButton_, &QAbstractButton::clicked, this, &KeyboardMouseWindowController::didClickSaveButton);
    connect(cancelButton_, &QAbstractButton::clicked, this,
            &KeyboardMouseWindowController::didClickCancelButton);
    window_->installEventFilter(this);

    // Rows from the record, sorted.
    if (!recordValue_.isEmpty()) {
        VYN_LOG("co %lu short cut ", static_cast<unsigned long>(recordValue_.size()));
    }
    setRows(sortListArrayShortCuts(recordValue_));
}

KeyboardMouseWindowController::~KeyboardMouseWindowController() {
    shortCutController_.reset();
}

void KeyboardMouseWindowController::showWindow() {
    window_->show();
    settingsfade::fadeIn(window_.get());
}

void KeyboardMouseWindowController::initHotKeysAndScanCode() {
    hotKeys_.clear();
    for (const QString& key : FunctionKeyShortcutStore::hotKeySettingsKeys()) {
        hotKeys_ << FunctionKeyShortcutStore::hotKeyDisplayText(key);
    }
    scanCodes_.clear();
    for (int code : FunctionKeyShortcutStore::functionCodes()) {
        scanCodes_ << FunctionKeyShortcutStore::getFunctionName(code);
    }
}

QStringList KeyboardMouseWindowController::sortListArrayShortCuts(const ShortcutRecord& record) {
    QStringList rows;
    for (const QString& key : sortOrder()) {
        const auto it = record.find(key);
        if (it != record.end()) {
            rows << QStringLiteral("%1:%2").arg(functionText(*it),
                                                FunctionKeyShortcutStore::hotKeyDisplayText(key));
        }
    }
    return rows;
}

ShortcutRecord KeyboardMouseWindowController::recordOfRows(const QStringList& rows) {
    const QMap<QString, int> codes = FunctionKeyShortcutStore::getMappingFunctionViaScanCode();
    ShortcutRecord record;
    for (const QString& row : rows) {
        const QString key = settingsKeyOfHotKey(hotKeyOf(row));
        const auto code = codeOfFunction(codes, functionOf(row));
        if (!key.isEmpty() && code) {
            record.insert(key, *code);
        }
    }
    return record;
}

void KeyboardMouseWindowController::setRows(const QStringList& rows) {
    listArrayShortCuts_ = rows;
    // Follow the chosen row through the re-sort; when its function has no row any more, nothing
    // is chosen and Edit and Delete wait for a new choice.
    if (!chosenFunction_.isEmpty()) {
        rowSelected_ = -1;
        for (int i = 0; i < rows.size(); ++i) {
            if (functionOf(rows[i]) == chosenFunction_) {
                rowSelected_ = i;
            }
        }
        if (rowSelected_ < 0) {
            chosenFunction_.clear();
        }
    }
    reload();
}

void KeyboardMouseWindowController::reload() {
    model_.clear();
    model_.setColumnCount(1);
    for (const QString& row : listArrayShortCuts_) {
        auto* item = new QStandardItem(row);
        item->setToolTip(row);
        item->setEditable(false);
        model_.appendRow(item);
    }
    const bool any = !listArrayShortCuts_.isEmpty();
    editButton_->setEnabled(any);
    deleteButton_->setEnabled(any);
}

void KeyboardMouseWindowController::tableViewDidClickedRow(MTTabelView*, int row) {
    if (row >= 0 && row < listArrayShortCuts_.size()) {
        rowSelected_ = row;
        chosenFunction_ = functionOf(listArrayShortCuts_[row]);
    }
}

void KeyboardMouseWindowController::setHotkeyAndFunctionKey(const QStringList& rows) {
    keysSeted_.clear();
    funcsSeted_.clear();
    initHotKeysAndScanCode();
    for (const QString& row : rows) {
        hotKeys_.removeAll(hotKeyOf(row));
        scanCodes_.removeAll(functionOf(row));
        keysSeted_ << hotKeyOf(row);
        funcsSeted_ << functionOf(row);
    }
    scanCodes_.prepend(text("TLK_NONE"));
}

void KeyboardMouseWindowController::Addkeyboard() {
    isEdit_ = false;
    setHotkeyAndFunctionKey(listArrayShortCuts_);
    showChildWindow();
}

void KeyboardMouseWindowController::didClickEditButton() {
    if (listArrayShortCuts_.isEmpty() || rowSelected_ < 0 || rowSelected_ >= listArrayShortCuts_.size()) {
        return;
    }
    isEdit_ = true;
    setHotkeyAndFunctionKey(listArrayShortCuts_);
    scanCodes_.prepend(functionOf(listArrayShortCuts_[rowSelected_]));
    showChildWindow();
}

void KeyboardMouseWindowController::didClickDeleteButton() {
    if (listArrayShortCuts_.isEmpty() || rowSelected_ < 0 || rowSelected_ >= listArrayShortCuts_.size()) {
        return;
    }
    listArrayShortCuts_.removeAt(rowSelected_);
    chosenFunction_.clear();
    if (rowSelected_ == listArrayShortCuts_.size()) {
        rowSelected_ = 0;
    }
    reload();
}

void KeyboardMouseWindowController::showChildWindow() {
    if (shortCutController_) {
        // The earlier add-shortcut window is done with; its window goes with it.
        shortCutController_->window()->hide();
    }
    shortCutController_ = std::make_unique<AddShortcutWindowController>(*this, isEdit_);
    QWidget* child = shortCutController_->window();
    window_->addModalChildWindow(child);
    shortCutController_->showWindow();
    const QRect frame = window_->frameGeometry();
    child->move(frame.x() + 7, frame.y() + 7);
}

void KeyboardMouseWindowController::addItemInListArrayShortCuts(const QString& row) {
    const QString function = functionOf(row);
    const QString hotKey = hotKeyOf(row);
    VYN_LOG("function name = %s", qPrintable(function));
    setHotkeyAndFunctionKey(listArrayShortCuts_);
    QStringList rows = listArrayShortCuts_;
    if (rows.isEmpty()) {
        rows << row;
    } else if (keysSeted_.contains(hotKey)) {
        return;  // that hot key already presses something
    } else if (const int used = int(funcsSeted_.indexOf(function)); used >= 0) {
        rows[rows.indexOf(QStringLiteral("%1:%2").arg(function, keysSeted_[used]))] = row;
    } else {
        rows.prepend(row);
    }
    setRows(sortListArrayShortCuts(recordOfRows(rows)));
}

void KeyboardMouseWindowController::didClickSaveButton() {
    // Entries under keys that are no row (the sharing-mode toggles' own keys) stay as they were.
    ShortcutRecord record = recordValue_;
    for (const QString& key : FunctionKeyShortcutStore::hotKeySettingsKeys()) {
        record.remove(key);
    }
    const ShortcutRecord rows = recordOfRows(listArrayShortCuts_);
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        record.insert(it.key(), it.value());
    }
    recordValue_ = record;
    FunctionKeyShortcutStore::updateHotKeysWithRecorValue(recordValue_, settings_);
    closeWindow();
}

void KeyboardMouseWindowController::didClickCancelButton() {
    closeWindow();
}

void KeyboardMouseWindowController::closeWindow() {
    if (shortCutController_) {
        shortCutController_->window()->close();
    }
    window_->close();
}

bool KeyboardMouseWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        return settingskeys::forwardKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress,
                                        this, settings_);
    }
    return QObject::eventFilter(watched, event);
}
