#include "mainchannel/MCPhoneEventMessages.h"

#include "foundation/VynDeskLogger.h"

using P = DictionaryCompanionPrototype;
using namespace MCPrototypes;

// ---- launch and app list ----

DictionaryCompanionPrototypes MCLauchAppRequestMessage::parametersDictionaryPrototypes() const {
    return {str("NotiInfo", "NotiInfo")};
}

std::shared_ptr<MCLauchAppRequestMessage> MCLauchAppRequestMessage::initWithNotifyAndType(
    const QString& packageName, const QString& notificationId, int kind) {
    auto message = std::make_shared<MCLauchAppRequestMessage>();
    message->setNotiInfo(
        QStringList{QString::number(kind), packageName, notificationId}.join(MCFieldSeparator));
    return message;
}

DictionaryCompanionPrototypes MCMidLaunchAppRequestMessage::parametersDictionaryPrototypes() const {
    return {str("NotiInfo", "notiInfo")};
}

DictionaryCompanionPrototypes MCListAppNotificationMessage::parametersDictionaryPrototypes() const {
    return {str("NotiInfo", "notiInfo")};
}

void MCListAppNotificationMessage::setPropertiesWithDictionary(const QVariant& dictionary) {
    if (dictionary.typeId() != QMetaType::QVariantMap) {
        DictionaryCompanion::setPropertiesWithDictionary(dictionary);  // raises the mismatch
    }
    setPropertiesWithDictionaryPrototypes(parameterObject(dictionary.toMap()),
                                          parametersDictionaryPrototypes());
    const QStringList fields = notiInfo().split(MCFieldSeparator);
    // A short text fills only the fields it has; nothing is read past the end.
    auto field = [&](int i) { return i < fields.size() ? fields[i] : QString(); };
    setValue("typeMsg", field(0).toLongLong());
    switch (integerValue("typeMsg")) {
        case 14:
            setValue("appName", field(1));
            setValue("packageName", field(2));
            setValue("activityName", field(3));
            setValue("iconApp", field(4));
            break;
        case 13:
            setValue("packageName", field(2));
            break;
        default:
            setValue("infoApp", field(1));
            setValue("iconApp", field(2));
            break;
    }
}

DictionaryCompanionPrototypes MCListNotificationMessage::parametersDictionaryPrototypes() const {
    return {str("NotiInfo", "notiInfo"), num("NotiInitial", "notiInitial").makeOptional(),
            str("OneSelf", "oneSelf").makeOptional()};
}

DictionaryCompanionPrototypes MCNotificationChangedMessage::parametersDictionaryPrototypes() const {
    return {str("NotiInfo", "notiInfo")};
}

// ---- clipboard ----

DictionaryCompanionPrototypes MCMessageClipboardData::parametersDictionaryPrototypes() const {
    if (mode_ == MCClipboardModeCapability) {
        return {num("ClipboardExSupported", "isSupportedClipboard").makeOptional()};
    }
    return {str("ClipboardType", "clipBoardType").makeOptional(),
            str("ClipboardData", "clipBoardData").makeOptional(),
            P("ClipboardUrl", "sURL", PropertyClass::string()).makeOptional().makeArray(),
            str("ClipboardResult", "clipboardResult").makeOptional()};
}

void MCMessageClipboardData::setPropertiesWithDictionary(const QVariant& dictionary) {
    DictionaryCompanion::setPropertiesWithDictionary(dictionary);
    const QVariantMap param = parameterObject(dictionary.toMap());
    if (param.contains("ClipboardExSupported")) {
        VYN_LOG("Received ClipboardExSupported message!");
        setClipboardMode(MCClipboardModeCapability);
    } else if (param.contains("ClipboardType")) {
        const QString kind = param.value("ClipboardType").toString();
        if (kind == "TXT") {
            setClipboardMode(MCClipboardModeText);
        } else if (kind == "IMG") {
            setClipboardMode(MCClipboardModeImage);
        } else if (kind == "HTML") {
            setClipboardMode(MCClipboardModeHTML);
        } else if (kind == "FILE") {
            setClipboardMode(MCClipboardModeFiles);
        }
    }
    setPropertiesWithDictionaryPrototypes(param, parametersDictionaryPrototypes());
}

// ---- input, transfer ids, calls ----

DictionaryCompanionPrototypes MCQuickInputMessage::parametersDictionaryPrototypes() const {
    return {str("InputType", "inputType"), str("Contents", "contents")};
}

DictionaryCompanionPrototypes MCFileTranferIDNotification::parametersDictionaryPrototypes() const {
    return {num("DragDropID", "DragDropID")};
}

DictionaryCompanionPrototypes MCCallForwardMessage::parametersDictionaryPrototypes() const {
    return {str("Action", "action"), dict("JSONObject", "jsonObject")};
}

DictionaryCompanionPrototypes MCCallStateMessage::parametersDictionaryPrototypes() const {
    return {str("State", "callState"), dict("JSONObject", "jsonObject")};
}

// ---- music ----

DictionaryCompanionPrototypes MCMusicMsgFromSrc::parametersDictionaryPrototypesAndClass(
    const PropertyClass& cls) {
    return {str("MusicSubMsg", "musicSubMsg"), P("MusicParamInfo", "musicParamInfo", cls)};
}

DictionaryCompanionPrototypes MCMusicMsgFromSrc::parametersDictionaryPrototypes() const {
    return parametersDictionaryPrototypesAndClass(
        musicSubMsg() == "LoomWireMusicData" ? PropertyClass::dictionary() : PropertyClass::number());
}

void MCMusicMsgFromSrc::setPropertiesWithDictionary(const QVariant& dictionary) {
    if (dictionary.typeId() != QMetaType::QVariantMap) {
        DictionaryCompanion::setPropertiesWithDictionary(dictionary);  // raises the mismatch
    }
    const QVariantMap param = parameterObject(dictionary.toMap());
    const QVariant subMessage = param.value("MusicSubMsg");
    const bool isTrack =
        subMessage.typeId() == QMetaType::QString && subMessage.toString() == "LoomWireMusicData";
    setPropertiesWithDictionaryPrototypes(
        param, parametersDictionaryPrototypesAndClass(isTrack ? PropertyClass::dictionary()
                                                              : PropertyClass::number()));
}

DictionaryCompanionPrototypes MCMusicMsgFromSink::parametersDictionaryPrototypes() const {
    return {str("MusicSubMsg", "musicSubMsg"), str("MusicParamInfo", "musicParamInfo")};
}
