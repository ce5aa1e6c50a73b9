#include "settings/AddShortcutWindowController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "foundation/FunctionKeyShortcutStore.h"
#include "foundation/PhoneKeyDefaults.h"
#include "foundation/VynDeskLogger.h"
#include "settings/KeyboardMouseWindowController.h"
#include "settings/SettingTitleView.h"

using settingstext::text;

namespace {

MTButton* settingButton(QWidget* parent, int type) {
    auto* button = new MTButton(parent);
    auto cell = std::make_unique<MTSettingButtonCell>();
    cell->setSettingButtonType(type);
    button->setCell(std::move(cell));
    return button;
}

// Home, Menu, Back and Search: the functions the two mouse buttons may press.
bool isMouseButtonFunction(const QString& function) {
    for (const char* key :
         {"TLK_SETTING_HOME", "TLK_SETTING_MENU", "TLK_SETTING_BACK", "TLK_SETTING_SEARCH"}) {
        if (function == text(key)) {
            return true;
        }
    }
    return false;
}

constexpr int kListWidth = 112;
constexpr int kRowHeight = 35;

}  // namespace

AddShortcutWindowController::AddShortcutWindowController(KeyboardMouseWindowController& parent, bool isEdit)
    : parent_(parent),
      isEdit_(isEdit),
      itemsTemp_(&parent.scanCodes()),
      shortcutsTemp_(&parent.hotKeys()),
      window_(std::make_unique<LoomWireMainWindow>()) {
    window_->setWindowTitle(text(isEdit_ ? "TLK_SETTING_EDIT_SHORTCUT" : "TLK_SETTING_ADD_SHORTCUT"));
    content_ = new QWidget(window_.get());
    content_->setAutoFillBackground(true);
    QPalette palette = content_->palette();
    palette.setColor(QPalette::Window, QColor(250, 250, 250));
    content_->setPalette(palette);
    auto* outer = new QVBoxLayout(window_.get());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);
    auto* layout = new QVBoxLayout(content_);
    heading_ = new QLabel(content_);
    layout->addWidget(heading_);
    auto* choices = new QHBoxLayout;
    functionButton_ = settingButton(content_, 2);
    hotKeyButton_ = settingButton(content_, 2);
    functionButton_->setFixedSize(kListWidth, 26);
    hotKeyButton_->setFixedSize(kListWidth, 26);
    choices->addWidget(functionButton_);
    choices->addWidget(hotKeyButton_);
    layout->addLayout(choices);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    saveButton_ = settingButton(content_, 1);
    cancelButton_ = settingButton(content_, 1);
    settingstext::setTitle(saveButton_, text("TLK_SAVE"));
    settingstext::setTitle(cancelButton_, text("TLK_CANCEL"));
    saveButton_->setMinimumSize(70, 24);
    cancelButton_->setMinimumSize(70, 24);
    buttons->addWidget(saveButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
    window_->resize(280, 330);

    // The one drop-down list of both buttons, above every other view while shown.
    dropDownList_ = new QWidget(content_);
    auto* listLayout = new QVBoxLayout(dropDownList_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    dropDownTable_ = new MTTabelView(dropDownList_);
    dropDownTable_->setModel(&model_);
    dropDownTable_->horizontalHeader()->hide();
    dropDownTable_->verticalHeader()->hide();
    dropDownTable_->horizontalHeader()->setStretchLastSection(true);
    dropDownTable_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    dropDownTable_->setExtendedDelegate(this);
    listLayout->addWidget(dropDownTable_);
    dropDownList_->hide();

    connect(functionButton_, &QAbstractButton::clicked, this,
            &AddShortcutWindowController::dropDownListeItemClick);
    connect(hotKeyButton_, &QAbstractButton::clicked, this,
            &AddShortcutWindowController::dropDownListShortcutClick);
    connect(saveButton_, &QAbstractButton::clicked, this,
            &AddShortcutWindowController::clickSaveKeyboardShortcutButton);
    connect(cancelButton_, &QAbstractButton::clicked, this, &AddShortcutWindowController::CloseAddshortcut);
    window_->installEventFilter(this);
    content_->installEventFilter(this);

    // Set-up: the first function, and for a change of a keyboard-only function no mouse buttons.
    settingstext::setTitle(functionButton_, itemsTemp_->value(0));
    if (isEdit_) {
        removeMouseButtonsUnlessAllowed(itemsTemp_->value(0));
    }
    hotKeyButton_->setEnabled(false);
}

AddShortcutWindowController::~AddShortcutWindowController() = default;

void AddShortcutWindowController::removeMouseButtonsUnlessAllowed(const QString& function) {
    if (isMouseButtonFunction(function)) {
        return;
    }
    shortcutsTemp_->removeAll(
        FunctionKeyShortcutStore::hotKeyDisplayText(PhoneKeyDefaults::kRightMouseButtonKey));
    shortcutsTemp_->removeAll(
        FunctionKeyShortcutStore::hotKeyDisplayText(PhoneKeyDefaults::kMouseWheelButtonKey));
}

void AddShortcutWindowController::showWindow() {
    if (isEdit_) {
        hotKeyButton_->setEnabled(true);
        functionButton_->setEnabled(false);
        if (!shortcutsTemp_->isEmpty()) {
            settingstext::setTitle(hotKeyButton_, shortcutsTemp_->first());
            settingstext::setTitle(functionButton_, itemsTemp_->value(0));
        } else {
            VYN_LOG("There is no more shortcuts to change!");
            hotKeyButton_->setEnabled(false);
            functionButton_->setEnabled(false);
        }
        heading_->setText(text("TLK_SETTING_EDIT_SHORTCUT"));
    } else {
        settingstext::setTitle(hotKeyButton_, QString());
        hotKeyButton_->setEnabled(false);
        settingstext::setTitle(functionButton_, itemsTemp_->value(0));
        functionButton_->setEnabled(true);
        heading_->setText(text("TLK_SETTING_ADD_SHORTCUT"));
    }
    window_->show();
    settingsfade::fadeIn(window_.get());
}

const QStringList& AddShortcutWindowController::shownList() const {
    return tableID_ == 1 ? *itemsTemp_ : *shortcutsTemp_;
}

void AddShortcutWindowController::dropDownListeItemClick() {
    tableID_ = 1;
    isShowListItems_ = !isShowListItems_;
    shouldShowDropdownListItems(isShowListItems_);
}

void AddShortcutWindowController::dropDownListShortcutClick() {
    tableID_ = 2;
    isShowListItems_ = !isShowListItems_;
    shouldShowDropdownListItems(isShowListItems_);
}

void AddShortcutWindowController::shouldShowDropdownListItems(bool show) {
    const int n = tableID_ == 1 || tableID_ == 2 ? int(shownList().size()) : 7;
    const int height = n <= 6 ? kRowHeight * n : 260;
    const MTButton* opener = tableID_ == 1 ? functionButton_ : hotKeyButton_;
    const int x = tableID_ == 1 || tableID_ == 2 ? opener->geometry().x() : 0;
    // Hanging below the buttons (the list reads downwards from its first entry).
    dropDownList_->setGeometry(x, hotKeyButton_->geometry().bottom() + 1, kListWidth, height);
    model_.clear();
    model_.setColumnCount(1);
    if (tableID_ == 1 || tableID_ == 2) {
        for (const QString& entry : shownList()) {
            auto* item = new QStandardItem(entry);
            item->setToolTip(entry);
            item->setEditable(false);
            model_.appendRow(item);
        }
    }
    dropDownList_->setVisible(show);
    if (show) {
        dropDownList_->raise();
    }
}

void AddShortcutWindowController::hideList() {
    isShowListItems_ = false;
    dropDownList_->hide();
}

void AddShortcutWindowController::tableViewDidClickedRow(MTTabelView*, int row) {
    const QStringList& list = shownList();
    if (row < 0 || row >= list.size()) {
        return;
    }
    const QString entry = list[row];
    const QString none = text("TLK_NONE");
    if (tableID_ != 1) {
        settingstext::setTitle(hotKeyButton_, entry);
    } else {
        settingstext::setTitle(functionButton_, entry);
        if (entry == none) {
            hotKeyButton_->setEnabled(false);
        } else {
            // The free hot keys again from the parent's rows, then narrowed for this function.
            parent_.setHotkeyAndFunctionKey(parent_.listArrayShortCuts());
            shortcutsTemp_ = &parent_.hotKeys();
            itemsTemp_ = &parent_.scanCodes();
            removeMouseButtonsUnlessAllowed(entry);
            hotKeyButton_->setEnabled(true);
            if (!shortcutsTemp_->isEmpty()) {
                settingstext::setTitle(hotKeyButton_, shortcutsTemp_->first());
            }
        }
    }
    isShowListItems_ = !isShowListItems_;
    shouldShowDropdownListItems(isShowListItems_);
    if (functionButton_->text() == none) {
        hotKeyButton_->setEnabled(false);
        settingstext::setTitle(hotKeyButton_, QString());
    } else {
        hotKeyButton_->setEnabled(true);
    }
    functionButton_->setToolTip(functionButton_->text());
    hotKeyButton_->setToolTip(hotKeyButton_->text());
}

void AddShortcutWindowController::clickSaveKeyboardShortcutButton() {
    const QString function = functionButton_->text();
    const QString hotKey = hotKeyButton_->text();
    if (function != text("TLK_NONE") && !hotKey.isEmpty()) {
        parent_.addItemInListArrayShortCuts(QStringLiteral("%1:%2").arg(function, hotKey));
    }
    CloseAddshortcut();
}

void AddShortcutWindowController::CloseAddshortcut() {
    if (closing_) {
        return;
    }
    closing_ = true;
    hideList();
    settingsfade::fadeOut(window_.get(), [w = window_.get()] { w->close(); });
}

bool AddShortcutWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        switch (event->type()) {
            case QEvent::WindowDeactivate:
                // A press in another window or application closes the open list.
                hideList();
                break;
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                return settingskeys::forwardKey(static_cast<QKeyEvent*>(event),
                                                event->type() == QEvent::KeyPress, this, parent_.settings());
            default:
                break;
        }
    } else if (watched == content_ && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dropDownList_->geometry().contains(mouse->position().toPoint())) {
            hideList();
        }
    }
    return QObject::eventFilter(watched, event);
}
