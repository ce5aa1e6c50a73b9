#include "kms/KMSDataCommonMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

using P = DictionaryCompanionPrototype;

namespace {

P str(const char* key, const char* property) {
    return P::stringPrototypeWithKeyNamePropertyName(key, property);
}
P num(const char* key, const char* property) {
    return P::numberPrototypeWithKeyNamePropertyName(key, property);
}
P fileInfoList(const char* key) {
    return P(key, "fileInfos", PropertyClass::of<KMSFileInfo>("KMSFileInfo"), false, true);
}

template <class T>
void add() {
    KMSDataCommonMessage::registerMessageClass(KMSDataCommonMessage::ClassEntry{
        T::staticClassName(), T::staticMessageName(), T::staticType(), [] { return std::make_shared<T>(); }});
}

KMSFileInfoList fileInfosOf(const DictionaryCompanion& message) {
    KMSFileInfoList infos;
    for (const QVariant& v : message.value("fileInfos").toList()) {
        if (auto info =
                std::dynamic_pointer_cast<KMSFileInfo>(v.value<std::shared_ptr<DictionaryCompanion>>())) {
            infos.append(info);
        }
    }
    return infos;
}

}  // namespace

// ---- base ----

DictionaryCompanionPrototypes KMSDataCommonMessage::dictionaryPrototypes() const {
    return {str("TYPE", "type"), str("MSG", "messageName")};
}

void KMSDataCommonMessage::setPropertiesWithDictionary(const QVariant& dictionary) {
    DictionaryCompanion::setPropertiesWithDictionary(dictionary);
    if (hasNestedParameters()) {
        const QVariant param = dictionary.toMap().value("PARAM");
        setPropertiesWithDictionaryPrototypes(param, parametersDictionaryPrototypes());
    }
}

void KMSDataCommonMessage::initWithDictionary(const QVariantMap& dictionary) {
    setPropertiesWithDictionary(dictionary);
    originalDictionary_ = dictionary;
    hasOriginalDictionary_ = true;
}

QVariantMap KMSDataCommonMessage::dictionary() const {
    if (hasOriginalDictionary_) {
        return originalDictionary_;
    }
    QVariantMap dictionary = dictionaryWithDefaultPrototypes();
    if (hasNestedParameters()) {
        dictionary.insert("PARAM", dictionaryWithPrototypes(parametersDictionaryPrototypes()));
    }
    return dictionary;
}

QByteArray KMSDataCommonMessage::jsonData() const {
    return QJsonDocument(QJsonObject::fromVariantMap(dictionary())).toJson(QJsonDocument::Compact);
}

QString KMSDataCommonMessage::description() const {
    return QStringLiteral("<%1> TYPE %2 MSG %3").arg(className(), type(), messageName());
}

KMSDataCommonMessage::Registry& KMSDataCommonMessage::registry() {
    static Registry instance;
    return instance;
}

void KMSDataCommonMessage::registerMessageClass(const ClassEntry& entry) {
    registry().registerClass(entry);
}

const KMSDataCommonMessage::ClassEntry& KMSDataCommonMessage::classForMessageName(const QString& messageName,
                                                                                  const QString& type) {
    registerKMSDataCommonMessages();
    if (const ClassEntry* entry = registry().find(messageName, type)) {
        return *entry;
    }
    static const ClassEntry request{KMSDataCommonRequestMessage::staticClassName(), QString(),
                                    KMSDataCommonMessageTypeRequest,
                                    [] { return std::make_shared<KMSDataCommonRequestMessage>(); }};
    static const ClassEntry response{KMSDataCommonResponseMessage::staticClassName(), QString(),
                                     KMSDataCommonMessageTypeResponse,
                                     [] { return std::make_shared<KMSDataCommonResponseMessage>(); }};
    static const ClassEntry notification{KMSDataCommonNotificationMessage::staticClassName(), QString(),
                                         KMSDataCommonMessageTypeNotification,
                                         [] { return std::make_shared<KMSDataCommonNotificationMessage>(); }};
    static const ClassEntry base{KMSDataCommonMessage::staticClassName(), QString(), QString(),
                                 [] { return std::make_shared<KMSDataCommonMessage>(); }};
    if (type == KMSDataCommonMessageTypeRequest) {
        return request;
    }
    if (type == KMSDataCommonMessageTypeResponse) {
        return response;
    }
    if (type == KMSDataCommonMessageTypeNotification) {
        return notification;
    }
    return base;
}

const KMSDataCommonMessage::ClassEntry& KMSDataCommonMessage::classForDictionary(
    const QVariantMap& dictionary) {
    const QVariant name = dictionary.value("MSG");
    const QVariant type = dictionary.value("TYPE");
    return classForMessageName(name.typeId() == QMetaType::QString ? name.toString() : QString(),
                               type.typeId() == QMetaType::QString ? type.toString() : QString());
}

std::shared_ptr<KMSDataCommonMessage> KMSDataCommonMessage::messageWithDictionary(
    const QVariantMap& dictionary) {
    auto message = classForDictionary(dictionary).create();
    message->initWithDictionary(dictionary);
    return message;
}

// ---- kinds ----

DictionaryCompanionPrototypes KMSError::dictionaryPrototypes() const {
    return {num("Code", "code").makeOptional(), str("Message", "message").makeOptional()};
}

DictionaryCompanionPrototypes KMSDataCommonResponseMessage::dictionaryPrototypes() const {
    auto rules = KMSDataCommonMessage::dictionaryPrototypes();
    rules.append(P("RESULT", "result", PropertyClass::value()));
    return rules;
}

void KMSDataCommonResponseMessage::setPropertiesWithDictionary(const QVariant& dictionary) {
    KMSDataCommonMessage::setPropertiesWithDictionary(dictionary);
    const QVariant reason = dictionary.toMap().value("REASON");
    if (reason.isValid()) {
        auto error = std::make_shared<KMSError>();
        error->setPropertiesWithDictionary(reason);
        error_ = std::move(error);
    }
}

DictionaryCompanionPrototypes KMSFileInfo::dictionaryPrototypes() const {
    // The file record's rules with three of its properties under the channel's own keys; its
    // "fullPath" stays as it is.
    auto rules = TLFile::dictionaryPrototypes();
    for (const char* property : {"parentFolder", "fileName", "fileSize"}) {
        removePrototypeWithPropertyName(rules, QLatin1String(property));
    }
    rules << str("ParentFolder", "parentFolder").makeOptional() << str("Name", "fileName").makeOptional()
          << num("Size", "fileSize").makeOptional();
    return rules;
}

// ---- keyboard and mouse sharing ----

QStringList KMSTerminalInfoRequestMessage::defaultRequestInfos() {
    return {"IMEI", "IMSI", "ModelName", "MouseSpeed", "Display"};
}

DictionaryCompanionPrototypes KMSTerminalInfoRequestMessage::dictionaryPrototypes() const {
    auto rules = KMSDataCommonRequestMessage::dictionaryPrototypes();
    rules.append(P("PARAM", "requestInfos", PropertyClass::array()));
    return rules;
}

DictionaryCompanionPrototypes KMSFeatureListRequestMessage::dictionaryPrototypes() const {
    auto rules = KMSDataCommonRequestMessage::dictionaryPrototypes();
    rules.append(str("PARAM", "param"));
    return rules;
}

DictionaryCompanionPrototypes KMSFeatureListResponseMessage::parametersDictionaryPrototypes() const {
    return {str("Version", "version"), P("Feature", "features", PropertyClass::string(), false, true)};
}

DictionaryCompanionPrototypes KMSSinkInfoRequestMessage::dictionaryPrototypes() const {
    auto rules = KMSDataCommonRequestMessage::dictionaryPrototypes();
    rules.append(P("PARAM", "requestInfos", PropertyClass::array()));
    return rules;
}

DictionaryCompanionPrototypes KMSSinkInfoResponseMessage::parametersDictionaryPrototypes() const {
    return {str("MAC", "macAddress"), str("Name", "name"), str("IP", "ipAddress"),
            str("KmsVer", "kmsVersion"), str("Extra", "extra")};
}

DictionaryCompanionPrototypes KMSHookStateEventMessage::parametersDictionaryPrototypes() const {
    return {str("IsHooking", "isHooking")};
}

DictionaryCompanionPrototypes KMSKeyboardStateMessage::parametersDictionaryPrototypes() const {
    return {P("CapsLock", "capsLock", PropertyClass::value()),
            P("ScrollLock", "scrollLock", PropertyClass::value()),
            P("NumLock", "numLock", PropertyClass::value())};
}

DictionaryCompanionPrototypes KMSVynDesktopModeMessage::parametersDictionaryPrototypes() const {
    return {num("info", "desktopMode")};
}

DictionaryCompanionPrototypes KMSDisplayChangedNotificationMessage::parametersDictionaryPrototypes() const {
    return {num("Width", "width"), num("Height", "height")};
}

void KMSDisplayChangedNotificationMessage::setPropertiesWithDictionary(const QVariant& dictionary) {
    DictionaryCompanion::setPropertiesWithDictionary(dictionary);
    setPropertiesWithDictionaryPrototypes(
        dictionary.toMap().value("PARAM"),
        {num("Display.Resolution.Width", "width"), num("Display.Resolution.Height", "height")});
}

DictionaryCompanionPrototypes KMSMouseChangedNotificationMessage::parametersDictionaryPrototypes() const {
    // Both optional on receipt: the cursor is updated only when both came (see the communicator).
    return {num("IS_NIGHT_MODE", "isNightMode").makeOptional(),
            num("MOUSE_CURSOR_ID", "mouseId").makeOptional()};
}

DictionaryCompanionPrototypes KMSMouseSpeedChangedNotificationMessage::parametersDictionaryPrototypes()
    const {
    return {num("SettingNum", "settingNum")};
}

DictionaryCompanionPrototypes KMSDeviceLaunchAppEvent::parametersDictionaryPrototypes() const {
    return {num("NotiType", "notiType"), str("PkgName", "pkgName")};
}

// ---- file transfer ----

DictionaryCompanionPrototypes KMSTypeFileTransferMessage::parametersDictionaryPrototypes() const {
    return {str("Sender", "sender")};
}

DictionaryCompanionPrototypes KMSInitFileTransferRequestMessage::parametersDictionaryPrototypes() const {
    return {num("TransferID", "transferId"), num("DragDropID", "DragDropID"),
            num("FileOperation", "fileOperation"), fileInfoList("FileInfo"),
            num("FileTransferErrorCodeFromPC", "pcErrorCode")};
}

KMSFileInfoList KMSInitFileTransferRequestMessage::fileInfos() const {
    return fileInfosOf(*this);
}

void KMSInitFileTransferRequestMessage::setFileInfos(const KMSFileInfoList& infos) {
    QVariantList list;
    for (const auto& info : infos) {
        list.append(QVariant::fromValue(std::static_pointer_cast<DictionaryCompanion>(info)));
    }
    setValue("fileInfos", list);
}

DictionaryCompanionPrototypes KMSInitFileTransferResponseMessage::parametersDictionaryPrototypes() const {
    return {num("TransferID", "transferId"), fileInfoList("FileInfo").makeOptional(),
            num("FileTransferErrorCodeFromPC", "pcErrorCode").makeOptional()};
}

QVariantMap KMSInitFileTransferResponseMessage::dictionary() const {
    QVariantMap dictionary = KMSDataCommonResponseMessage::dictionary();
    if (hasOriginalDictionary()) {
        return dictionary;
    }
    QVariantMap param = dictionary.value("PARAM").toMap();
    if (!param.contains("FileInfo")) {
        param.insert("FileInfo", QVariantList());
    }
    if (!param.contains("FileTransferErrorCodeFromPC")) {
        param.insert("FileTransferErrorCodeFromPC", 0);
    }
    dictionary.insert("PARAM", param);
    return dictionary;
}

KMSFileInfoList KMSInitFileTransferResponseMessage::fileInfos() const {
    return fileInfosOf(*this);
}

DictionaryCompanionPrototypes KMSDragStartNotificationMessage::parametersDictionaryPrototypes() const {
    return {num("TransferID", "transferId"), fileInfoList("FileInfo")};
}

DictionaryCompanionPrototypes KMSSendFileBrowserListNotificationMessage::parametersDictionaryPrototypes()
    const {
    return {num("TransferID", "transferId"), fileInfoList("FileInfo")};
}

DictionaryCompanionPrototypes KMSTransferFileNameNotification::parametersDictionaryPrototypes() const {
    return {num("TransferID", "transferId"), str("Name", "fileName")};
}

DictionaryCompanionPrototypes KMSCanceledAllFilesNotificationMessage::parametersDictionaryPrototypes() const {
    return {num("TransferID", "transferId")};
}

DictionaryCompanionPrototypes KMSDragDropFileTransferNotificationMessage::dictionaryPrototypes() const {
    auto rules = KMSDataCommonNotificationMessage::dictionaryPrototypes();
    rules.append(P("RESULT", "result", PropertyClass::value()));
    return rules;
}

void registerKMSDataCommonMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        add<KMSTerminalInfoRequestMessage>();
        add<KMSTerminalInfoResponseMessage>();
        add<KMSFeatureListRequestMessage>();
        add<KMSFeatureListResponseMessage>();
        add<KMSSinkInfoRequestMessage>();
        add<KMSSinkInfoResponseMessage>();
        add<KMSUIBCResumeRequestMessage>();
        add<KMSVynDesktopModeMessage>();
        add<KMSDisplayChangedNotificationMessage>();
        add<KMSMouseChangedNotificationMessage>();
        add<KMSMouseSpeedChangedNotificationMessage>();
        add<KMSDeviceLaunchAppEvent>();
        add<KMSInitFileTransferRequestMessage>();
        add<KMSInitFileTransferResponseMessage>();
        add<KMSFileListShareMessage>();
        add<KMSDragReadyNotificationMessage>();
        add<KMSDragStartNotificationMessage>();
        add<KMSSendFileBrowserListNotificationMessage>();
        add<KMSsendMeNextFileNotificationMessage>();
        add<KMSDragDropFileTransferNotificationMessage>();
        add<KMSCanceledOneFileNotificationMessage>();
        add<KMSCanceledAllFilesNotificationMessage>();
    });
}
