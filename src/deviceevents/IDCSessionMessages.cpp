#include "deviceevents/IDCSessionMessages.h"

#include <QRegularExpression>

std::optional<int> idcValueForName(std::span<const IDCNamedValue> table, const QString& name) {
    for (const auto& entry : table) {
        if (name == QLatin1String(entry.name)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

QString idcNameForValue(std::span<const IDCNamedValue> table, int value) {
    for (const auto& entry : table) {
        if (entry.value == value) {
            return QString::fromLatin1(entry.name);
        }
    }
    return {};
}

namespace {
QString numberOrEmpty(std::optional<int> value) {
    return value ? QString::number(*value) : QString("");
}
}  // namespace

IDC_DEFINE_CLASS(IDCLoomWireConnectMessage, "CONNECT", "LOOMWIRE_CONN", "REQUEST")
IDC_DEFINE_CLASS(IDCLoomWireDisconnectMessage, "CONNECT", "LOOMWIRE_DISCONN", "EVENT")
IDC_DEFINE_CLASS(IDCServerListenMessage, "CONNECT", "IDC_SERVER_LISTEN", "EVENT")
IDC_DEFINE_CLASS(IDCDeviceMobileHotspot, "CONNECT", "", "")
IDC_DEFINE_CLASS(IDCAliveCheckMessage, "ALIVE", "ALIVE_CHECK", "REQUEST")
IDC_DEFINE_CLASS(IDCEnableScreenShareMessage, "SCR_SHR", "ENABLE_SCR_SHR", "EVENT")
IDC_DEFINE_CLASS(IDCScreenShareEnabledMessage, "SCR_SHR", "SCR_SHR_ENABLED", "EVENT")
IDC_DEFINE_CLASS(IDCSinkStateChangeMessage, "STATE", "SINK_STATE_CHANGE", "EVENT")
IDC_DEFINE_CLASS(IDCSrcStateChangeMessage, "STATE", "SRC_STATE_CHANGE", "EVENT")
IDC_DEFINE_CLASS(IDCVynScreenStream, "START_STREAMING", "QXM_DESKTOPMODE_STATE", "EVENT")
IDC_DEFINE_CLASS(IDCPauseResume, "SKIN_ACT", "PAUSE_RESUME_WFD_REQUEST", "REQUEST")
IDC_DEFINE_CLASS(IDCDeviceChangeResolutionMessage, "SKIN_ACT", "CHANGE_RESOLUTION", "EVENT")
IDC_DEFINE_CLASS(IDCRemoveBlackScreenRequest, "SKIN_ACT", "REMOVE_BLACKSCREEN_REQUEST", "EVENT")

void IDCLoomWireConnectMessage::buildParameter() {
    const int width = resolution.isValid() ? int(resolution.width()) : 0;
    const int height = resolution.isValid() ? int(resolution.height()) : 0;
    parameter = idcJoinFields(
        {QString::number(serverPort), bluetoothMacAddress, wifiMacAddress,
         shouldTryBluetoothCall.value_or(false) ? QStringLiteral("true") : QStringLiteral("false"),
         QString::asprintf("%dx%d", width, height), type, net, name});
}

void IDCLoomWireConnectMessage::parseParameter() {
    const QStringList p = parameterPieces();
    if (p.size() > 0) {
        serverPort = p.at(0).toInt();
    }
    if (p.size() > 1) {
        bluetoothMacAddress = p.at(1);
    }
    if (p.size() > 2) {
        wifiMacAddress = p.at(2);
    }
    if (p.size() > 3) {
        shouldTryBluetoothCall = p.at(3) == QLatin1String("true");
    }
    if (p.size() > 4) {
        const QStringList size = p.at(4).split(QRegularExpression(QStringLiteral("[*x]")));
        resolution = QSizeF(size.value(0).toDouble(), size.value(1).toDouble());
    }
    if (p.size() > 5) {
        type = p.at(5);
    }
    if (p.size() > 6) {
        net = p.at(6);
    }
    if (p.size() > 7) {
        name = p.at(7);
    }
}

void IDCLoomWireDisconnectMessage::buildParameter() {
    parameter = idcJoinFields({wifiMacAddress, stopReason, name});
}

void IDCLoomWireDisconnectMessage::parseParameter() {
    const QStringList p = parameterPieces();
    wifiMacAddress = p.value(0);
    stopReason = p.size() > 1 ? p.at(1) : QString();
    name = p.size() > 2 ? p.at(2) : QString();
}

void IDCDeviceMobileHotspot::buildParameter() {
    parameter = idcJoinFields({action, info});
}

void IDCEnableScreenShareMessage::buildParameter() {
    parameter = idcJoinFields({ptlMode, ptlState, wfdResolutionHeight, wfdResolutionWidth});
}

void IDCEnableScreenShareMessage::parseParameter() {
    const QStringList p = parameterPieces();
    ptlMode = p.size() > 0 ? p.at(0) : QString();
    ptlState = p.size() > 1 ? p.at(1) : QString();
    wfdResolutionHeight = p.size() > 2 ? p.at(2) : QString();
    wfdResolutionWidth = p.size() > 3 ? p.at(3) : QString();
}

void IDCScreenShareEnabledMessage::buildParameter() {
    parameter = idcJoinFields({numberOrEmpty(idcValueForName(kIDCScreenShareResults, result)),
                               numberOrEmpty(idcValueForName(kIDCScreenShareStatuses, wfdSourceStatus))});
}

void IDCScreenShareEnabledMessage::parseParameter() {
    const QStringList p = parameterPieces();
    result = p.size() > 0 ? idcNameForValue(kIDCScreenShareResults, p.at(0).toInt()) : QString();
    wfdSourceStatus = p.size() > 1 ? idcNameForValue(kIDCScreenShareStatuses, p.at(1).toInt()) : QString();
}

void IDCSinkStateChangeMessage::buildParameter() {
    parameter = numberOrEmpty(idcValueForName(kIDCPTLStates, state));
}

void IDCSinkStateChangeMessage::parseParameter() {
    state = idcNameForValue(kIDCPTLStates, parameterText().toInt());
}

int IDCVynScreenStream::getVynStatus() const {
    for (int status = 1; status <= 4; ++status) {
        if (info == QString::number(status)) {
            return status;
        }
    }
    return 0;
}

void IDCRemoveBlackScreenRequest::parseParameter() {
    const QStringList p = parameterPieces();
    param = p.size() > 1 ? p.at(1) : QString();
}
