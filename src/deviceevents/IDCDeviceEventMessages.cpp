#include "deviceevents/IDCDeviceEventMessages.h"

IDC_DEFINE_CLASS(IDCDeviceSimpleEventMessage, "EVENT_SHR", "DEVICE_SIMPLE_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceAlarmEventMessage, "EVENT_SHR", "DEVICE_ALARM_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceBatteryEventMessage, "EVENT_SHR", "DEVICE_BATTERY_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceScheduleEventMessage, "EVENT_SHR", "DEVICE_SCHEDULE_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceNotificationEventMessage, "EVENT_SHR", "DEVICE_NOTIFICATION_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceCallEventMessage, "EVENT_SHR", "DEVICE_CALL_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceRejectCallWithMessage, "EVENT_SHR", "DEVICE_CALL_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceCallForwardStart, "EVENT_SHR", "DEVICE_CALL_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceSMSEventSinkMessage, "EVENT_SHR", "DEVICE_SMS_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceSMSEventSourceMessage, "EVENT_SHR", "DEVICE_SMS_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceClipboardEventMessage, "EVENT_SHR", "DEVICE_CLIPBOARD_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceMultiWindowEventMessage, "EVENT_SHR", "DEVICE_MULTIWINDOW_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceLaunchAppEvent, "EVENT_SHR", "DEVICE_LAUNCH_APP_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceRotateEventMessage, "EVENT_SHR", "DEVICE_ROTATE_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceRotateChangedEventMessage, "EVENT_SHR", "DEVICE_ROTATE_CHANGED_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceScreenCaptureMessage, "EVENT_SHR", "DEVICE_SERVEY_LOG_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceAutoDragDropMessage, "EVENT_SHR", "DEVICE_AUTODRAGDROP_EVENT", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceShowTipForderTransferMessage, "EVENT_SHR", "FILE_SHARE_NOTICE", "EVENT")
IDC_DEFINE_CLASS(IDCShowPermissionOverlay, "EVENT_SHR", "SETTING_OVERLAY_NOTICE", "EVENT")

namespace {
// The piece at `index` by position; absent (null) when there are fewer pieces.
QString piece(const QStringList& pieces, int index) {
    return index < pieces.size() ? pieces.at(index) : QString();
}
}  // namespace

void IDCSimpleEventFields::fill(const QStringList& p) {
    if (p.size() != 5) {
        type = idKey = packageName = notificationTitle = notificationText = QString();
        return;
    }
    type = p.at(0);
    idKey = p.at(1);
    packageName = p.at(2);
    notificationTitle = p.at(3);
    notificationText = p.at(4);
}

void IDCDeviceScheduleEventMessage::buildParameter() {
    parameter = joined() + kIDCFieldSeparator + notificationDefaults;
}

void IDCDeviceScheduleEventMessage::parseParameter() {
    const QStringList p = parameterPieces();
    IDCDeviceSimpleEventMessage::parseParameter();
    type = piece(p, 0);
    idKey = piece(p, 1);
    packageName = piece(p, 2);
    notificationTitle = piece(p, 3);
    notificationText = piece(p, 4);
    notificationDefaults = piece(p, 5);
}

void IDCDeviceCallEventMessage::parseParameter() {
    const QStringList p = parameterPieces();
    type = piece(p, 0);
    incomingNumber = piece(p, 1);
    callerName = piece(p, 2);
}

void IDCDeviceRejectCallWithMessage::parseParameter() {
    const QStringList p = parameterPieces();
    type = piece(p, 0);
    subType = piece(p, 1);
    phoneNumber = piece(p, 2);
    textMessage = piece(p, 3);
}

void IDCDeviceCallForwardStart::buildParameter() {
    parameter = idcJoinFields({type, subType, sourceIP, sinkIP, recvPort, sendPort, codec, srtpKeyString});
}

void IDCDeviceCallForwardStart::parseParameter() {
    const QStringList p = parameterPieces();
    type = piece(p, 0);
    subType = piece(p, 1);
    sourceIP = piece(p, 2);
    sinkIP = piece(p, 3);
    recvPort = piece(p, 4);
    sendPort = piece(p, 5);
    codec = piece(p, 6);
    srtpKeyString = piece(p, 7);
}

void IDCDeviceSMSEventSinkMessage::parseParameter() {
    const QStringList p = parameterPieces();
    receiverNumber = piece(p, 0);
    replyText = piece(p, 1);
}

void IDCDeviceSMSEventSourceMessage::parseParameter() {
    const QStringList p = parameterPieces();
    senderNumber = piece(p, 0);
    senderName = piece(p, 1);
    receivedText = piece(p, 2);
}

void IDCDeviceMultiWindowEventMessage::buildParameter() {
    parameter = idcJoinFields({enable ? QStringLiteral("true") : QStringLiteral("false"),
                               isThisWindow ? QStringLiteral("true") : QStringLiteral("false")});
}

void IDCDeviceMultiWindowEventMessage::parseParameter() {
    const QStringList p = parameterPieces();
    enable = piece(p, 0) == QLatin1String("true");
    isThisWindow = piece(p, 1) == QLatin1String("true");
}

void IDCDeviceLaunchAppEvent::parseParameter() {
    const QStringList p = parameterPieces();
    type = piece(p, 0);
    param = piece(p, 1);
}

void IDCDeviceScreenCaptureMessage::parseParameter() {
    const QStringList p = parameterPieces();
    if (p.size() == 2) {
        feature = p.at(0);
        extra = p.at(1);
    } else {
        feature = extra = QString();
    }
}
