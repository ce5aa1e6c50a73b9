#include "settings/SettingsWindowController.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/VynDeskLogger.h"
#include "settings/CapturedImageFolder.h"
#include "settings/KeyboardMouseWindowController.h"
#include "settings/PreferencesWindowController.h"

using settingstext::text;

namespace {

MTTextField* label(QWidget* parent, const QString& value) {
    auto* field = new MTTextField(parent);
    field->setWordWrap(true);
    field->setStringValue(value);
    return field;
}

QHBoxLayout* boxRow(MTCheckBox* box, MTTextField* field) {
    auto* row = new QHBoxLayout;
    row->addWidget(box, 0, Qt::AlignTop);
    row->addWidget(field, 1);
    return row;
}

void setDim(MTTextField* field, bool dim) {
    field->setIsDimText(dim);
    if (!dim) {
        field->setHasAction(true);
    }
    field->update();
}

}  // namespace

// --- blocked-app row ------------------------------------------------------------------------

STBlockedApsTableCellView::STBlockedApsTableCellView(QWidget* parent)
    : QWidget(parent),
      iconAp_(new QLabel(this)),
      apName_(new QLabel(this)),
      closeButton_(new MTButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    iconAp_->setFixedSize(24, 24);
    iconAp_->setScaledContents(true);
    layout->addWidget(iconAp_);
    layout->addWidget(apName_, 1);
    auto cell = std::make_unique<MTDashBoardButtonCell>();
    cell->setDashBoardType(3);
    closeButton_->setCell(std::move(cell));
    closeButton_->setFixedSize(16, 16);
    layout->addWidget(closeButton_);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(250, 250, 250));
    setPalette(palette);
    connect(closeButton_, &QAbstractButton::clicked, this, &STBlockedApsTableCellView::closeButtonDidClick);
}

void STBlockedApsTableCellView::closeButtonDidClick() {
    if (delegate_) {
        delegate_->removeAppInBlockedListAtIndex(cellIndex_);
    }
}

// --- the window -----------------------------------------------------------------------------

SettingsWindowController::SettingsWindowController(Settings& settings, SettingsServices& services)
    : settings_(settings), services_(services), window_(std::make_unique<LoomWireMainWindow>()) {
    setUp();
    windowDidLoad();
}

SettingsWindowController::~SettingsWindowController() {
    observers_.clear();
    keyboardController_.reset();
}

void SettingsWindowController::setUp() {
    window_->setWindowTitle(text("TLK_SETTINGS_TITLE_CONNECTIONS"));
    window_->setAutoFillBackground(true);
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, QColor(250, 250, 250));
    window_->setPalette(palette);
    auto* layout = new QVBoxLayout(window_.get());
    auto* tabRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        tabs_[i] = new MTSettingButton(window_.get());
        tabRow->addWidget(tabs_[i]);
    }
    layout->addLayout(tabRow);
    connect(tabs_[0], &QAbstractButton::clicked, this, &SettingsWindowController::connectionsTabClick);
    connect(tabs_[1], &QAbstractButton::clicked, this, &SettingsWindowController::notificationTabClick);
    connect(tabs_[2], &QAbstractButton::clicked, this, &SettingsWindowController::genaralTabClick);

    buildConnectionPage();
    buildNotificationPage();
    generalView_ = new STGeneralView(settings_, services_);
    generalScrollView_ = new QScrollArea(window_.get());
    generalScrollView_->setWidget(generalView_);
    generalScrollView_->setWidgetResizable(true);
    layout->addWidget(connectionView_, 1);
    layout->addWidget(notificationView_, 1);
    layout->addWidget(generalScrollView_, 1);
    window_->resize(372, 520);

    // 1. The blocked list and its reload notice.
    blockedApsTable_->setModel(&blockedModel_);
    observers_.add(QLatin1String(kBlockListReload), [this](const Notification&) { reloadBlockListTable(); });
    // 2-5. The function keys handed to the shortcut window, the boxes and the mode radios.
    recordValueHotKeys_ = FunctionKeyShortcutStore::getHotKeyRegistered(settings_);
    readOptions();
    updateTLModeSelection(settings_.integerForKey(QLatin1String(kLoomwireMode)));
    auto gradient = std::make_unique<MTGradientRectButton>();
    gradient->setGradientRectType(1);
    changeResolutionButton()->setCell(std::move(gradient));
    settingstext::setTitle(changeResolutionButton(), changeResolutionButton()->text());

    // initViewsBase.
    setLocalizedString();
    notificationView_->hide();
    generalScrollView_->hide();
    tabs_[0]->setEntered(true);
    showSettingsViewWithTabID();
    isFirstScroll_ = true;
    for (MTCheckBox* box :
         {automaticallyStartInsideString_, makeVoiceCallCheckBox(), automaticallyConnectInside_,
          receiveNotificationCheckBox_, showNotificationPopupCheckBox_, disableScreenSaverCheckBox(),
          internetCheckBox_, continuePlayVideoCheckBox()}) {
        box->setCheckBoxState(0);
    }
    // Each delegate box stores the notification options once as it gets its delegate.
    for (MTCheckBox* box :
         {receiveNotificationCheckBox_, showNotificationPopupCheckBox_, makeVoiceCallCheckBox(),
          disableScreenSaverCheckBox(), internetCheckBox_, continuePlayVideoCheckBox()}) {
        box->setCheckBoxDelegate(this);
        checkBoxDidClick(box->checked());
    }
    showFileSharingFieldCheckBox_->setCheckBoxDelegate(this);
    blockedApsTable_->horizontalHeader()->hide();
    blockedApsTable_->verticalHeader()->hide();
    blockedApsTable_->horizontalHeader()->setStretchLastSection(true);
    blockedApsTable_->verticalHeader()->setDefaultSectionSize(30);
    reloadBlockListTable();

    // The actions of the boxes (before they toggle) and of their labels.
    onBoxAction(automaticallyStartInsideString_, [this] { toggleStartAtLogin(false); });
    connect(startLoomwireDescriptionText_, &MTTextField::action, this, [this] { toggleStartAtLogin(true); });
    onBoxAction(automaticallyConnectInside_, [this] { didClickAutomaticallyWifi(); });
    connect(automaticallyConnectDescriptionText_, &MTTextField::action, this,
            &SettingsWindowController::automaticallyConnectTextAction);
    onBoxAction(keyBoardShortCutsEnableCheckBox(), [this] {
        VYN_LOG("Current State of Keyboard ShortCut key changes\n");
        settings_.setValue(QLatin1String(kCommandAsControl),
                           !settings_.boolForKey(QLatin1String(kCommandAsControl)));
    });
    connect(generalView_->keyBoardShortCutsEnableFieldText(), &MTTextField::action, this, [this] {
        MTCheckBox* box = keyBoardShortCutsEnableCheckBox();
        box->setChecked(!box->checked());
        settings_.setValue(QLatin1String(kCommandAsControl), box->checked());
    });
    onBoxAction(receiveNotificationCheckBox_,
                [this] { updateDependentOptions(!receiveNotificationCheckBox_->checked()); });
    connect(receiveNotificationDescriptionText_, &MTTextField::action, this, [this] {
        receiveNotificationCheckBox_->setChecked(!receiveNotificationCheckBox_->checked());
        updateDependentOptions(receiveNotificationCheckBox_->checked());
        settings_.setValue(QLatin1String(kReceived), receiveNotificationCheckBox_->checked());
    });
    connect(showNotificationPopupText_, &MTTextField::action, this, [this] {
        if (receiveNotificationCheckBox_->checked()) {
            showNotificationPopupCheckBox_->setChecked(!showNotificationPopupCheckBox_->checked());
            settings_.setValue(QLatin1String(kShowPopup), showNotificationPopupCheckBox_->checked());
        }
    });
    connect(doNotRecieveInternetNotiText_, &MTTextField::action, this, [this] {
        if (receiveNotificationCheckBox_->checked()) {
            internetCheckBox_->setChecked(!internetCheckBox_->checked());
        }
    });
    connect(generalView_->volumeBoosterText(), &MTTextField::action, this,
            [this] { makeVoiceCallCheckBox()->setChecked(!makeVoiceCallCheckBox()->checked()); });
    connect(showFileSharingFieldText_, &MTTextField::action, this,
            [this] { showFileSharingFieldCheckBox_->setChecked(!showFileSharingFieldCheckBox_->checked()); });
    onBoxAction(disableScreenSaverCheckBox(),
                [this] { setScreenSaver(!disableScreenSaverCheckBox()->checked(), nullptr); });
    connect(generalView_->disableScreenSaverText(), &MTTextField::action, this, [this] {
        setScreenSaver(!disableScreenSaverCheckBox()->checked(), disableScreenSaverCheckBox());
    });
    onBoxAction(continuePlayVideoCheckBox(),
                [this] { setContinuePlay(!continuePlayVideoCheckBox()->checked(), nullptr); });
    connect(canContinueToPlayingVideoText(), &MTTextField::action, this, [this] {
        setContinuePlay(!continuePlayVideoCheckBox()->checked(), continuePlayVideoCheckBox());
    });
    for (int mode = 0; mode < 3; ++mode) {
        connect(modeRadios_[mode], &QAbstractButton::clicked, this,
                [this, mode] { updateTLModeSelection(mode); });
    }
    connect(changeResolutionButton(), &QAbstractButton::clicked, this,
            &SettingsWindowController::didClickChangeResolution);
    connect(changeButton(), &QAbstractButton::clicked, this,
            &SettingsWindowController::didClickChangeCapturedImagePath);
    connect(setKeyMouseShortCutButton(), &QAbstractButton::clicked, this,
            &SettingsWindowController::setKeyMouseClick);
    connect(folderPath(), &MTTextField::action, this, [this] {
        services_.openUrl(QUrl::fromLocalFile(settings_.stringForKey(QLatin1String(kCapturedImagePath))));
    });
}

void SettingsWindowController::buildConnectionPage() {
    connectionView_ = new QWidget(window_.get());
    auto* layout = new QVBoxLayout(connectionView_);
    auto* automatically = new SettingTitleView(connectionView_);
    automatically->lableText()->setText(text("TLK_SETTING_AUTOCONNECT_TITLE"));
    automatically->lableText()->setToolTip(text("TLK_SETTING_AUTOCONNECT_TITLE"));
    layout->addWidget(automatically);
    automaticallyStartInsideString_ = new MTCheckBox(connectionView_);
    startLoomwireDescriptionText_ = label(connectionView_, QString());
    layout->addLayout(boxRow(automaticallyStartInsideString_, startLoomwireDescriptionText_));
    automaticallyConnectInside_ = new MTCheckBox(connectionView_);
    automaticallyConnectDescriptionText_ = label(connectionView_, QString());
    layout->addLayout(boxRow(automaticallyConnectInside_, automaticallyConnectDescriptionText_));

    passkeyTile_ = new SettingTitleView(connectionView_);
    layout->addWidget(passkeyTile_);
    passkeyText_ = new TLTextView(connectionView_);
    passkeyText_->setFixedHeight(32);
    passkeyText_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(passkeyText_);

    auto* modeTitle = new SettingTitleView(connectionView_);
    modeTitle->setObjectName(QStringLiteral("loomwireModeTitleView"));
    layout->addWidget(modeTitle);
    auto* modeDescription = label(connectionView_, QString());
    modeDescription->setObjectName(QStringLiteral("loomwireModeDescriptionText"));
    layout->addWidget(modeDescription);
    for (int mode = 0; mode < 3; ++mode) {
        modeRadios_[mode] = new STRadioButton(connectionView_);
        modeRadios_[mode]->setMinimumHeight(20);
        layout->addWidget(modeRadios_[mode]);
    }
    auto* fileSharing = new SettingTitleView(connectionView_);
    fileSharing->lableText()->setText(text("TLK_FILE_SHARING_FIELD"));
    layout->addWidget(fileSharing);
    showFileSharingFieldCheckBox_ = new MTCheckBox(connectionView_);
    showFileSharingFieldText_ = label(connectionView_, text("TLK_FILE_SHARING_FIELD_DESCRIPTION"));
    layout->addLayout(boxRow(showFileSharingFieldCheckBox_, showFileSharingFieldText_));
    layout->addStretch();
}

void SettingsWindowController::buildNotificationPage() {
    notificationView_ = new QWidget(window_.get());
    auto* layout = new QVBoxLayout(notificationView_);
    receiverNotificationTitle_ = new SettingTitleView(notificationView_);
    layout->addWidget(receiverNotificationTitle_);
    receiveNotificationCheckBox_ = new MTCheckBox(notificationView_);
    receiveNotificationDescriptionText_ = label(notificationView_, QString());
    layout->addLayout(boxRow(receiveNotificationCheckBox_, receiveNotificationDescriptionText_));
    showNotificationPopupCheckBox_ = new MTCheckBox(notificationView_);
    showNotificationPopupText_ = label(notificationView_, QString());
    layout->addLayout(boxRow(showNotificationPopupCheckBox_, showNotificationPopupText_));
    internetCheckBox_ = new MTCheckBox(notificationView_);
    doNotRecieveInternetNotiText_ = label(notificationView_, QString());
    layout->addLayout(boxRow(internetCheckBox_, doNotRecieveInternetNotiText_));
    blockedApsTitle_ = new SettingTitleView(notificationView_);
    layout->addWidget(blockedApsTitle_);
    blockedApsTable_ = new MTTabelView(notificationView_);
    blockedApsTable_->setSelectionMode(QAbstractItemView::NoSelection);
    QPalette palette = blockedApsTable_->palette();
    palette.setColor(QPalette::Base, QColor(250, 250, 250));
    blockedApsTable_->setPalette(palette);
    layout->addWidget(blockedApsTable_, 1);
}

void SettingsWindowController::setLocalizedString() {
    settingstext::setTitle(tabs_[0], text("TLK_SETTINGS_TITLE_CONNECTIONS"));
    settingstext::setTitle(tabs_[1], text("TLK_SETTINGS_NOTIFICATIONS"));
    settingstext::setTitle(tabs_[2], text("TLK_SETTINGS_TITLE_GENERAL"));
    automaticallyConnectDescriptionText_->setStringValue(text("TLK_SETTING_CHECKBOX_AUTO_CONNECT_DEVICE"));
    startLoomwireDescriptionText_->setStringValue(text("TLK_SETTING_CHECKBOX_AUTO_START_LOOMWIRE"));
    receiveNotificationDescriptionText_->setStringValue(text("TLK_RECEIVE_NOTIFICATION_CONTEXT_MODIFY"));
    showNotificationPopupText_->setStringValue(text("TLK_RECEIVE_NOTIFICATION_POPUP"));
    doNotRecieveInternetNotiText_->setStringValue(text("TLK_UPDATE_INTERNET_ADDRESS_1"));
    receiverNotificationTitle_->lableText()->setText(text("TLK_RECEIVE_NOTIFICATION_MODIFY"));
    blockedApsTitle_->lableText()->setText(text("TLK_BLOCKED_APPS"));
    window_->setWindowTitle(QStringLiteral("VynDesk %1").arg(text("TLK_SETTINGS")));
    passkeyTile_->lableText()->setText(text("TLK_PASS_KEY"));
    passkeyTile_->setToolTip(text("TLK_PASS_KEY"));
    connectionView_->findChild<SettingTitleView*>(QStringLiteral("loomwireModeTitleView"))
        ->lableText()
        ->setText(text("TLK_LOOMWIRE_MODE"));
    connectionView_->findChild<MTTextField*>(QStringLiteral("loomwireModeDescriptionText"))
        ->setStringValue(text("TLK_LOOMWIRE_MODE_DESCRIPTION"));
    modeRadios_[0]->cell()->setRadioTitle(text("TLK_FEATURE_DASHBOARD"));
    modeRadios_[1]->cell()->setRadioTitle(
        QStringLiteral("%1 + %2").arg(text("TLK_FEATURE_DASHBOARD"), text("TLK_MIRRORED_SCREEN")));
    modeRadios_[2]->cell()->setRadioTitle(
        QStringLiteral("%1 + %2").arg(text("TLK_FEATURE_DASHBOARD"), text("TLK_KM_SHARING_MODIFIED")));
}

void SettingsWindowController::readOptions() {
    // Setting, box, whether the box shows the opposite. An absent setting is written YES.
    struct Option {
        const char* key;
        MTCheckBox* box;
        bool inverted;
    };
    for (const Option& o : {Option{kReceived, receiveNotificationCheckBox_, false},
                            Option{kShowPopup, showNotificationPopupCheckBox_, false},
                            Option{kInternet, internetCheckBox_, true},
                            Option{kCallVolumeBooster, makeVoiceCallCheckBox(), false},
                            Option{kContinuePlay, continuePlayVideoCheckBox(), false},
                            Option{kCommandAsControl, keyBoardShortCutsEnableCheckBox(), false},
                            Option{kDisableScreenSaver, disableScreenSaverCheckBox(), false},
                            Option{kShowFileSharingField, showFileSharingFieldCheckBox_, false}}) {
        const QString key = QLatin1String(o.key);
        if (!settings_.hasUserValue(key)) {
            settings_.setValue(key, true);
        }
        o.box->setChecked(settings_.boolForKey(key) != o.inverted);
    }
}

void SettingsWindowController::windowDidLoad() {
    isFirstActive_ = true;
    startAtLogin_ = settings_.boolForKey(QLatin1String(kStartAtLogIn));
    automaticallyStartInsideString_->setChecked(startAtLogin_);
    automaticallyConnectInside_->setChecked(settings_.boolForKey(QLatin1String(kRegisterAutoConnectDevice)));
    setAttributedTitle();
    window_->installEventFilter(this);
}

void SettingsWindowController::ShowSettingsWindow() {
    NotificationCenter::defaultCenter().post(QStringLiteral("DISABLE_STATTUS_ITEM"));
    window_->show();
    settingsfade::fadeIn(window_.get());
    automaticallyStartInsideString_->setChecked(startAtLogin_);
    updateResolutionButton();
    updateOptionEnabling();
    automaticallyConnectInside_->setChecked(settings_.boolForKey(QLatin1String(kRegisterAutoConnectDevice)));
    disableScreenSaverCheckBox()->setChecked(settings_.boolForKey(QLatin1String(kDisableScreenSaver)));
    automaticallyStartInsideString_->setChecked(settings_.boolForKey(QLatin1String(kStartAtLogIn)));
    setMainWindow_ = true;
    if (services_.isCryptoPPShouldGenerated()) {
        updateConnectionViewWithPasskey(services_.passKey());
    } else {
        VYN_LOG("CryptoPP not ready, will not show pass key field");
        updateConnectionViewWithPasskey(QStringLiteral("0"));
    }
    isFirstActive_ = false;
}

void SettingsWindowController::CloseSettingPopup() {
    settingsfade::fadeOut(window_.get(), [this] {
        close();
        services_.setIsAllowUpdateCursor(true);
        setMainWindow_ = false;
    });
}

void SettingsWindowController::close() {
    if (resolutionWindow_) {
        resolutionWindow_->close();
        resolutionWindow_.clear();
    }
    // A kept shortcut window stays until the next one replaces it: its controller must outlive
    // an open window.
    window_->hide();
    NotificationCenter::defaultCenter().post(QStringLiteral("ENABLE_STATTUS_ITEM"));
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* box = qobject_cast<MTCheckBox*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto it = boxActions_.find(watched);
        if (box && it != boxActions_.end() && mouse->button() == Qt::LeftButton && box->isEnabled() &&
            box->rect().contains(mouse->position().toPoint())) {
            it->second();
        }
    }
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::onBoxAction(MTCheckBox* box, std::function<void()> action) {
    boxActions_[box] = std::move(action);
    box->installEventFilter(this);
}

// --- pages ----------------------------------------------------------------------------------

void SettingsWindowController::showSettingsViewWithTabID() {
    if (settingViewID_ < 0 || settingViewID_ > 2) {
        return;
    }
    connectionView_->setVisible(settingViewID_ == 0);
    notificationView_->setVisible(settingViewID_ == 1);
    generalScrollView_->setVisible(settingViewID_ == 2);
    for (int i = 0; i < 3; ++i) {
        tabs_[i]->setCellState(i == settingViewID_ ? 3 : 0);
        tabs_[i]->update();
    }
    if (settingViewID_ == 1) {
        receiverNotificationTitle_->setToolTip(text("TLK_RECEIVE_NOTIFICATION_MODIFY"));
        blockedApsTitle_->setToolTip(text("TLK_BLOCKED_APPS"));
    }
    if (settingViewID_ == 2 && isFirstScroll_) {
        // Once laid out, the first showing starts at the top; later showings keep their place.
        QTimer::singleShot(0, generalScrollView_,
                           [this] { generalScrollView_->verticalScrollBar()->setValue(0); });
        isFirstScroll_ = false;
    }
}

void SettingsWindowController::connectionsTabClick() {
    settingViewID_ = 0;
    showSettingsViewWithTabID();
}

void SettingsWindowController::notificationTabClick() {
    settingViewID_ = 1;
    showSettingsViewWithTabID();
}

void SettingsWindowController::genaralTabClick() {
    settingViewID_ = 2;
    showSettingsViewWithTabID();
}

// --- options --------------------------------------------------------------------------------

void SettingsWindowController::checkBoxDidClick(bool) {
    settings_.setValue(QLatin1String(kReceived), receiveNotificationCheckBox_->checked());
    settings_.setValue(QLatin1String(kShowPopup), showNotificationPopupCheckBox_->checked());
    settings_.setValue(QLatin1String(kInternet), !internetCheckBox_->checked());
    settings_.setValue(QLatin1String(kCallVolumeBooster), makeVoiceCallCheckBox()->checked());
    settings_.setValue(QLatin1String(kContinuePlay), continuePlayVideoCheckBox()->checked());
    const bool shown = settings_.boolForKey(QLatin1String(kShowFileSharingField));
    const bool box = showFileSharingFieldCheckBox_->checked();
    if (!box && shown) {
        services_.removeDragDropViewToDashboard();
        settings_.setValue(QLatin1String(kShowFileSharingField), false);
    } else if (box && !shown) {
        services_.addDragDropViewToDashboard();
        settings_.setValue(QLatin1String(kShowFileSharingField), true);
    }
    settings_.synchronize();
    services_.updateReceivedNotification();
}

void SettingsWindowController::updateDependentOptions(bool receiveChecked) {
    showNotificationPopupCheckBox_->setEnabled(receiveChecked);
    internetCheckBox_->setEnabled(receiveChecked);
    setDim(showNotificationPopupText_, !receiveChecked);
    setDim(doNotRecieveInternetNotiText_, !receiveChecked);
}

void SettingsWindowController::updateOptionEnabling() {
    const bool received = settings_.boolForKey(QLatin1String(kReceived));
    showNotificationPopupCheckBox_->setEnabled(received);
    setDim(showNotificationPopupText_, !received);

    bool continuePlay = true;
    if (services_.isDashBoardAppear()) {
        continuePlay = services_.isSupportContinuePlayVideo() && services_.isCryptoPPShouldGenerated();
    }
    continuePlayVideoCheckBox()->setEnabled(continuePlay);
    setDim(canContinueToPlayingVideoText(), !continuePlay);

    const auto record = services_.connectionRecord();
    const QVariant qbrowser = record ? record->value(QStringLiteral("qbrowser")) : QVariant();
    const bool internet = !(qbrowser.isValid() && qbrowser.toInt() == 0);
    internetCheckBox_->setEnabled(internet);
    setDim(doNotRecieveInternetNotiText_, !internet);
}

void SettingsWindowController::updateTLModeSelection(int mode) {
    for (int i = 0; i < 3; ++i) {
        modeRadios_[i]->cell()->setSettingRadioState(i == mode);
        modeRadios_[i]->update();
    }
    settings_.setValue(QLatin1String(kLoomwireMode), mode);
}

void SettingsWindowController::toggleStartAtLogin(bool fromLabel) {
    const bool on = fromLabel ? !automaticallyStartInsideString_->checked()
                              : !settings_.boolForKey(QLatin1String(kStartAtLogIn));
    if (const auto failure = services_.setStartAtLogin(on)) {
        // The login item did not change: the box goes back to what is in force.
        VYN_LOG("Start at login not changed: %s", qPrintable(*failure));
        const bool stored = settings_.boolForKey(QLatin1String(kStartAtLogIn));
        QTimer::singleShot(0, automaticallyStartInsideString_,
                           [box = automaticallyStartInsideString_, stored] { box->setChecked(stored); });
        return;
    }
    settings_.setValue(QLatin1String(kStartAtLogIn), on);
    if (fromLabel) {
        automaticallyStartInsideString_->setChecked(on);
    }
}

void SettingsWindowController::setScreenSaver(bool on, MTCheckBox* box) {
    if (on) {
        services_.disableScreenSaver();
    } else {
        services_.enableScreenSaver();
    }
    if (box) {
        box->setChecked(on);
    }
    settings_.setValue(QLatin1String(kDisableScreenSaver), on);
}

void SettingsWindowController::setContinuePlay(bool on, MTCheckBox* box) {
    if (box) {
        box->setChecked(on);
    }
    services_.postVideoStreamingEnable(on);
    settings_.setValue(QLatin1String(kContinuePlayingVideo), on);
    settings_.setValue(QLatin1String(kContinuePlay), on);
}

void SettingsWindowController::setAttributedTitle() {
    const QString path = settings_.stringForKey(QLatin1String(kCapturedImagePath));
    folderPath()->setStringValue(path);
    folderPath()->setToolTip(path);
}

bool SettingsWindowController::chooseCapturedImagePath(const QString& path) {
    if (!settings::storeCapturedImageFolder(path, settings_, window_.get(), alertHook)) {
        return false;
    }
    setAttributedTitle();
    return true;
}

void SettingsWindowController::didClickChangeCapturedImagePath() {
    settings::openCapturedImageFolderChooser(window_.get(), this,
                                             [this](const QString& path) { chooseCapturedImagePath(path); });
}

// --- auto-connect and pass key --------------------------------------------------------------

void SettingsWindowController::AutoconnectWifi() {
    settingsautoconnect::registerDevice(settings_, services_);
}

void SettingsWindowController::RemoveAutoconnectWifi() {
    settingsautoconnect::removeDevice(settings_);
}

void SettingsWindowController::didClickAutomaticallyWifi() {
    if (settings_.boolForKey(QLatin1String(kRegisterAutoConnectDevice))) {
        RemoveAutoconnectWifi();
    } else {
        AutoconnectWifi();
    }
}

void SettingsWindowController::automaticallyConnectTextAction() {
    if (automaticallyConnectInside_->checked()) {
        automaticallyConnectInside_->setChecked(false);
        RemoveAutoconnectWifi();
    } else {
        automaticallyConnectInside_->setChecked(true);
        AutoconnectWifi();
    }
}

void SettingsWindowController::updateConnectionViewWithPasskey(const QString& passKey) {
    const QString name = services_.connectedDeviceName();
    if (name.isEmpty() || passKey.toInt() < 1) {
        passkeyTile_->hide();
        passkeyText_->hide();
    } else {
        passkeyTile_->show();
        passkeyText_->show();
        passkeyText_->setPlainText(QStringLiteral("%1: %2").arg(name, passKey));
        passkeyText_->detectPassKey(passKey);
    }
    passkeyTile_->update();
    passkeyText_->update();
}

// --- resolution -----------------------------------------------------------------------------

void SettingsWindowController::updateResolutionText() {
    const QString key = QLatin1String(kPositionSlider);
    const int step = settings_.value(key).isValid() ? settings_.integerForKey(key) : 1;
    switch (step) {
        case 1:
            resolutionText()->setText(settingstext::format(text("TLK_RECOMMEND_RESOLUTION"),
                                                           {QStringLiteral("960"), QStringLiteral("540")}));
            break;
        case 2:
            resolutionText()->setText(QStringLiteral("1280x720"));
            break;
        case 3:
            resolutionText()->setText(QStringLiteral("1920x1080"));
            break;
        default:
            break;
    }
}

void SettingsWindowController::updateResolutionButton() {
    const auto record = services_.connectionRecord();
    const QVariant wfd = record ? record->value(QStringLiteral("srcWfdSupport")) : QVariant();
    const bool ptl = record && record->value(QStringLiteral("ptlType")).toInt() != 0;
    if (!services_.isWifiConnection() && services_.mainState() != 0) {
        changeResolutionButton()->setEnabled(false);
        resolutionText()->setText(QStringLiteral("1920x1080"));
    } else {
        if (wfd.isValid()) {
            changeResolutionButton()->setEnabled(ptl);
        }
        updateResolutionText();
    }
    if (wfd.isValid()) {
        changeButton()->setEnabled(ptl);
        generalView_->updateViewsWhenNotSupportPTL(wfd.toInt() == 0);
    }
    generalView_->updateAudioPath();
}

void SettingsWindowController::didClickChangeResolution() {
    resolutionWindow_ = services_.showResolutionWindow(window_.get());
    if (resolutionWindow_) {
        window_->addModalChildWindow(resolutionWindow_);
    }
}

// --- blocked apps ---------------------------------------------------------------------------

void SettingsWindowController::reloadBlockListTable() {
    const QVariantList apps = services_.listBlockNotificationApps();
    VYN_LOG("count block list = %lu", static_cast<unsigned long>(apps.size()));
    blockedModel_.clear();
    blockedModel_.setColumnCount(1);
    for (int row = 0; row < apps.size(); ++row) {
        blockedModel_.appendRow(new QStandardItem);
        const QVariantMap entry = apps[row].toMap();
        auto* view = new STBlockedApsTableCellView;
        view->setCellIndex(row);
        view->setOwnerDelegate(this);
        view->apName()->setText(entry.value(QStringLiteral("APP_NAME")).toString());
        const QVariant icon = entry.value(QStringLiteral("APP_ICON"));
        view->iconAp()->setPixmap(icon.canConvert<QPixmap>() ? icon.value<QPixmap>()
                                                             : QPixmap::fromImage(icon.value<QImage>()));
        blockedApsTable_->setIndexWidget(blockedModel_.index(row, 0), view);
    }
}

STBlockedApsTableCellView* SettingsWindowController::blockedRow(int row) const {
    return qobject_cast<STBlockedApsTableCellView*>(
        blockedApsTable_->indexWidget(blockedModel_.index(row, 0)));
}

void SettingsWindowController::removeAppInBlockedListAtIndex(int index) {
    // A row built before the list changed elsewhere may name an entry that is gone: it is
    // ignored, and the table is rebuilt from the list as it is now.
    if (index >= 0 && index < services_.listBlockNotificationApps().size()) {
        services_.removeBlockAppWithIndex(index);
    }
    // Rebuilt after the click that asked for it has returned: the row's button is deleted then.
    QTimer::singleShot(0, this, &SettingsWindowController::reloadBlockListTable);
}

// --- shortcut window ------------------------------------------------------------------------

void SettingsWindowController::setKeyMouseClick() {
    keyboardController_ = std::make_unique<KeyboardMouseWindowController>(settings_, recordValueHotKeys_);
    QWidget* child = keyboardController_->window();
    window_->addModalChildWindow(child);
    keyboardController_->showWindow();
    const QRect frame = window_->frameGeometry();
    child->move(frame.x() + 14, frame.y() + 10);
}
