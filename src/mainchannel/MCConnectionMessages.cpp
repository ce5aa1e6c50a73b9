#include "mainchannel/MCConnectionMessages.h"

#include <QTime>

using P = DictionaryCompanionPrototype;
using namespace MCPrototypes;

namespace {

// "PARAM" read key by key: an absent object or key gives an empty value.
QVariantMap looseParameters(const QVariant& dictionary) {
    const QVariant param = dictionary.toMap().value("PARAM");
    return param.typeId() == QMetaType::QVariantMap ? param.toMap() : QVariantMap();
}

QString looseText(const QVariantMap& param, const char* key) {
    const QVariant v = param.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

qint64 looseInteger(const QVariantMap& param, const char* key) {
    const QVariant v = param.value(key);
    if (v.typeId() == QMetaType::QString) {
        return v.toString().toLongLong();
    }
    return v.canConvert<qint64>() ? v.toLongLong() : 0;
}

}  // namespace

DictionaryCompanionPrototypes MCTerminalInfoRequestMessage::parametersDictionaryPrototypes() const {
    return {str("SinkType", "sinkType"),
            str("SinkMAC", "sinkMacAddress"),
            str("SinkName", "sinkName"),
            str("SinkIP", "sinkIPAddress"),
            str("KmsVer", "kmsVersion"),
            str("ConnectedSourceIP", "connectedSourceIP"),
            num("CallForwardVersion", "callForwardVersion"),
            num("SinkEncryptVersion", "sinkEncryptVersion"),
            str("PcVer", "pcVersion"),
            num("SinkAutoStartStatus", "sinkAutoStartStatus"),
            num("SinkNotificationStatus", "sinkNotificationStatus"),
            num("SinkCmdAsCtrlStatus", "sinkCmdCtrlStatus"),
            str("SinkOSVersion", "sinkOSVersion"),
            num("SinkUIRatio", "sinkUIRatio"),
            num("SinkIDCConnectBeforehand", "sinkIDCConnectBeforehand")};
}

DictionaryCompanionPrototypes MCTerminalInfoResponseMessage::parametersDictionaryPrototypes() const {
    return {str("ModelName", "modelName"),
            str("UserFriendlyDisplayName", "userFriendlyDisplayName"),
            str("Platform", "platform"),
            str("PlatformVersion", "platformVersion"),
            num("DeviceType", "deviceType"),
            num("HardWareMenuKey", "hasHardwareMenuKey").makeOptional(),
            num("HardWareKey", "hasHardwareKeys").makeOptional(),
            num("ConnectedOtherDevice", "connectedOtherDevice").makeOptional(),
            num("SettingNum", "settingNum").makeOptional(),
            str("SerialNumber", "serialNumber"),
            num("Support_Traybar", "isSupportTraybar").makeOptional(),
            num("SIM_STATE", "simState").makeOptional(),
            num("SUPPORT_SYMMETRIC", "isSupportSymmetric").makeOptional(),
            str("CallForwardVersion", "callForwardVersion").makeOptional(),
            str("Wifi_MACAddress", "wifiMacAddress").makeOptional(),
            num("SrcWfdSupport", "srcWfdSupport").makeOptional(),
            num("SrcSwmSupport", "SrcSwmSupport").makeOptional(),
            num("SourceEncryptVersion", "sourceEncryptVersion").makeOptional(),
            num("isVideo", "isVideo").makeOptional(),
            num("qbrowser", "qbrowser").makeOptional(),
            dict("Resolution", "deviceResolution").makeOptional()};
}

MCCheckConnectRequestMessage::MCCheckConnectRequestMessage() {
    setType(staticType());
    setMessageName(staticMessageName());
    setValue("pcTime", QTime::currentTime().toString("HH:mm:ss"));
}

DictionaryCompanionPrototypes MCCheckConnectRequestMessage::dictionaryPrototypes() const {
    auto rules = MCRequestMessage::dictionaryPrototypes();
    rules.append(str("PcTime", "pcTime").makeOptional());
    return rules;
}

DictionaryCompanionPrototypes MCCheckConnectResponseMessage::dictionaryPrototypes() const {
    auto rules = MCResponseMessage::dictionaryPrototypes();
    rules.append(str("DeviceTime", "deviceTime").makeOptional());
    return rules;
}

DictionaryCompanionPrototypes MCChangePTLStateRequestMessage::parametersDictionaryPrototypes() const {
    return {num("PTL_STATE", "ptlState"), num("PTL_MODE", "ptlMode"),
            num("WfdResolutionWidth", "wfdResolutionWidth"),
            num("WfdResolutionHeight", "wfdResolutionHeight")};
}

DictionaryCompanionPrototypes MCChangeKMSStateRequestMessage::parametersDictionaryPrototypes() const {
    return {num("KMS_STATE", "kmsState")};
}

DictionaryCompanionPrototypes MCSetPTLModeRequestMessage::dictionaryPrototypes() const {
    auto rules = MCRequestMessage::dictionaryPrototypes();
    rules.append(str("PARAM", "isPTLMode"));
    return rules;
}

DictionaryCompanionPrototypes MCDisplayInfo::dictionaryPrototypes() const {
    return {str("Orientation", "orientation"), dict("Resolution", "deviceResolution").makeOptional()};
}

DictionaryCompanionPrototypes MCDisplayChangedNotificationMessage::dictionaryPrototypes() const {
    return {str("MSG", "messageName")};
}

DictionaryCompanionPrototypes MCDisplayChangedNotificationMessage::parametersDictionaryPrototypes() const {
    return {P("Display", "display", PropertyClass::of<MCDisplayInfo>("MCDisplayInfo"))};
}

void MCEnableMobileHotspotResponse::setPropertiesWithDictionary(const QVariant& dictionary) {
    MCResponseMessage::setPropertiesWithDictionary(dictionary);
    const QVariantMap param = looseParameters(dictionary);
    setValue("ssid", looseText(param, "HOTSPOT_SSID"));
    setValue("password", looseText(param, "HOTSPOT_PW"));
    setValue("macAddress", looseText(param, "HOTSPOT_MAC_ADDR"));
}

void MCInstanceHotspotStatus::setPropertiesWithDictionary(const QVariant& dictionary) {
    MCMessage::setPropertiesWithDictionary(dictionary);
    const QVariantMap param = looseParameters(dictionary);
    setValue("hotspotStatus", looseInteger(param, "HOTSPOT_STATUS"));
    setValue("simStatus", looseInteger(param, "SIM_STATUS"));
}

void MCShowBatteryRespone::setPropertiesWithDictionary(const QVariant& dictionary) {
    MCMessage::setPropertiesWithDictionary(dictionary);
    setValue("level", looseInteger(looseParameters(dictionary), "Level"));
}
