// The commands the screen-sharing session sends to the phone: each builds one
// message and hands it to one route (posting queue, forced front, keyboard
// queue, wheel queue).
#include "deviceevents/IDCCommunicator.h"
#include "deviceevents/IDCDeviceEventMessages.h"
#include "deviceevents/IDCInputMessages.h"
#include "deviceevents/IDCSessionMessages.h"
#include "deviceevents/IDCSkinActionMessages.h"
#include "foundation/PhoneKeyDefaults.h"
#include "foundation/VynDeskLogger.h"

namespace {

inline constexpr int kQuickPanelScanCode = 143;

template <class T>
std::shared_ptr<T> make() {
    return std::make_shared<T>();
}

std::shared_ptr<IDCMessage> plainMessage(const char* main, const char* sub, const char* type,
                                         std::optional<QString> parameter) {
    auto m = std::make_shared<IDCMessage>();
    m->mainCommand = QString::fromLatin1(main);
    m->subCommand = QString::fromLatin1(sub);
    m->commandType = QString::fromLatin1(type);
    m->parameter = std::move(parameter);
    return m;
}

}  // namespace

void IDCCommunicator::sendScreenShareMessage() {
    auto m = make<IDCEnableScreenShareMessage>();
    m->ptlState = QStringLiteral("1");
    m->ptlMode = QStringLiteral("0");
    const LoomWireConnectionType type = connectionInfo_->connectionType();
    if (type == LoomWireConnectionTypeWifi) {
        const QVariant slider = defaultsValue(QStringLiteral("PositionSlider"));
        const int choice = slider.isValid() ? slider.toInt() : 1;
        if (choice == 1) {
            m->wfdResolutionHeight = QStringLiteral("960");
            m->wfdResolutionWidth = QStringLiteral("540");
        } else if (choice == 2) {
            m->wfdResolutionHeight = QStringLiteral("1280");
            m->wfdResolutionWidth = QStringLiteral("720");
        } else if (choice == 3) {
            m->wfdResolutionHeight = QStringLiteral("1920");
            m->wfdResolutionWidth = QStringLiteral("1080");
        }
    } else if (type == LoomWireConnectionTypeUSB) {
        m->wfdResolutionHeight = QStringLiteral("1920");
        m->wfdResolutionWidth = QStringLiteral("1080");
    }
    forcePost(m);
}

void IDCCommunicator::sendStateChange(const QString& state) {
    auto m = make<IDCSinkStateChangeMessage>();
    m->state = state;
    forcePost(m);
}

void IDCCommunicator::deviceScreenOn() {
    sendStateChange(IDCNames::IDCPTLStateSrcWork);
}

void IDCCommunicator::sendIDCServerListenEvent() {
    forcePost(make<IDCServerListenMessage>());
}

void IDCCommunicator::sendKeyDown(int scanCode) {
    if (!isEnableKeyEvent_ || !keyboardQueue_) {
        return;
    }
    auto m = make<IDCKeyDownMessage>();
    m->scanCode = scanCode;
    keyboardQueue_->enqueueMessage(m);
}

void IDCCommunicator::sendKeyUp(int scanCode) {
    if (!isEnableKeyEvent_ || !keyboardQueue_) {
        return;
    }
    auto m = make<IDCKeyUpMessage>();
    m->scanCode = scanCode;
    keyboardQueue_->enqueueMessage(m);
}

// The wheel button's phone key is stored under a fixed key (never a translated text, which would
// lose the user's choice at a change of language), the one the first-launch page writes.
void IDCCommunicator::sendMouseMiddleButtonDown() {
    const QVariant code = defaultsValue(QLatin1String(PhoneKeyDefaults::kMouseWheelButtonKey));
    VYN_LOG("Mouse wheel setting %s", code.isValid() ? "present" : "absent");
    sendKeyDown(code.toInt());
}

void IDCCommunicator::sendMouseMiddleButtonUp() {
    const QVariant code = defaultsValue(QLatin1String(PhoneKeyDefaults::kMouseWheelButtonKey));
    VYN_LOG("Mouse wheel setting %s", code.isValid() ? "present" : "absent");
    sendKeyUp(code.toInt());
}

void IDCCommunicator::requestActionShowHideQuickPanel() {
    auto down = make<IDCKeyDownMessage>();
    down->scanCode = kQuickPanelScanCode;
    auto up = make<IDCKeyUpMessage>();
    up->scanCode = kQuickPanelScanCode;
    postMessage(down);
    postMessage(up);
}

void IDCCommunicator::sendWheelEventXY(const QString& wheelType, int x, int y) {
    if (!wheelQueue_) {
        return;
    }
    auto m = make<IDCMouseEventMessage>();
    m->mouseEventType = wheelType;
    m->xPosition = x;
    m->yPosition = y;
    wheelQueue_->enqueueMessage(m);
}

void IDCCommunicator::sendLockKeyStateMessageWithNumLockCapsLockScrollLock(const QString& num,
                                                                           const QString& caps,
                                                                           const QString& scroll) {
    auto m = make<IDCLockKeyStateMessage>();
    m->numLockState = num;
    m->capsLockState = caps;
    m->scrollLockState = scroll;
    VYN_LOG("IDC lock key state message");
    postMessage(m);
}

void IDCCommunicator::sendDeviceRotateEventMessage(int degree) {
    auto m = make<IDCDeviceRotateEventMessage>();
    m->degree = degree;
    VYN_LOG("sendDeviceRotateEventMessage : %d", degree);
    postMessage(m);
}

void IDCCommunicator::postRequestUrl() {
    postMessage(make<IDCShareUrlMessage>());
}

void IDCCommunicator::sendRemoveBlackScreenRequest(const QString& param) {
    auto m = make<IDCRemoveBlackScreenRequest>();
    m->param = param;
    postMessage(m);
}

void IDCCommunicator::sendResumeRequest() {
    auto m = make<IDCPauseResume>();
    m->commandType = QStringLiteral("REQUEST");
    m->parameter = QStringLiteral("false");
    VYN_LOG("RCD %s", "Send resume request");
    postMessage(m);
}

void IDCCommunicator::sendPauseResponse() {
    VYN_LOG("RCD %s", "is disabled now");
}

void IDCCommunicator::sendIDCToOpenApp(const QString& appName) {
    std::optional<QString> parameter;
    if (appName == QLatin1String("Call App")) {
        parameter = QStringLiteral("2");
    } else if (appName == QLatin1String("Message App")) {
        parameter = QStringLiteral("1");
    }
    postMessage(plainMessage("EVENT_SHR", "DEVICE_BRIEFING_EVENT", "EVENT", parameter));
}

void IDCCommunicator::checkDeviceSupportTransferFolder() {
    VYN_LOG("IDC asks whether the phone takes folders");
    postMessage(
        plainMessage("EVENT_SHR", "FOLDER_TRANSFER", "REQUEST", QStringLiteral("PC_PHONE_FT_SUPPORTTED")));
}

void IDCCommunicator::sendFileShareWithIDCFileInfos(const QList<IDCFileInfo>& infos) {
    if (infos.isEmpty()) {
        return;
    }
    if (infos.size() == 1) {
        auto m = make<IDCFileShareStartMessage>();
        m->fileInfo = infos.first();
        postMessage(m);
        return;
    }
    auto m = make<IDCFileListShareMessage>();
    m->fileInfoList = infos;
    postMessage(m);
}

void IDCCommunicator::sendFileShareFinishMessageWithInfo(const QString& info) {
    auto m = make<IDCFileShareFinishMessage>();
    m->parameter = info;
    postMessage(m);
    if (services_.mainController) {
        services_.mainController->setTransferingFileDownload(false);
    }
}

void IDCCommunicator::sendFileShareStopMessage() {
    postMessage(make<IDCFileShareStopMessage>());
}

void IDCCommunicator::sendDragDropMessage() {
    postMessage(make<IDCDragDropMessage>());
}

void IDCCommunicator::sendDragPullMessage() {
    postMessage(make<IDCDragPullMessage>());
}

void IDCCommunicator::sendDragEnterMessage() {
    postMessage(make<IDCDragEnterMessage>());
}

void IDCCommunicator::sendClipboardRequestMessage() {
    postMessage(make<IDCClipboardRequest>());
}

void IDCCommunicator::sendOpenFileTransferBrowserActionMessage() {
    postMessage(make<IDCOpenLoomWireFileBrowser>());
}

void IDCCommunicator::sendOpenFileTransferHistoryMessage() {
    postMessage(make<IDCOpenFieTransferHistoryMessage>());
}

void IDCCommunicator::sendScreenCaptureEnd() {
    // One capture is reported per channel.
    if (!observingScreenCaptureEnd_) {
        return;
    }
    observingScreenCaptureEnd_ = false;
    auto m = make<IDCDeviceScreenCaptureMessage>();
    m->feature = QStringLiteral("TL08");
    m->extra = QStringLiteral("none");
    postMessage(m);
}

void IDCCommunicator::sendIDCMobileHotspot(const std::shared_ptr<IDCMessage>& message) {
    postMessage(message);
}

void IDCCommunicator::idcToAnswerOrRejectCall(const QString& action) {
    auto m = make<IDCDeviceCallEventMessage>();
    m->type = QStringLiteral("ACTION");
    m->incomingNumber = action;
    if (action == QLatin1String("ACCEPT")) {
        isAcceptCallByPC_ = true;
    }
    postMessage(m);
}

void IDCCommunicator::checkSupportCallForward() {
    auto m = make<IDCDeviceCallEventMessage>();
    m->type = QStringLiteral("ACTION");
    m->incomingNumber = QStringLiteral("CALLFORWARD_CHECK");
    m->callerName = QStringLiteral("REQ");
    postMessage(m);
}

void IDCCommunicator::idcCallForwardStartToDeviceWithSinkIPAndSourceIPAndSRTPKeyAndCodec(
    const QString& sinkIP, const QString& sourceIP, const QString& srtpKey, const QString& codec) {
    auto m = make<IDCDeviceCallForwardStart>();
    m->type = QStringLiteral("ACTION");
    m->subType = QStringLiteral("CALLFORWARD_START");
    m->sourceIP = sourceIP;
    m->sinkIP = sinkIP;
    m->recvPort = QStringLiteral("13700");
    m->sendPort = QStringLiteral("13600");
    m->codec = codec;
    m->srtpKeyString = srtpKey;
    postMessage(m);
}

void IDCCommunicator::sendIDCCallForwardStop() {
    auto m = make<IDCDeviceCallEventMessage>();
    m->type = QStringLiteral("ACTION");
    m->incomingNumber = QStringLiteral("CALLFORWARD_STOP");
    VYN_LOG("IDC call forward stop");
    postMessage(m);
}

void IDCCommunicator::sendIDCRejectCallWithMessageToNumber(const QString& text, const QString& number) {
    auto m = make<IDCDeviceRejectCallWithMessage>();
    m->type = QStringLiteral("ACTION");
    m->subType = QStringLiteral("MESSAGE_SEND");
    m->phoneNumber = number;
    m->textMessage = text;
    VYN_LOG("IDC reject call with a message of %lld characters", static_cast<long long>(text.size()));
    postMessage(m);
}

void IDCCommunicator::sendDeviceCallAppEvent(const QString& name) {
    auto m = make<IDCDeviceCallEventMessage>();
    m->type = QStringLiteral("ACTION");
    m->incomingNumber = QStringLiteral("DIAL");
    m->callerName = name;
    postMessage(m);
}

void IDCCommunicator::sendDeviceLauncheAppEventWithTypeParam(const QString& type, const QString& param) {
    auto m = make<IDCDeviceLaunchAppEvent>();
    m->type = type;
    m->param = param;
    postMessage(m);
}

void IDCCommunicator::sendClipboardWithText(const QString& text) {
    auto m = make<IDCDeviceClipboardEventMessage>();
    m->text = text.isNull() ? QString("") : text;
    postMessage(m);
}
