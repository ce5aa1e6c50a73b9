#include "app/LoomWirePhoneRequests.h"

#include "app/LoomWireMainController.h"
#include "foundation/Settings.h"
#include "mainchannel/MCCommunicator.h"
#include "mainchannel/MCPhoneEventMessages.h"

LoomWireMainControllerRequestHost::LoomWireMainControllerRequestHost(LoomWireMainController& controller,
                                                                     Settings& settings,
                                                                     LoomWireMainWindowServices* mainWindow)
    : controller_(controller), settings_(settings), mainWindow_(mainWindow) {}

MCCommunicator* LoomWireMainControllerRequestHost::channel() const {
    LoomWireMainChannel* channel = controller_.mainChannel();
    return channel ? dynamic_cast<MCCommunicator*>(channel->channelOperator().get()) : nullptr;
}

int LoomWireMainControllerRequestHost::mainState() const {
    return controller_.mainState();
}

void LoomWireMainControllerRequestHost::setMainState(int state) {
    controller_.setMainState(state);
}

void LoomWireMainControllerRequestHost::switchMode() {
    controller_.switchMode();
}

bool LoomWireMainControllerRequestHost::showsChangeModePopup() const {
    return settings_.value(QStringLiteral("SHOW_CHANGE_MODE_POPUP_KMS_MODE")).toBool();
}

void LoomWireMainControllerRequestHost::showChangeModePopup() {
    if (mainWindow_) {
        mainWindow_->showChangeModePopup();
    }
}

int LoomWireMainControllerRequestHost::ptlType() const {
    const auto& record = controller_.connectionInfo();
    return record ? record->value(QStringLiteral("ptlType")).toInt() : 0;
}

// ---- launches ----

void LoomWirePhoneRequests::enterModeForLaunch() {
    const int mode = host_.mainState();
    host_.setMainState(mode == LoomWireMainStateConnected ? LoomWireMainStatePTL : mode);
    if (host_.mainState() == LoomWireMainStateKMS) {
        if (host_.showsChangeModePopup()) {
            host_.showChangeModePopup();
        } else {
            host_.switchMode();
        }
    }
}

void LoomWirePhoneRequests::launchAppWithPackageName(const QVariantMap& app) {
    if (app.value("PACKAGENAME").toString() == QLatin1String(kVideoPackage)) {
        requestDashboardVideoShare();
        return;
    }
    if (app.value("NOTITYPE").toInt() != 19) {
        enterModeForLaunch();
    }
    if (MCCommunicator* channel = host_.channel()) {
        channel->launchAppRequestWithPackage(app);
    }
}

void LoomWirePhoneRequests::launchAppWithNotify(const PhoneNotice& notice) {
    if (host_.ptlType() == 0) {
        return;
    }
    if (notice.packageName == QLatin1String(kVideoPackage)) {
        requestDashboardVideoShare();
        return;
    }
    // One request per launch, also for a reply in a thread (type 19).
    if (MCCommunicator* channel = host_.channel()) {
        channel->launchAppRequestWithMessage(notice.requestMessage);
    }
    if (notice.notiType != 19) {
        const int mode = host_.mainState();
        host_.setMainState(mode == LoomWireMainStateConnected ? LoomWireMainStatePTL : mode);
    }
}

// ---- replies ----

void LoomWirePhoneRequests::sendReplyMessageAndIdentifier(const QString& text, const QString& identifier) {
    if (!notifySent_ || !notifySent_->replyBuilder) {
        return;
    }
    const QString detail = notifySent_->replyBuilder(text, identifier);
    if (MCCommunicator* channel = host_.channel()) {
        channel->launchAppRequestWithMessage(detail);
    }
}

void LoomWirePhoneRequests::sendReplyMessageAndIDMessage(const QString& text, int index) {
    if (!notifySent_) {
        return;
    }
    const PhoneNotice notice = *notifySent_;
    const QVariantMap sub = notice.subNotifies.value(index);
    if (notice.notiType != 0 && notice.notiType != 1) {
        sendReplyMessageAndIdentifier(text, sub.value("IDENTIFIER").toString());
        return;
    }
    QString messageReply;
    if (notice.notiType == 1 && notice.replyBuilder) {
        messageReply = notice.replyBuilder(QString(), sub.value("MESSAGE_ID").toString());
    }
    auto forward = std::make_shared<MCCallForwardMessage>();
    const QString identifier = sub.value("IDENTIFIER").toString();
    if (!text.isEmpty()) {
        forward->setValue("action", QStringLiteral("MESSAGE"));
        forward->setValue("jsonObject", QVariantMap{{"Recipient", identifier}, {"Message", text}});
    } else {
        forward->setValue("action", QStringLiteral("DIAL"));
        forward->setValue("jsonObject", QVariantMap{{"Recipient", identifier.section(',', 0, 0)}});
    }
    MCCommunicator* channel = host_.channel();
    if (channel) {
        channel->sendCallForwardingAction(forward);
    }
    if (text.isEmpty()) {
        host_.setIsAcceptCallInPC(true);
    }
    if (notice.notiType == 0) {
        host_.removeNotification(notice);
    } else if (channel && !messageReply.isEmpty()) {
        channel->launchAppRequestWithMessage(messageReply);
    }
}

// ---- forwards ----

void LoomWirePhoneRequests::controlMobileHotspotWithCommand(int command) {
    MCCommunicator* channel = host_.channel();
    if (!channel) {
        return;
    }
    switch (command) {
        case 0:
            channel->enableMobileHotspot();
            break;
        case 1:
            channel->enableMobileHotspot_OK();
            break;
        case 2:
            channel->disableMobileHotspot();
            break;
        default:
            break;
    }
}

void LoomWirePhoneRequests::requestDashboardVideoShare() {
    if (MCCommunicator* channel = host_.channel()) {
        channel->requestDashboardVideoShare();
    }
}

void LoomWirePhoneRequests::postRequestMessageOpeningApp() {
    if (MCCommunicator* channel = host_.channel()) {
        channel->postOpeningAppMessage();
    }
}

void LoomWirePhoneRequests::postVideoStreamingEnableWithParam(const QString& param) {
    if (MCCommunicator* channel = host_.channel()) {
        channel->postToggleContinuePlayVideoMessageWithParam(param);
    }
}

void LoomWirePhoneRequests::postQuickInputMsgWithStr(const QString& text) {
    if (MCCommunicator* channel = host_.channel()) {
        channel->postQuickInputMessage(text);
    }
}

void LoomWirePhoneRequests::clearAllNotification() {
    if (MCCommunicator* channel = host_.channel()) {
        channel->postClearAllNotificationMessage();
    }
}

void LoomWirePhoneRequests::removeNotificationWithPackageName(const QVariantMap& notification) {
    if (MCCommunicator* channel = host_.channel()) {
        channel->postRemoveNotificationMessageWithPackageName(notification);
    }
}

int LoomWirePhoneRequests::getBatteryPercent() const {
    MCCommunicator* channel = host_.channel();
    return channel ? channel->batteryPercent() : 0;
}
