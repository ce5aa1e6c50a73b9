#include "settings/STGeneralView.h"

#include <QEvent>
#include <QHeaderView>
#include <QVBoxLayout>

#include "foundation/NotificationCenter.h"

using settingstext::text;

namespace {

MTTextField* description(QWidget* parent, const QString& value) {
    auto* field = new MTTextField(parent);
    field->setWordWrap(true);
    field->setStringValue(value);
    return field;
}

void undim(MTTextField* field, bool dim) {
    field->setIsDimText(dim);
    if (!dim) {
        field->setHasAction(true);
    }
    field->update();
}

}  // namespace

STGeneralView::STGeneralView(Settings& settings, SettingsServices& services, QWidget* parent)
    : QWidget(parent), settings_(settings), services_(services) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto addRow = [&](const char* titleKey, std::initializer_list<QWidget*> widgets,
                            const QString& title = {}) {
        auto* bar = new SettingTitleView(this);
        bar->lableText()->setText(title.isEmpty() ? text(titleKey) : title);
        layout->addWidget(bar);
        for (QWidget* w : widgets) {
            layout->addWidget(w);
        }
    };

    mirroredScreenResolutionText_ = description(this, text("TLK_SETTING_APPLY_IN_WIFI"));
    resolutionText_ = new QLabel(this);
    changeMirroredResolutionButton_ = new MTButton(this);
    settingstext::setTitle(changeMirroredResolutionButton_,
                           text("TLK_SETTINGS_BTN_CHANGE_AUTO_CONNECT_DEVICE"));
    addRow("TLK_MIRRORED_SCREEN_RESOLUTION",
           {mirroredScreenResolutionText_, resolutionText_, changeMirroredResolutionButton_});

    disableScreenSaverCheckBox_ = new MTCheckBox(this);
    disableScreenSaverText_ = description(this, text("TLK_DISABLE_SCREEN_SAVER_DESCRIPTION"));
    addRow("TLK_DISABLE_SCREEN_SAVER", {disableScreenSaverCheckBox_, disableScreenSaverText_});

    capturedImagePath_ = description(this, QString());
    changeCapturedImagePath_ = new MTButton(this);
    settingstext::setTitle(changeCapturedImagePath_, text("TLK_SETTINGS_BTN_CHANGE_AUTO_CONNECT_DEVICE"));
    addRow(nullptr, {capturedImagePath_, changeCapturedImagePath_},
           settingstext::format(text("TLK_SETTINGS_SAVE_FILES_AND_CAPTURED_IMAES_TO"),
                                {QStringLiteral("(%1)").arg(text("TLK_PC"))}));

    keyboardMouseText_ = description(this, text("TLK_SETTING_SHORCUT_DESCRIPTION"));
    setKeyboardAndMuouseShortcutButton_ = new MTButton(this);
    settingstext::setTitle(setKeyboardAndMuouseShortcutButton_, text("TLK_KMS_SET"));
    addRow("TLK_SETTINGS_TITLEBAR_KEYBOARD_MOUSE_SHORTCUT",
           {keyboardMouseText_, setKeyboardAndMuouseShortcutButton_});

    volumeBoosterDuringCheckBox_ = new MTCheckBox(this);
    volumeBoosterText_ = description(this, text("TLK_VOLUME_BOOSTING_DESCRIPTION"));
    addRow("TLK_VOLUME_BOOSTING_TITLE", {volumeBoosterDuringCheckBox_, volumeBoosterText_});

    continuePlayVideoCheckBox_ = new MTCheckBox(this);
    continueToPlayingVideoText_ = description(this, text("TLK_PLAYING_VIDEO_DESCRIPTION"));
    addRow("TLK_SETTINGS_PLAY_VIDEO", {continuePlayVideoCheckBox_, continueToPlayingVideoText_});

    keyBoardShortCutsEnableCheckBox_ = new MTCheckBox(this);
    keyBoardShortCutsEnableFieldText_ = description(this, QString());
    addRow(nullptr, {keyBoardShortCutsEnableCheckBox_, keyBoardShortCutsEnableFieldText_},
           QStringLiteral("Enable Command key As Ctrl Key"));

    audioPathText_ = description(this, text("TLK_AUDIO_PATH_DESCRIPTION"));
    audioPathSelectButton_ = new MTButton(this);
    auto settingCell = std::make_unique<MTSettingButtonCell>();
    settingCell->setSettingButtonType(2);
    audioPathSelectButton_->setCell(std::move(settingCell));
    addRow("TLK_AUDIO_PATH", {audioPathText_, audioPathSelectButton_});
    layout->addStretch();

    listPathConect_ = {text("TLK_PC"), text("TLK_CONNECTED_DEVICE")};
    for (const QString& place : listPathConect_) {
        pathModel_.appendRow(new QStandardItem(place));
    }
    connect(audioPathSelectButton_, &QAbstractButton::clicked, this, &STGeneralView::selectPathClick);
    updateAudioPath();
}

STGeneralView::~STGeneralView() {
    closeDropListWindow();
}

void STGeneralView::updateAudioPath() {
    if (services_.isSupportAudioPathChange()) {
        audioPathSelectButton_->setEnabled(true);
        undim(audioPathText_, false);
        settingstext::setTitle(audioPathSelectButton_,
                               settings_.boolForKey(QLatin1String(kAudioPathChangeToDevice))
                                   ? listPathConect_.value(1)
                                   : listPathConect_.value(0));
    } else {
        audioPathSelectButton_->setEnabled(false);
        undim(audioPathText_, true);
        settingstext::setTitle(audioPathSelectButton_, listPathConect_.value(0));
    }
}

void STGeneralView::updateViewsWhenNotSupportPTL(bool notSupported) {
    undim(mirroredScreenResolutionText_, notSupported);
    undim(capturedImagePath_, notSupported);
    undim(continueToPlayingVideoText_, notSupported);
    continuePlayVideoCheckBox_->setEnabled(!notSupported);
    QPalette palette = resolutionText_->palette();
    QColor colour(44, 163, 225);
    colour.setAlphaF(notSupported ? 0.7 : 1.0);
    palette.setColor(QPalette::WindowText, colour);
    resolutionText_->setPalette(palette);
}

void STGeneralView::selectPathClick() {
    showDropListPath(isShowDropPathList_);
}

void STGeneralView::showDropListPath(bool show) {
    if (!show) {
        if (dropPathListWindow_) {
            closeDropListWindow();
        }
        isShowDropPathList_ = true;
        return;
    }
    auto* list = new QWidget(window(), Qt::Tool | Qt::FramelessWindowHint);
    list->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    dropListPathTable_ = new MTTabelView(list);
    dropListPathTable_->setModel(&pathModel_);
    dropListPathTable_->horizontalHeader()->hide();
    dropListPathTable_->verticalHeader()->hide();
    dropListPathTable_->horizontalHeader()->setStretchLastSection(true);
    dropListPathTable_->setExtendedDelegate(this);
    layout->addWidget(dropListPathTable_);
    list->resize(audioPathSelectButton_->width() + 58, 2 * 24 + 4);
    // Below the button, centred on it.
    const QPoint anchor = audioPathSelectButton_->mapToGlobal(
        QPoint(audioPathSelectButton_->width() / 2, audioPathSelectButton_->height()));
    list->move(anchor.x() - list->width() / 2, anchor.y());
    dropPathListWindow_ = list;
    list->show();
    list->raise();
    list->activateWindow();
    // Observed only from here on: the host window resigning as it hands over to the list does
    // not close it, any later deactivation does.
    list->installEventFilter(this);
    isShowDropPathList_ = false;
}

void STGeneralView::closeDropListWindow() {
    if (QWidget* list = dropPathListWindow_) {
        list->removeEventFilter(this);
        dropPathListWindow_.clear();
        dropListPathTable_ = nullptr;
        list->close();
    }
    isShowDropPathList_ = true;
}

bool STGeneralView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dropPathListWindow_ && event->type() == QEvent::WindowDeactivate) {
        closeDropListWindow();
    }
    return QWidget::eventFilter(watched, event);
}

void STGeneralView::tableViewDidClickedRow(MTTabelView*, int row) {
    if (row < 0 || row >= listPathConect_.size()) {
        return;
    }
    const QString title = listPathConect_[row];
    settingstext::setTitle(audioPathSelectButton_, title);
    if (title == listPathConect_[0] || title == listPathConect_[1]) {
        settings_.setValue(QLatin1String(kAudioPathChangeToDevice), title == listPathConect_[1]);
        NotificationCenter::defaultCenter().post(QLatin1String(kAudioPathChangeToDevice));
        // The choice reaches the phone where it can act on it; a phone without the switch keeps
        // playing where it does.
        if (services_.isSupportAudioPathChange()) {
            services_.sendAudioPathChange();
        }
    }
    if (dropPathListWindow_) {
        showDropListPath(false);
    }
}
