// Device events (main command "EVENT_SHR", type "EVENT"): notifications,
// calls, text messages, the clipboard, rotation, app launches, usage logging
// and notices about drag and drop, file sharing and the permission overlay.
#pragma once

#include "deviceevents/IDCMessage.h"

// The five fields of a simple, alarm or notification event.
struct IDCSimpleEventFields {
    QString type, idKey, packageName, notificationTitle, notificationText;
    QString joined() const {
        return idcJoinFields({type, idKey, packageName, notificationTitle, notificationText});
    }
    // Exactly five pieces fill the five fields; any other count leaves them all absent.
    void fill(const QStringList& pieces);
};

class IDCDeviceSimpleEventMessage : public IDCMessage, public IDCSimpleEventFields {
    IDC_MESSAGE_CLASS(IDCDeviceSimpleEventMessage, IDCMessage)
protected:
    void buildParameter() override { parameter = joined(); }
    void parseParameter() override { fill(parameterPieces()); }
};

class IDCDeviceAlarmEventMessage : public IDCDeviceSimpleEventMessage {
    IDC_MESSAGE_CLASS(IDCDeviceAlarmEventMessage, IDCDeviceSimpleEventMessage)
};

class IDCDeviceBatteryEventMessage : public IDCDeviceSimpleEventMessage {
    IDC_MESSAGE_CLASS(IDCDeviceBatteryEventMessage, IDCDeviceSimpleEventMessage)
protected:
    void buildParameter() override { parameter = type.isNull() ? QString("") : type; }
    void parseParameter() override {
        IDCDeviceSimpleEventMessage::parseParameter();
        type = parameterText();
    }
};

class IDCDeviceScheduleEventMessage : public IDCDeviceSimpleEventMessage {
    IDC_MESSAGE_CLASS(IDCDeviceScheduleEventMessage, IDCDeviceSimpleEventMessage)
    QString notificationDefaults;

protected:
    void buildParameter() override;
    void parseParameter() override;
};

class IDCDeviceNotificationEventMessage : public IDCMessage, public IDCSimpleEventFields {
    IDC_MESSAGE_CLASS(IDCDeviceNotificationEventMessage, IDCMessage)
protected:
    void buildParameter() override { parameter = joined(); }
    void parseParameter() override { fill(parameterPieces()); }
};

class IDCDeviceCallEventMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceCallEventMessage, IDCMessage)
    QString type, incomingNumber, callerName;

protected:
    void buildParameter() override { parameter = idcJoinFields({type, incomingNumber, callerName}); }
    void parseParameter() override;
};

class IDCDeviceRejectCallWithMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceRejectCallWithMessage, IDCMessage)
    QString type, subType, phoneNumber, textMessage;

protected:
    void buildParameter() override { parameter = idcJoinFields({type, subType, phoneNumber, textMessage}); }
    void parseParameter() override;
};

class IDCDeviceCallForwardStart : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceCallForwardStart, IDCMessage)
    QString type, subType, sourceIP, sinkIP, recvPort, sendPort, codec, srtpKeyString;

protected:
    void buildParameter() override;
    void parseParameter() override;
};

class IDCDeviceSMSEventSinkMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceSMSEventSinkMessage, IDCMessage)
    QString receiverNumber, replyText;

protected:
    void buildParameter() override { parameter = idcJoinFields({receiverNumber, replyText}); }
    void parseParameter() override;
};

class IDCDeviceSMSEventSourceMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceSMSEventSourceMessage, IDCMessage)
    QString senderNumber, senderName, receivedText;

protected:
    void buildParameter() override { parameter = idcJoinFields({senderNumber, senderName, receivedText}); }
    void parseParameter() override;
};

class IDCDeviceClipboardEventMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceClipboardEventMessage, IDCMessage)
    QString text;

protected:
    void buildParameter() override { parameter = text.isNull() ? QString("") : text; }
    void parseParameter() override { text = parameterText(); }
};

class IDCDeviceMultiWindowEventMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceMultiWindowEventMessage, IDCMessage)
    bool enable = false;
    bool isThisWindow = false;

protected:
    void buildParameter() override;
    void parseParameter() override;
};

class IDCDeviceLaunchAppEvent : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceLaunchAppEvent, IDCMessage)
    QString type, param;

protected:
    void buildParameter() override { parameter = idcJoinFields({type, param}); }
    void parseParameter() override;
};

class IDCDeviceRotateEventMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceRotateEventMessage, IDCMessage)
    int degree = 0;

protected:
    void buildParameter() override { parameter = QString::number(degree); }
    void parseParameter() override { degree = parameterText().toInt(); }
};

class IDCDeviceRotateChangedEventMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceRotateChangedEventMessage, IDCMessage)
    int degree = 0;

protected:
    void buildParameter() override { parameter = QString::number(degree); }
    void parseParameter() override { degree = parameterText().toInt(); }
};

// The usage-log event of a screen capture (not registered).
class IDCDeviceScreenCaptureMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceScreenCaptureMessage, IDCMessage)
    QString feature, extra;

protected:
    void buildParameter() override { parameter = idcJoinFields({feature, extra}); }
    void parseParameter() override;
};

class IDCDeviceAutoDragDropMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceAutoDragDropMessage, IDCMessage)
    QString lock;

protected:
    void buildParameter() override { parameter = QString(""); }
    void parseParameter() override { lock = parameterText(); }
};

class IDCDeviceShowTipForderTransferMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceShowTipForderTransferMessage, IDCMessage)
protected:
    void buildParameter() override { parameter = QString(""); }
};

// The parameter is "SHOW_PERMI" or "HIDE_PERMI".
class IDCShowPermissionOverlay : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCShowPermissionOverlay, IDCMessage)
};
