// The content of the settings window: start at login, reacting to phone notifications, keeping
// the screen on, which phone key the Command position (the Super key) acts as, the version, three
// links and a manual update check. Every choice is written at once and handed to the part that
// keeps a copy (the login item, the notification flags, the display-sleep inhibit).
//
// Threads: the main thread.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "foundation/Settings.h"
#include "settings/SettingsServices.h"

class NewSettingView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kStartAtLogIn = "StartAtLogIn";
    static constexpr const char* kReceivedNotification = "IS_RECEIVED_NOTIFICATION";
    static constexpr const char* kDisableScreenSaver = "RegisterDisableScreenSaver";
    static constexpr const char* kCommandAsControl = "ENABLE_COMMAND_AS_CONTROL";
    // The address behind the three links; the product's information page when not set.
    static constexpr const char* kInformationPageUrl = "SettingsInformationPageURL";

    NewSettingView(Settings& settings, SettingsServices& services, QWidget* parent = nullptr);

    // The text of a key of the "Localizable" table, with the product name for "%s".
    static QString text(const char* key, const char* english);

    QCheckBox* btnStartup() const { return btnStartup_; }
    QCheckBox* btnNotification() const { return btnNotification_; }
    QCheckBox* btnKeepScreen() const { return btnKeepScreen_; }
    QComboBox* btnComboBox() const { return btnComboBox_; }
    QLabel* versionField() const { return versionField_; }
    QList<QLabel*> linkFields() const { return {noticeField_, privacyPolicyField_, openSrcLicenseField_}; }
    // The description labels: a click on one acts as a click on its switch.
    QLabel* descriptionAutoStart() const { return descriptionAutoStart_; }
    QLabel* descriptionNotifications() const { return descriptionNotifications_; }
    QLabel* tfKeepScreen() const { return tfKeepScreen_; }
    // Why the last change of the login item failed; hidden when it did not.
    QLabel* startupMessage() const { return startupMessage_; }
    QLabel* updateMessage() const { return updateMessage_; }
    QPushButton* updateButton() const { return updateButton_; }

    // The handlers; `fromSwitch` false when a title or description was clicked.
    void startUpSwitchClicked(bool fromSwitch);
    void notificationSwitchClicked(bool fromSwitch);
    void keepScreenSwitchClicked(bool fromSwitch);
    void comboBoxSelection(int index);
    void updateBtnClicked();
    void faqBtnClicked();
    // Opens a link's address in the browser when it is an http or https address.
    bool openLink(const QString& address);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpContent();
    QLabel* linkField(const QString& title);
    void updateCheckAnswered(SettingsServices::UpdateCheck result);

    Settings& settings_;
    SettingsServices& services_;
    QCheckBox* btnStartup_ = nullptr;
    QCheckBox* btnNotification_ = nullptr;
    QCheckBox* btnKeepScreen_ = nullptr;
    QComboBox* btnComboBox_ = nullptr;
    QLabel* descriptionAutoStart_ = nullptr;
    QLabel* descriptionNotifications_ = nullptr;
    QLabel* tfKeepScreen_ = nullptr;
    QLabel* startupMessage_ = nullptr;
    QLabel* updateMessage_ = nullptr;
    QLabel* versionField_ = nullptr;
    QLabel* noticeField_ = nullptr;
    QLabel* privacyPolicyField_ = nullptr;
    QLabel* openSrcLicenseField_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    bool checkingUpdate_ = false;  // a check is out; a second click waits for its answer
};
