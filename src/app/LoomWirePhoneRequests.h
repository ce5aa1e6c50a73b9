// Launch and reply requests to the phone over the main channel, with the mode changes that go
// with them, and the thin forwards of the main controller (hotspot commands, video share, quick
// input). A request while no main channel exists goes nowhere.
//
// Main thread only.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>

class MCCommunicator;
class LoomWireMainController;
class Settings;
class LoomWireMainWindowServices;

// One phone notification, as the replies need it.
struct PhoneNotice {
    int notiType = 0;  // 0 call, 1 message, 19 a reply in a thread, others apps
    QString packageName;
    QString requestMessage;          // the launch request's detail text
    QList<QVariantMap> subNotifies;  // "IDENTIFIER", "MESSAGE_ID"
    // The detail text of a reply (text, identifier); the notification's own format.
    std::function<QString(const QString&, const QString&)> replyBuilder;
};

// What the requests need of the main controller and the windows.
class LoomWirePhoneRequestHost {
public:
    virtual ~LoomWirePhoneRequestHost() = default;
    virtual MCCommunicator* channel() const = 0;
    virtual int mainState() const = 0;
    virtual void setMainState(int state) = 0;
    virtual void switchMode() = 0;
    // The setting "SHOW_CHANGE_MODE_POPUP_KMS_MODE".
    virtual bool showsChangeModePopup() const = 0;
    virtual void showChangeModePopup() = 0;
    virtual int ptlType() const = 0;
    // The notification manager drops a notification and the dashboard shows the rest.
    virtual void removeNotification(const PhoneNotice&) {}
    // The incoming-call window: the call is taken on this computer.
    virtual void setIsAcceptCallInPC(bool) {}
};

// The host played by the main controller itself.
class LoomWireMainControllerRequestHost : public LoomWirePhoneRequestHost {
public:
    LoomWireMainControllerRequestHost(LoomWireMainController& controller, Settings& settings,
                                      LoomWireMainWindowServices* mainWindow = nullptr);
    MCCommunicator* channel() const override;
    int mainState() const override;
    void setMainState(int state) override;
    void switchMode() override;
    bool showsChangeModePopup() const override;
    void showChangeModePopup() override;
    int ptlType() const override;

private:
    LoomWireMainController& controller_;
    Settings& settings_;
    LoomWireMainWindowServices* mainWindow_;
};

class LoomWirePhoneRequests {
public:
    static constexpr const char* kVideoPackage = "android.loomwire.noti.VIDEO";

    explicit LoomWirePhoneRequests(LoomWirePhoneRequestHost& host) : host_(host) {}

    void launchAppWithPackageName(const QVariantMap& app);
    void launchAppWithNotify(const PhoneNotice& notice);
    void setNotifyIsSent(const PhoneNotice* notice) { notifySent_ = notice; }
    void sendReplyMessageAndIdentifier(const QString& text, const QString& identifier);
    void sendReplyMessageAndIDMessage(const QString& text, int index);

    void controlMobileHotspotWithCommand(int command);
    void requestDashboardVideoShare();
    void postRequestMessageOpeningApp();
    void postVideoStreamingEnableWithParam(const QString& param);
    void postQuickInputMsgWithStr(const QString& text);
    void clearAllNotification();
    void removeNotificationWithPackageName(const QVariantMap& notification);
    int getBatteryPercent() const;

private:
    // Screen sharing for a launch: mode 3 becomes 1; in keyboard/mouse mode the change-mode
    // question or the switch.
    void enterModeForLaunch();

    LoomWirePhoneRequestHost& host_;
    const PhoneNotice* notifySent_ = nullptr;
};
