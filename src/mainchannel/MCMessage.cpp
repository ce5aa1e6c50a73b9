#include "mainchannel/MCMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

using P = DictionaryCompanionPrototype;

// ---- MCMessage ----

DictionaryCompanionPrototypes MCMessage::dictionaryPrototypes() const {
    return {P::stringPrototypeWithKeyNamePropertyName("TYPE", "type"),
            P::stringPrototypeWithKeyNamePropertyName("MSG", "messageName")};
}

QVariantMap MCMessage::parameterObject(const QVariantMap& dictionary) const {
    const QVariant param = dictionary.value("PARAM");
    if (param.typeId() != QMetaType::QVariantMap) {
        throw DictionaryCompanionException::classMismatch(
            QString("%1 should be set with dictionary but %2 was given")
                .arg(className(), classNameOfValue(param)));
    }
    return param.toMap();
}

void MCMessage::setPropertiesWithDictionary(const QVariant& dictionary) {
    DictionaryCompanion::setPropertiesWithDictionary(dictionary);
    if (hasNestedParameters()) {
        setPropertiesWithDictionaryPrototypes(parameterObject(dictionary.toMap()),
                                              parametersDictionaryPrototypes());
    }
}

void MCMessage::initWithDictionary(const QVariantMap& dictionary) {
    setPropertiesWithDictionary(dictionary);
    setOriginalDictionary(dictionary);
}

QVariantMap MCMessage::dictionary() const {
    if (hasOriginalDictionary_) {
        return originalDictionary_;
    }
    QVariantMap dictionary = dictionaryWithDefaultPrototypes();
    if (hasNestedParameters()) {
        dictionary.insert("PARAM", dictionaryWithPrototypes(parametersDictionaryPrototypes()));
    } else if (const QVariant plain = plainParameter(); plain.isValid()) {
        dictionary.insert("PARAM", plain);
    }
    return dictionary;
}

QByteArray MCMessage::jsonData() const {
    return QJsonDocument(QJsonObject::fromVariantMap(dictionary())).toJson(QJsonDocument::Compact);
}

QVariant MCMessage::redacted(const QVariant& value, const QSet<QString>& keys) {
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            it.value() =
                keys.contains(it.key()) ? QVariant(QStringLiteral("<redacted>")) : redacted(it.value(), keys);
        }
        return map;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (auto& element : list) {
            element = redacted(element, keys);
        }
        return list;
    }
    return value;
}

QString MCMessage::description() const {
    QString text;
    QVariantMap shown;
    try {
        shown = dictionary();
    } catch (const DictionaryCompanionException& e) {
        shown.insert("unwritable", e.reason());
    }
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(redacted(shown, secretKeys()).toMap()))
                                .toJson(QJsonDocument::Compact);
    return QString("<%1: %2>\nsid: %3\n%4: %5")
        .arg(className())
        .arg(quintptr(this), 0, 16)
        .arg(sid_)
        .arg(hasOriginalDictionary_ ? "originalDictionary" : "dictionary", QString::fromUtf8(json));
}

// ---- registry ----

MCMessage::Registry& MCMessage::registry() {
    static Registry instance;
    return instance;
}

const QList<MCMessage::ClassEntry>& MCMessage::registeredClasses() {
    registerMainChannelMessages();
    return registry().entries();
}

void MCMessage::registerMessageClass(const ClassEntry& entry) {
    registry().registerClass(entry);
}

const MCMessage::ClassEntry& MCMessage::classForMessageName(const QString& messageName, const QString& type) {
    registerMainChannelMessages();
    if (const ClassEntry* entry = registry().find(messageName, type)) {
        return *entry;
    }
    static const ClassEntry request{MCRequestMessage::staticClassName(), QString(), MCMessageTypeRequest,
                                    [] { return std::make_shared<MCRequestMessage>(); }};
    static const ClassEntry response{MCResponseMessage::staticClassName(), QString(), MCMessageTypeResponse,
                                     [] { return std::make_shared<MCResponseMessage>(); }};
    static const ClassEntry base{MCMessage::staticClassName(), QString(), QString(),
                                 [] { return std::make_shared<MCMessage>(); }};
    if (type == MCMessageTypeRequest) {
        return request;
    }
    if (type == MCMessageTypeResponse) {
        return response;
    }
    return base;
}

const MCMessage::ClassEntry& MCMessage::classForDictionary(const QVariantMap& dictionary) {
    const QVariant name = dictionary.value("MSG");
    const QVariant type = dictionary.value("TYPE");
    return classForMessageName(name.typeId() == QMetaType::QString ? name.toString() : QString(),
                               type.typeId() == QMetaType::QString ? type.toString() : QString());
}

std::shared_ptr<MCMessage> MCMessage::messageWithDictionary(const QVariantMap& dictionary) {
    auto message = classForDictionary(dictionary).create();
    message->initWithDictionary(dictionary);
    return message;
}

// ---- MCError, MCResponseMessage ----

DictionaryCompanionPrototypes MCError::dictionaryPrototypes() const {
    return {P::numberPrototypeWithKeyNamePropertyName("Code", "code"),
            P::stringPrototypeWithKeyNamePropertyName("Message", "message")};
}

QString MCError::description() const {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(dictionaryWithDefaultPrototypes()))
                                 .toJson(QJsonDocument::Compact));
}

DictionaryCompanionPrototypes MCResponseMessage::dictionaryPrototypes() const {
    auto rules = MCMessage::dictionaryPrototypes();
    rules.append(P::numberPrototypeWithKeyNamePropertyName("RESULT", "result"));
    return rules;
}

void MCResponseMessage::setPropertiesWithDictionary(const QVariant& dictionary) {
    MCMessage::setPropertiesWithDictionary(dictionary);
    const QVariant reason = dictionary.toMap().value("REASON");
    if (reason.isValid()) {
        auto error = std::make_shared<MCError>();
        error->setPropertiesWithDictionary(reason);
        error_ = std::move(error);
    }
}
