// Main-channel messages that carry the life of a connection: terminal
// information, heartbeat, the mode requests, the end of the connection,
// display changes, the phone's hotspot and its battery level.
#pragma once

#include "mainchannel/MCMessage.h"

// Values of the mode requests.
inline constexpr int MCPTLStateDisconnect = 0;
inline constexpr int MCPTLStateConnect = 1;
inline constexpr int MCPTLModeNormal = 0;
inline constexpr int MCPTLModeMultiWindow = 1;
inline constexpr int MCKMSStateDisconnect = 0;
inline constexpr int MCKMSStateConnect = 1;
inline const QString PTLModeOn = QStringLiteral("On");
inline const QString PTLModeOff = QStringLiteral("Off");

class MCTerminalInfoRequestMessage : public MCRequestMessage {
    MC_MESSAGE_CLASS(MCTerminalInfoRequestMessage, MCMessageTypeRequest, QStringLiteral("TerminalInfo"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class MCTerminalInfoResponseMessage : public MCResponseMessage {
    MC_MESSAGE_STATICS(MCTerminalInfoResponseMessage, MCMessageTypeResponse, QStringLiteral("TerminalInfo"))

public:
    MCTerminalInfoResponseMessage() { setMessageName(staticMessageName()); }
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;

    QString modelName() const { return stringValue("modelName"); }
    QString userFriendlyDisplayName() const { return stringValue("userFriendlyDisplayName"); }
    QString platform() const { return stringValue("platform"); }
    QString platformVersion() const { return stringValue("platformVersion"); }
    qint64 deviceType() const { return integerValue("deviceType"); }
    QString serialNumber() const { return stringValue("serialNumber"); }
    QString callForwardVersion() const { return stringValue("callForwardVersion"); }
    QString wifiMacAddress() const { return stringValue("wifiMacAddress"); }
    qint64 connectedOtherDevice() const { return integerValue("connectedOtherDevice"); }
    qint64 srcWfdSupport() const { return integerValue("srcWfdSupport"); }
    qint64 srcSwmSupport() const { return integerValue("SrcSwmSupport"); }
    QVariantMap deviceResolution() const { return value("deviceResolution").toMap(); }
};

class MCCheckConnectRequestMessage : public MCRequestMessage {
    MC_MESSAGE_STATICS(MCCheckConnectRequestMessage, MCMessageTypeRequest, QStringLiteral("CheckConnect"))

public:
    MCCheckConnectRequestMessage();
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    QString pcTime() const { return stringValue("pcTime"); }
};

class MCCheckConnectResponseMessage : public MCResponseMessage {
    MC_MESSAGE_STATICS(MCCheckConnectResponseMessage, MCMessageTypeResponse, QStringLiteral("CheckConnect"))

public:
    MCCheckConnectResponseMessage() { setMessageName(staticMessageName()); }
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    QString deviceTime() const { return stringValue("deviceTime"); }
};

class MCChangePTLStateRequestMessage : public MCRequestMessage {
    MC_MESSAGE_CLASS(MCChangePTLStateRequestMessage, MCMessageTypeRequest, QStringLiteral("ChangePTLState"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class MCChangePTLStateResponseMessage : public MCResponseMessage {
    MC_MESSAGE_STATICS(MCChangePTLStateResponseMessage, MCMessageTypeResponse,
                       QStringLiteral("ChangePTLState"))

public:
    MCChangePTLStateResponseMessage() { setMessageName(staticMessageName()); }
};

class MCChangeKMSStateRequestMessage : public MCRequestMessage {
    MC_MESSAGE_CLASS(MCChangeKMSStateRequestMessage, MCMessageTypeRequest, QStringLiteral("ChangeKMSState"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class MCChangeKMSStateResponseMessage : public MCResponseMessage {
    MC_MESSAGE_STATICS(MCChangeKMSStateResponseMessage, MCMessageTypeResponse,
                       QStringLiteral("ChangeKMSState"))

public:
    MCChangeKMSStateResponseMessage() { setMessageName(staticMessageName()); }
};

class MCSetPTLModeRequestMessage : public MCRequestMessage {
    MC_MESSAGE_CLASS(MCSetPTLModeRequestMessage, MCMessageTypeRequest, QStringLiteral("SetPTLMode"))
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
};

class MCSetPTLModeResponseMessage : public MCResponseMessage {
    MC_MESSAGE_STATICS(MCSetPTLModeResponseMessage, MCMessageTypeResponse, QStringLiteral("SetPTLMode"))

public:
    MCSetPTLModeResponseMessage() { setMessageName(staticMessageName()); }
};

class MCFinishAppRequestMessage : public MCRequestMessage {
    MC_MESSAGE_CLASS(MCFinishAppRequestMessage, MCMessageTypeRequest, QStringLiteral("FinishApp"))
};

class MCFinishAppByDeviceNotiMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCFinishAppByDeviceNotiMessage, MCMessageTypeNoti, QStringLiteral("FinishApp"))
};

class MCCloseWindowMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCCloseWindowMessage, MCMessageTypeNoti, QStringLiteral("CloseWindow"))
};

// The phone display's orientation and size (a mapped record, not a message).
class MCDisplayInfo : public DictionaryCompanion {
public:
    QString className() const override { return QStringLiteral("MCDisplayInfo"); }
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    QString orientation() const { return stringValue("orientation"); }
    QVariantMap deviceResolution() const { return value("deviceResolution").toMap(); }
};

class MCDisplayChangedNotificationMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCDisplayChangedNotificationMessage, MCMessageTypeNoti, QStringLiteral("DisplayChanged"))
    // Only "MSG": a received "DisplayChanged" needs no "TYPE".
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    std::shared_ptr<MCDisplayInfo> display() const { return objectValue<MCDisplayInfo>("display"); }
};

class MCEnableMobileHotspotResponse : public MCResponseMessage {
    MC_MESSAGE_STATICS(MCEnableMobileHotspotResponse, MCMessageTypeResponse,
                       QStringLiteral("ENABLE_INSTANCEHOTSPOT"))

public:
    MCEnableMobileHotspotResponse() { setMessageName(staticMessageName()); }
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    QSet<QString> secretKeys() const override { return {"HOTSPOT_PW"}; }
    QString ssid() const { return stringValue("ssid"); }
    QString password() const { return stringValue("password"); }
    QString macAddress() const { return stringValue("macAddress"); }
};

class MCInstanceHotspotStatus : public MCMessage {
    MC_MESSAGE_CLASS(MCInstanceHotspotStatus, MCMessageTypeNoti,
                     QStringLiteral("STATUS_INSTANCEHOTSPOT_INFO"))
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    qint64 hotspotStatus() const { return integerValue("hotspotStatus"); }
    qint64 simStatus() const { return integerValue("simStatus"); }
};

class MCShowBatteryRespone : public MCMessage {
    MC_MESSAGE_CLASS(MCShowBatteryRespone, MCMessageTypeNoti, QStringLiteral("Battery_Info"))
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    qint64 level() const { return integerValue("level"); }
};

// Hotspot requests are plain requests named per instance.
inline const QString MCEnableInstanceHotspot = QStringLiteral("ENABLE_INSTANCEHOTSPOT");
inline const QString MCDisableInstanceHotspot = QStringLiteral("DISABLE_INSTANCEHOTSPOT");
inline const QString MCEnableInstanceHotspotOk = QStringLiteral("ENABLE_INSTANCEHOTSPOT_OK");
inline const QString MCRequestInstanceHotspotInfo = QStringLiteral("REQUEST_INSTANCEHOTSPOT_INFO");
