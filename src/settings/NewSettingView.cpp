#include "settings/NewSettingView.h"

#include <QEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "foundation/Localized.h"
#include "foundation/VynDeskLogger.h"
#include "foundation/VynUtility.h"

namespace {

const QString kProductName = QStringLiteral("Torvane Vyn");
const QString kDefaultInformationPage = QStringLiteral("https://www.torvane.example/vyn");

QString key(const char* k) {
    return QLatin1String(k);
}

}  // namespace

QString NewSettingView::text(const char* k, const char* english) {
    QString t = localized(key(k), QString::fromUtf8(english));
    return t.replace(QLatin1String("%s"), kProductName);
}

NewSettingView::NewSettingView(Settings& settings, SettingsServices& services, QWidget* parent)
    : QWidget(parent), settings_(settings), services_(services) {
    auto* grid = new QGridLayout(this);
    int row = 0;
    // One switch with its title and description per setting.
    auto addSwitch = [&](QCheckBox*& box, const QString& title, QLabel*& description, const QString& body,
                         void (NewSettingView::*handler)(bool)) {
        box = new QCheckBox(title, this);
        description = new QLabel(body, this);
        description->setWordWrap(true);
        description->installEventFilter(this);
        grid->addWidget(box, row++, 0, 1, 2);
        grid->addWidget(description, row++, 0, 1, 2);
        connect(box, &QCheckBox::clicked, this, [this, handler] { (this->*handler)(true); });
    };
    addSwitch(btnKeepScreen_, text("PC_VYN_BODY_PREVENT_PC_SCREEN_OFF", "Prevent PC screen off"),
              tfKeepScreen_,
              text("PC_VYN_BODY_KEEP_SCREEN_ON_WHEN_PS_IS_RUNNING", "Keep screen on when %s is running."),
              &NewSettingView::keepScreenSwitchClicked);
    addSwitch(
        btnStartup_, text("PC_VYN_BODY_AUTO_START", "Auto start"), descriptionAutoStart_,
        text("PC_VYN_BODY_START_PS_AUTOMATICALLY_WHENEVER_YOUR_PHONE_IS_CONNECTED_TO_YOUR_COMPUTER_USING_A_"
             "USB_CABLE",
             "Start %s automatically whenever your phone is connected to your computer using a USB cable."),
        &NewSettingView::startUpSwitchClicked);
    startupMessage_ = new QLabel(this);
    startupMessage_->setWordWrap(true);
    startupMessage_->hide();
    grid->addWidget(startupMessage_, row++, 0, 1, 2);
    addSwitch(btnNotification_, text("WINTRA_SETTINGS_NOTIFICATIONS", "Notifications"),
              descriptionNotifications_,
              text("PC_VYN_BODY_BOUNCE_THE_PS_ICON_ON_YOUR_COMPUTER_WHENEVER_YOU_RECEIVE_A_NOTIFICATION_ON_"
                   "YOUR_PHONE",
                   "Bounce the %s icon on your computer whenever you receive a notification on your phone."),
              &NewSettingView::notificationSwitchClicked);

    grid->addWidget(new QLabel(text("PC_VYN_BODY_COMMAND_KEY_FUNCTION", "Command key function"), this), row,
                    0);
    btnComboBox_ = new QComboBox(this);
    grid->addWidget(btnComboBox_, row++, 1);

    versionField_ = new QLabel(this);
    grid->addWidget(versionField_, row++, 0, 1, 2);
    updateButton_ = new QPushButton(text("PC_VYN_BODY_CHECK_FOR_UPDATES", "Check for updates..."), this);
    connect(updateButton_, &QPushButton::clicked, this, [this] { updateBtnClicked(); });
    grid->addWidget(updateButton_, row, 0);
    updateMessage_ = new QLabel(this);
    updateMessage_->hide();
    grid->addWidget(updateMessage_, row++, 1);

    noticeField_ = linkField(QStringLiteral("Torvane Vyn Notice"));
    privacyPolicyField_ = linkField(QStringLiteral("Privacy policy"));
    openSrcLicenseField_ = linkField(QStringLiteral("Open source license"));
    for (QLabel* link : linkFields()) {
        grid->addWidget(link, row++, 0, 1, 2);
    }
    setUpContent();
    connect(btnComboBox_, &QComboBox::activated, this, [this](int index) { comboBoxSelection(index); });
}

QLabel* NewSettingView::linkField(const QString& title) {
    QString address = settings_.stringForKey(key(kInformationPageUrl));
    if (address.isEmpty()) {
        address = kDefaultInformationPage;
    }
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral("<a href=\"%1\" style=\"color:#f36c3f; text-decoration:underline\">%2</a>")
                       .arg(address.toHtmlEscaped(), title.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(false);
    connect(label, &QLabel::linkActivated, this, [this](const QString& link) { openLink(link); });
    return label;
}

void NewSettingView::setUpContent() {
    // Keep screen on: off until the user turns it on.
    if (!settings_.hasUserValue(key(kDisableScreenSaver))) {
        settings_.setValue(key(kDisableScreenSaver), false);
    }
    btnKeepScreen_->setChecked(settings_.boolForKey(key(kDisableScreenSaver)));

    btnComboBox_->clear();
    btnComboBox_->addItem(text("PC_VYN_BODY_ANDROID_CONTROL_KEY", "Android Control Key"));
    btnComboBox_->addItem(text("PC_VYN_BODY_ANDROID_META_KEY", "Android Meta Key"));
    if (!settings_.hasUserValue(key(kCommandAsControl))) {
        settings_.setValue(key(kCommandAsControl), true);
    }
    btnComboBox_->setCurrentIndex(settings_.boolForKey(key(kCommandAsControl)) ? 0 : 1);

    if (!settings_.hasUserValue(key(kReceivedNotification))) {
        settings_.setValue(key(kReceivedNotification), true);
    }
    btnNotification_->setChecked(settings_.boolForKey(key(kReceivedNotification)));

    // Start at login: the login item is made to match the setting each time the view is built.
    if (!settings_.hasUserValue(key(kStartAtLogIn))) {
        settings_.setValue(key(kStartAtLogIn), true);
    }
    const bool startAtLogin = settings_.boolForKey(key(kStartAtLogIn));
    btnStartup_->setChecked(startAtLogin);
    if (const auto failure = services_.setStartAtLogin(startAtLogin)) {
        VYN_LOG("The login item could not be %s: %s", startAtLogin ? "registered" : "removed",
                qPrintable(*failure));
    }
    settings_.synchronize();

    versionField_->setText(localized(QStringLiteral("TLK_Version")) + QLatin1Char(' ') +
                           VynUtility::getVynVersion());
}

bool NewSettingView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == descriptionAutoStart_) {
            startUpSwitchClicked(false);
            return true;
        }
        if (watched == descriptionNotifications_) {
            notificationSwitchClicked(false);
            return true;
        }
        if (watched == tfKeepScreen_) {
            keepScreenSwitchClicked(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NewSettingView::startUpSwitchClicked(bool fromSwitch) {
    if (!fromSwitch) {
        btnStartup_->toggle();
    }
    const bool on = btnStartup_->isChecked();
    if (const auto failure = services_.setStartAtLogin(on)) {
        // The setting and the switch stay as they were, and the window says why.
        VYN_LOG("The login item could not be %s: %s", on ? "registered" : "removed", qPrintable(*failure));
        btnStartup_->setChecked(!on);
        startupMessage_->setText(on ? tr("Auto start could not be turned on: %1").arg(*failure)
                                    : tr("Auto start could not be turned off: %1").arg(*failure));
        startupMessage_->show();
        return;
    }
    startupMessage_->hide();
    settings_.setValue(key(kStartAtLogIn), on);
    settings_.synchronize();
}

void NewSettingView::notificationSwitchClicked(bool fromSwitch) {
    if (!fromSwitch) {
        btnNotification_->toggle();
    }
    settings_.setValue(key(kReceivedNotification), btnNotification_->isChecked());
    settings_.synchronize();
    services_.updateReceivedNotification();
}

void NewSettingView::keepScreenSwitchClicked(bool fromSwitch) {
    if (!fromSwitch) {
        btnKeepScreen_->toggle();
    }
    const bool on = btnKeepScreen_->isChecked();
    settings_.setValue(key(kDisableScreenSaver), on);
    settings_.synchronize();
    if (on) {
        services_.disableScreenSaver();
    } else {
        services_.enableScreenSaver();
    }
}

void NewSettingView::comboBoxSelection(int index) {
    settings_.setValue(key(kCommandAsControl), index == 0);
    settings_.synchronize();
}

void NewSettingView::updateBtnClicked() {
    VYN_LOG("=== updateBtnClicked ====");
    updateMessage_->hide();
    if (checkingUpdate_) {
        return;
    }
    checkingUpdate_ = true;
    services_.showCheckingUpdatePopup();
    // The services outlive the window; the window may be closed before the answer comes.
    services_.checkUpdateForInformationPopUp(
        [self = QPointer<NewSettingView>(this), services = &services_](SettingsServices::UpdateCheck result) {
            services->closePopup();
            if (self) {
                self->updateCheckAnswered(result);
            }
        });
}

void NewSettingView::updateCheckAnswered(SettingsServices::UpdateCheck result) {
    checkingUpdate_ = false;
    switch (result) {
        case SettingsServices::UpdateCheck::Newer:
            services_.showUpdateOfferPopup();
            break;
        case SettingsServices::UpdateCheck::Latest:
            services_.showLatestUpdatePopup();
            break;
        case SettingsServices::UpdateCheck::Failed: {
            // A check that reached no answer says so; it never claims the latest version.
            const QString message = tr("The update check failed. Try again later.");
            updateMessage_->setText(message);
            updateMessage_->show();
            services_.showUpdateCheckFailed(message);
            break;
        }
    }
}

void NewSettingView::faqBtnClicked() {
    VYN_LOG("=== faqBtnClicked ====");
}

bool NewSettingView::openLink(const QString& address) {
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        VYN_LOG("Not opened, not a web address: %s", qPrintable(address));
        return false;
    }
    services_.openUrl(url);
    return true;
}
