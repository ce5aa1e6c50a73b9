// The messages that open and close the device event channel, keep it alive,
// ask for screen sharing and carry its result, the phone's states, and pause,
// resume and re-arrange the stream.
#pragma once

#include <QSizeF>
#include <span>

#include "deviceevents/IDCMessage.h"

// A name and its wire number, for the fields carried as numbers.
struct IDCNamedValue {
    const char* name;
    int value;
};
// The wire number of a name; nullopt for an unknown name.
std::optional<int> idcValueForName(std::span<const IDCNamedValue> table, const QString& name);
// The name of a wire number; a null text for an unknown number.
QString idcNameForValue(std::span<const IDCNamedValue> table, int value);

inline constexpr IDCNamedValue kIDCScreenShareResults[] = {
    {"ScreenShareEnabledWfdRequestCancel", -3},
    {"ScreenShareEnabledWfdRequestError", -1},
    {"ScreenShareEnabledWfdRequestUnknown", 0},
    {"ScreenShareEnabledWfdRequestComplete", 1},
};
inline constexpr IDCNamedValue kIDCScreenShareStatuses[] = {
    {"ScreenShareEnabledStatusNotConnected", 0}, {"ScreenShareEnabledStatusConnecting", 1},
    {"ScreenShareEnabledStatusConnected", 2},    {"ScreenShareEnabledStatusDisconnecting", 3},
    {"ScreenShareEnabledStatusFailed", 4},       {"ScreenShareEnabledStatusPaused", 5},
};
inline constexpr IDCNamedValue kIDCPTLStates[] = {
    {"IDCPTLStateSinkWork", 3},
    {"IDCPTLStateIdle", 4},
    {"IDCPTLStateSrcWork", 5},
    {"IDCPTLStateMultiWork", 6},
};

inline const QString IDCPTLStateSinkWork = QStringLiteral("IDCPTLStateSinkWork");
inline const QString IDCPTLStateIdle = QStringLiteral("IDCPTLStateIdle");
inline const QString IDCPTLStateSrcWork = QStringLiteral("IDCPTLStateSrcWork");
inline const QString IDCPTLStateMultiWork = QStringLiteral("IDCPTLStateMultiWork");

// CONNECT / LOOMWIRE_CONN / REQUEST: the connect request and the phone's reply.
class IDCLoomWireConnectMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCLoomWireConnectMessage, IDCMessage)
    int serverPort = 0;
    QSizeF resolution;  // width, height; empty until known
    QString bluetoothMacAddress;
    QString wifiMacAddress;
    std::optional<bool> shouldTryBluetoothCall;
    QString type;
    QString net;
    QString name;

protected:
    void buildParameter() override;
    void parseParameter() override;
};

// CONNECT / LOOMWIRE_DISCONN / EVENT.
class IDCLoomWireDisconnectMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCLoomWireDisconnectMessage, IDCMessage)
    QString wifiMacAddress;
    QString stopReason;
    QString name;

protected:
    void buildParameter() override;
    void parseParameter() override;
};

// CONNECT / IDC_SERVER_LISTEN / EVENT: no fields, no parameter (not registered).
class IDCServerListenMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCServerListenMessage, IDCMessage)
};

// CONNECT with a sub command and type set per message by its builder.
class IDCDeviceMobileHotspot : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceMobileHotspot, IDCMessage)
    QString action;
    QString info;

protected:
    void buildParameter() override;
};

// ALIVE / ALIVE_CHECK / REQUEST: parameter "null"; always plain.
class IDCAliveCheckMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCAliveCheckMessage, IDCMessage)
    bool shouldLogMessage() const override { return false; }

protected:
    void buildParameter() override { parameter = QStringLiteral("null"); }
};

// SCR_SHR / ENABLE_SCR_SHR / EVENT.
class IDCEnableScreenShareMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCEnableScreenShareMessage, IDCMessage)
    QString ptlMode;
    QString ptlState;
    QString wfdResolutionHeight;
    QString wfdResolutionWidth;

protected:
    void buildParameter() override;
    void parseParameter() override;
};

// SCR_SHR / SCR_SHR_ENABLED / EVENT: the result and source status as names.
class IDCScreenShareEnabledMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCScreenShareEnabledMessage, IDCMessage)
    QString result;
    QString wfdSourceStatus;

protected:
    void buildParameter() override;
    void parseParameter() override;
};

// STATE / SINK_STATE_CHANGE / EVENT: a sink-state name carried as its number.
class IDCSinkStateChangeMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCSinkStateChangeMessage, IDCMessage)
    QString state;

protected:
    void buildParameter() override;
    void parseParameter() override;
};

// STATE / SRC_STATE_CHANGE / EVENT.
class IDCSrcStateChangeMessage : public IDCSinkStateChangeMessage {
    IDC_MESSAGE_CLASS(IDCSrcStateChangeMessage, IDCSinkStateChangeMessage)
};

// START_STREAMING / QXM_DESKTOPMODE_STATE / EVENT (received only).
class IDCVynScreenStream : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCVynScreenStream, IDCMessage)
    QString info;
    // 1 to 4 for an info of exactly "1" to "4", 0 otherwise.
    int getVynStatus() const;

protected:
    void parseParameter() override { info = parameterText(); }
};

// SKIN_ACT / PAUSE_RESUME_WFD_REQUEST / REQUEST: parameter and type set per message.
class IDCPauseResume : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCPauseResume, IDCMessage)
};

// SKIN_ACT / CHANGE_RESOLUTION / EVENT.
class IDCDeviceChangeResolutionMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCDeviceChangeResolutionMessage, IDCMessage)

protected:
    void buildParameter() override { parameter = QString(""); }
};

// SKIN_ACT / REMOVE_BLACKSCREEN_REQUEST / EVENT.
class IDCRemoveBlackScreenRequest : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCRemoveBlackScreenRequest, IDCMessage)
    QString param;

protected:
    void buildParameter() override { parameter = param.isNull() ? QString("") : param; }
    void parseParameter() override;
};
