#include "settings/PreferencesWindowController.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QGridLayout>
#include <QMouseEvent>
#include <QUrl>

#include "foundation/ShortCutKeys.h"
#include "foundation/VynDeskLogger.h"
#include "settings/CapturedImageFolder.h"
#include "settings/SettingTitleView.h"
#include "settings/SettingsWindowController.h"

using settingstext::text;

void settingsautoconnect::registerDevice(Settings& settings, SettingsServices& services) {
    settings.setValue(QLatin1String(SettingsWindowController::kRegisterAutoConnectDevice), true);
    const auto record = services.connectionRecord();
    const QString name = record ? record->value(QStringLiteral("modelName")).toString() : QString();
    const QString mac =
        record ? record->value(QStringLiteral("peerMacAddress")).toString().toLower() : QString();
    const QString key = services.pairedKey();
    const QString digest =
        key.isEmpty()
            ? QString()
            : QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    const std::pair<const char*, QString> values[] = {{SettingsWindowController::kDeviceName, name},
                                                      {SettingsWindowController::kDeviceMacAddress, mac},
                                                      {SettingsWindowController::kDevicePairingKey, digest}};
    for (const auto& [k, value] : values) {
        if (value.isEmpty()) {
            settings.remove(QLatin1String(k));
        } else {
            settings.setValue(QLatin1String(k), value);
        }
    }
}

void settingsautoconnect::removeDevice(Settings& settings) {
    settings.setValue(QLatin1String(SettingsWindowController::kRegisterAutoConnectDevice), false);
    for (const char* k : {SettingsWindowController::kDeviceName, SettingsWindowController::kDeviceMacAddress,
                          SettingsWindowController::kDevicePairingKey}) {
        settings.remove(QLatin1String(k));
    }
}

namespace {

constexpr int kControl = 0x40000;
constexpr int kShift = 0x20000;

// The modifier choices of the hot key: none, Control, Control and Shift.
const int kChoices[] = {0, kControl, kControl | kShift};

QStringList choiceTexts() {
    return {QStringLiteral("None"), QStringLiteral("\u2303"), QStringLiteral("\u2303 \u21E7")};
}

}  // namespace

PreferencesWindowController::PreferencesWindowController(Settings& settings, SettingsServices& services)
    : settings_(settings), services_(services), window_(std::make_unique<TLWindow>()) {
    window_->setWindowTitle(text("TLK_LOOMWIRE_SETTINGS"));
    window_->setAutoFillBackground(true);
    auto* grid = new QGridLayout(window_.get());
    int row = 0;
    const auto title = [&](const char* key) {
        auto* label = new QLabel(text(key), window_.get());
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        grid->addWidget(label, row++, 0, 1, 3);
        return label;
    };
    title("TLK_SETTINGS_AUTOMATICALLY_START");
    automaticallyStartInsideString_ = new MTCheckBox(window_.get());
    automaticallyStartLabel_ = new MTTextField(window_.get());
    automaticallyStartLabel_->setStringValue(text("TLK_SETTINGS_CHKBOX_AUTO_START_LOOMWIRE"));
    grid->addWidget(automaticallyStartInsideString_, row, 0);
    grid->addWidget(automaticallyStartLabel_, row++, 1, 1, 2);
    automaticallyConnectInsideString_ = new MTCheckBox(window_.get());
    auto* connectLabel = new QLabel(text("TLK_AUTO_CONNECT_VIA_WIFI"), window_.get());
    grid->addWidget(automaticallyConnectInsideString_, row, 0);
    grid->addWidget(connectLabel, row++, 1, 1, 2);

    title("TLK_SETTINGS_SAVE_CAPTURED_IMAGES_TO");
    folderPath_ = new QPushButton(window_.get());
    folderPath_->setFlat(true);
    folderPath_->setMaximumWidth(kMaxFolderPathWidth + 16);
    folderPath_->setCursor(Qt::PointingHandCursor);
    folderPath_->setStyleSheet(QStringLiteral(
        "QPushButton { color: blue; text-decoration: underline; border: none; text-align: left; }"));
    saveCapturedImagePathButton_ = new MTButton(window_.get());
    settingstext::setTitle(saveCapturedImagePathButton_, text("TLK_SETTINGS_BTN_CHANGE_AUTO_CONNECT_DEVICE"));
    saveCapturedImagePathButton_->setMinimumSize(80, 24);
    grid->addWidget(folderPath_, row, 0, 1, 2);
    grid->addWidget(saveCapturedImagePathButton_, row++, 2);
    title("TLK_VOLUME_BOOSTING_TITLE");
    grid->addWidget(new QLabel(text("TLK_VOLUME_BOOSTING_DESCRIPTION"), window_.get()), row++, 0, 1, 3);

    defaultSharingOption_ = title("TLK_SETTINGS_DEFAULT_SHARING_OPTION");
    grid->addWidget(new QLabel(text("TLK_SETTINGS_DEFAULT_SHARING_OPTION_DESCRIPTION"), window_.get()), row++,
                    0, 1, 3);
    matrix_ = new MTMatrix(window_.get());
    // Row 0 is screen sharing ("PTL"), row 1 keyboard/mouse sharing ("KMS").
    matrix_->addRow(text("TLK_SCREEN_SHARING_MODE"));
    matrix_->addRow(text("TLK_KEYBOARD_SHARING_MODE"));
    grid->addWidget(matrix_, row++, 0, 1, 3);

    title("TLK_SHORTCUT_TITLE");
    grid->addWidget(new QLabel(text("TLK_SHORTCUT_DESCRIPTION"), window_.get()), row++, 0, 1, 3);
    combo_ = new QComboBox(window_.get());
    combo_->addItems(choiceTexts());
    keyButton_ = new ShortCutRecorder(window_.get());
    grid->addWidget(combo_, row, 0, 1, 1);
    grid->addWidget(keyButton_, row++, 1, 1, 2);

    title("TLK_KEYBOARD_MOUSE_SHORTCUT");
    grid->addWidget(new QLabel(text("TLK_SET_UP_SHORTCUT_FOR_KMS_MODE"), window_.get()), row, 0, 1, 2);
    kmShortcutButton_ = new MTButton(window_.get());
    settingstext::setTitle(kmShortcutButton_, text("car_desetting_006"));
    kmShortcutButton_->setMinimumSize(80, 24);
    grid->addWidget(kmShortcutButton_, row++, 2);
    okButton_ = new MTButton(window_.get());
    cancelButton_ = new MTButton(window_.get());
    for (MTButton* b : {okButton_, cancelButton_}) {
        auto cell = std::make_unique<MTRoundRectButtonCell>();
        cell->setRoundRectType(1);
        b->setCell(std::move(cell));
        b->setMinimumSize(80, 26);
    }
    settingstext::setTitle(okButton_, text("TLK_OK"));
    settingstext::setTitle(cancelButton_, text("TLK_CANCEL"));
    grid->addWidget(okButton_, row, 1);
    grid->addWidget(cancelButton_, row++, 2);

    // Set-up. Opening shows the auto-connect choice; it never registers or removes a phone.
    automaticallyStartInsideString_->setChecked(settings_.boolForKey(QStringLiteral("StartAtLogIn")));
    automaticallyConnectInsideString_->setChecked(settings_.boolForKey(QLatin1String(kAutoCheckConnectWifi)));
    setUpLoomWireModeFromNSUserDefault();
    setAttributedTitle();
    VYN_LOG("VynDesk version : %s", qPrintable(QCoreApplication::applicationVersion()));

    // The stored hot key, into the key button and the pending record (key code and modifier always,
    // the two texts up to the first missing one).
    const int keyCode = settings_.integerForKey(QLatin1String(ShortCutRecorderStore::kKeyCodeKey));
    const int modifier = settings_.integerForKey(QLatin1String(ShortCutRecorderStore::kModifierKey));
    const QString visualize = settings_.stringForKey(QLatin1String(ShortCutRecorderStore::kVisualizeKey));
    const QString menu = settings_.stringForKey(QLatin1String(ShortCutRecorderStore::kMenuApplyKey));
    keyButton_->setDefaultShortCutModifierVisualizeStringMenuApplyString(keyCode, modifier, visualize, menu);
    keyButton_->setDelegate(this);
    recordValue_.keyCode = keyCode;
    recordValue_.modifier = modifier;
    if (settings_.hasUserValue(QLatin1String(ShortCutRecorderStore::kVisualizeKey))) {
        recordValue_.visualize = visualize;
        if (settings_.hasUserValue(QLatin1String(ShortCutRecorderStore::kMenuApplyKey))) {
            recordValue_.menuApply = menu;
        }
    }
    ShortcutRecord table;
    for (int i = 1; i <= 12; ++i) {
        const QString key = QStringLiteral("F%1").arg(i);
        if (settings_.hasUserValue(key)) {
            table.insert(key, settings_.integerForKey(key));
        }
    }
    recordValueHotKeys_ = table;
    const int choice =
        int(std::find(std::begin(kChoices), std::end(kChoices), modifier) - std::begin(kChoices));
    combo_->setCurrentIndex(choice < 3 ? choice : 0);
    keyButton_->setEnabled(modifier != 0);
    observeMainState(services_.mainState());

    automaticallyStartInsideString_->installEventFilter(this);
    automaticallyConnectInsideString_->installEventFilter(this);
    connect(automaticallyStartLabel_, &MTTextField::action, this,
            &PreferencesWindowController::mouseDownTextFieldClicked);
    connect(matrix_, &MTMatrix::action, this,
            &PreferencesWindowController::didClickDefaultSharingOptionMatrix);
    connect(combo_, &QComboBox::activated, this, &PreferencesWindowController::didSelectItemComboBox);
    connect(kmShortcutButton_, &QAbstractButton::clicked, this,
            &PreferencesWindowController::didClickAutoConnectDeviceButton);
    connect(folderPath_, &QAbstractButton::clicked, this,
            &PreferencesWindowController::didClickImagePathLink);
    connect(saveCapturedImagePathButton_, &QAbstractButton::clicked, this,
            &PreferencesWindowController::didClickCapturedImagePath);
    connect(okButton_, &QAbstractButton::clicked, this, &PreferencesWindowController::didClickSettingOk);
    connect(cancelButton_, &QAbstractButton::clicked, this,
            &PreferencesWindowController::didClickCancelSetting);
    window_->installEventFilter(this);
    for (QWidget* child : window_->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

PreferencesWindowController::~PreferencesWindowController() {
    keyButton_->setDelegate(nullptr);
}

void PreferencesWindowController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

QString PreferencesWindowController::displayName() const {
    const auto record = services_.connectionRecord();
    return record ? record->value(QStringLiteral("userFriendlyDisplayName")).toString() : QString();
}

void PreferencesWindowController::observeMainState(int mainState) {
    if (mainState == 0) {
        isConnected_ = false;
    } else if (mainState == 1 || mainState == 2) {
        isConnected_ = true;
    }
    matrix_->setEnabled(isConnected_);
    defaultSharingOption_->setText(
        settingstext::format(text("TLK_SETTINGS_DEFAULT_SHARING_OPTION"),
                             {isConnected_ ? displayName() : text("TLK_SETTINGS_NO_DEVICE_CONNECTED")}));
}

void PreferencesWindowController::setUpLoomWireModeFromNSUserDefault() {
    const QVariantList list = settings_.value(QLatin1String(kStartModeList)).toList();
    if (list.isEmpty()) {
        matrix_->selectCellAtRow(0);
        return;
    }
    const QString name = displayName();
    for (const QVariant& v : list) {
        const QVariantMap entry = v.toMap();
        if (entry.value(QStringLiteral("TLDeviceUserFrendlyDisplayName")).toString() == name) {
            const QString mode = entry.value(QStringLiteral("TLDeviceStartMode")).toString();
            if (mode == QLatin1String("PTL")) {
                matrix_->selectCellAtRow(0);
            } else if (mode == QLatin1String("KMS")) {
                matrix_->selectCellAtRow(1);
            }
            return;
        }
    }
}

// ---- the capture folder ----

void PreferencesWindowController::setAttributedTitle() {
    const QString path = settings_.stringForKey(QLatin1String(kCapturedImagePath));
    // The link never grows wider than its row allows; a long path loses its middle.
    folderPath_->setText(folderPath_->fontMetrics().elidedText(path, Qt::ElideMiddle, kMaxFolderPathWidth));
    folderPath_->setToolTip(path);
}

void PreferencesWindowController::didClickImagePathLink() {
    const QString path = settings_.stringForKey(QLatin1String(kCapturedImagePath));
    if (!QDir().mkpath(path)) {
        VYN_LOG("Error ==> %s could not be created", qPrintable(path));
    }
    services_.openUrl(QUrl::fromLocalFile(path));
}

void PreferencesWindowController::didClickCapturedImagePath() {
    saveCapturedImagePathButton_->setEnabled(false);
    settings::openCapturedImageFolderChooser(
        window_.get(), this, [this](const QString& path) { chooseCapturedImagePath(path); },
        [this] { saveCapturedImagePathButton_->setEnabled(true); });
}

bool PreferencesWindowController::chooseCapturedImagePath(const QString& path) {
    saveCapturedImagePathButton_->setEnabled(true);
    if (!settings::storeCapturedImageFolder(path, settings_, window_.get())) {
        return false;
    }
    setAttributedTitle();
    return true;
}

void PreferencesWindowController::didClickDefaultSharingOptionMatrix() {
    const QString name = displayName();
    QVariantMap entry;
    for (const QVariant& v : settings_.value(QLatin1String(kStartModeList)).toList()) {
        if (v.toMap().value(QStringLiteral("TLDeviceUserFrendlyDisplayName")).toString() == name) {
            entry = v.toMap();
            break;
        }
    }
    entry.insert(QStringLiteral("TLDeviceUserFrendlyDisplayName"), name);
    entry.insert(QStringLiteral("TLDeviceStartMode"),
                 matrix_->selectedRow() == 0 ? QStringLiteral("PTL") : QStringLiteral("KMS"));
    services_.saveSharingOption(entry);
}

void PreferencesWindowController::didClickAutomaticallyStartMode() {
    const bool on = !settings_.boolForKey(QStringLiteral("StartAtLogIn"));
    if (const auto failure = services_.setStartAtLogin(on)) {
        VYN_LOG("Start at login not changed: %s", qPrintable(*failure));
        return;
    }
    settings_.setValue(QStringLiteral("StartAtLogIn"), on);
}

void PreferencesWindowController::mouseDownTextFieldClicked() {
    didClickAutomaticallyStartMode();
    automaticallyStartInsideString_->setChecked(settings_.boolForKey(QStringLiteral("StartAtLogIn")));
}

void PreferencesWindowController::didClickAutomaticallyWifi() {
    if (settings_.boolForKey(QLatin1String(kAutoCheckConnectWifi))) {
        settings_.setValue(QLatin1String(kAutoCheckConnectWifi), false);
        settingsautoconnect::removeDevice(settings_);
    } else {
        settings_.setValue(QLatin1String(kAutoCheckConnectWifi), true);
        settingsautoconnect::registerDevice(settings_, services_);
    }
}

void PreferencesWindowController::didSelectItemComboBox(int index) {
    if (index <= 0) {
        recordValue_.modifier.reset();
        keyButton_->setEnabled(false);
    } else {
        keyButton_->setEnabled(true);
        recordValue_.modifier = kChoices[std::min(index, 2)];
    }
    keyButton_->update();
}

void PreferencesWindowController::ShortCutRecorderRecordValue(ShortCutRecorder*,
                                                              const std::optional<ShortCutRecord>& record) {
    // The recorded key is pending like every other choice here: OK saves it, Cancel drops it.
    if (!record) {
        recordValue_.keyCode.reset();
        recordValue_.visualize.reset();
        recordValue_.menuApply.reset();
        return;
    }
    recordValue_.keyCode = record->keyCode;
    recordValue_.visualize = record->visualizeString;
    recordValue_.menuApply = record->menuApplyString;
}

void PreferencesWindowController::mouseLeftButtonDown(QPoint position) {
    const QRect frame = keyButton_->geometry();
    // The frame's edges count as inside.
    if (position.x() >= frame.x() && position.x() <= frame.x() + frame.width() && position.y() >= frame.y() &&
        position.y() <= frame.y() + frame.height()) {
        return;
    }
    keyButton_->endRecording();
}

void PreferencesWindowController::didClickAutoConnectDeviceButton() {
    if (settingPopup_) {
        return;
    }
    if (!recordValueHotKeys_) {
        recordValueHotKeys_ = ShortcutRecord();
    }
    settingPopup_ = new SettingPopup(*recordValueHotKeys_, window_.get());
    settingPopup_->setAttribute(Qt::WA_DeleteOnClose);
    settingPopup_->open();
}

void PreferencesWindowController::didClickSettingOk() {
    if (!recordValue_.empty()) {
        const bool hasKey = recordValue_.keyCode && recordValue_.visualize && recordValue_.menuApply;
        if (hasKey) {
            ShortCutRecorderStore::saveShortCut({*recordValue_.keyCode, recordValue_.modifier.value_or(0),
                                                 *recordValue_.visualize, *recordValue_.menuApply},
                                                settings_);
        } else {
            ShortCutRecorderStore::removeShortCut(settings_);
        }
    }
    if (recordValueHotKeys_) {
        // F1 to F12 from the table; the mouse buttons' entries stay as stored.
        ShortcutRecord record = FunctionKeyShortcutStore::getHotKeyRegistered(settings_);
        for (int i = 1; i <= 12; ++i) {
            record.remove(QStringLiteral("F%1").arg(i));
        }
        for (auto it = recordValueHotKeys_->begin(); it != recordValueHotKeys_->end(); ++it) {
            record.insert(it.key(), it.value());
        }
        FunctionKeyShortcutStore::updateHotKeysWithRecorValue(record, settings_);
    }
    close();
}

void PreferencesWindowController::didClickCancelSetting() {
    close();
}

void PreferencesWindowController::close() {
    keyButton_->setDelegate(nullptr);
    keyButton_->endRecording();
    keyButton_->setDelegate(this);
    recordValue_ = {};
    recordValueHotKeys_.reset();
    window_->close();
}

bool PreferencesWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && widget->window() == window_.get()) {
            mouseLeftButtonDown(widget->mapTo(window_.get(), mouse->position().toPoint()));
        }
    }
    if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* box = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && box->rect().contains(mouse->position().toPoint())) {
            // The boxes' actions run before they toggle.
            if (watched == automaticallyStartInsideString_) {
                didClickAutomaticallyStartMode();
            } else if (watched == automaticallyConnectInsideString_) {
                didClickAutomaticallyWifi();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
