// The main channel's message model: every message between the desktop and the
// phone is one JSON object {"TYPE", "MSG", "PARAM"...}. `MCMessage` maps the
// common keys, keeps the frame's sequence id and the dictionary a received
// message was built from, and owns the registry that turns a received
// dictionary into the right class.
//
// Parameter forms of the concrete classes:
//  - nested: `parametersDictionaryPrototypes` are the rules of the "PARAM" object;
//  - plain: `plainParameter` is written as "PARAM" (a text, number or boolean);
//  - top-level: the class's own `dictionaryPrototypes` add keys next to "TYPE".
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "foundation/DictionaryCompanion.h"
#include "foundation/MessageRegistry.h"

inline const QString MCMessageTypeRequest = QStringLiteral("REQ");
inline const QString MCMessageTypeResponse = QStringLiteral("RESP");
inline const QString MCMessageTypeNoti = QStringLiteral("NOTI");
inline const QString MCMessageTypeAuth = QStringLiteral("AUTH");

// The class statics every message class declares: its name, "TYPE" and "MSG".
#define MC_MESSAGE_STATICS(Cls, TypeText, NameText) \
public:                                             \
    static QString staticClassName() {              \
        return QStringLiteral(#Cls);                \
    }                                               \
    static QString staticType() {                   \
        return TypeText;                            \
    }                                               \
    static QString staticMessageName() {            \
        return NameText;                            \
    }                                               \
    QString className() const override {            \
        return staticClassName();                   \
    }

// The statics plus a constructor that takes the class's "TYPE" and "MSG".
#define MC_MESSAGE_CLASS(Cls, TypeText, NameText) \
    MC_MESSAGE_STATICS(Cls, TypeText, NameText)   \
    Cls() {                                       \
        setType(staticType());                    \
        setMessageName(staticMessageName());      \
    }

// Shorthands for the key rules the message classes list: a key of the
// dictionary and the property it fills.
namespace MCPrototypes {
inline DictionaryCompanionPrototype str(const char* key, const char* property) {
    return DictionaryCompanionPrototype::stringPrototypeWithKeyNamePropertyName(key, property);
}
inline DictionaryCompanionPrototype num(const char* key, const char* property) {
    return DictionaryCompanionPrototype::numberPrototypeWithKeyNamePropertyName(key, property);
}
inline DictionaryCompanionPrototype dict(const char* key, const char* property) {
    return DictionaryCompanionPrototype(key, property, PropertyClass::dictionary());
}
}  // namespace MCPrototypes

class MCMessage : public DictionaryCompanion {
    MC_MESSAGE_STATICS(MCMessage, QString(), QString())

public:
    using Registry = MessageRegistry<MCMessage>;
    using ClassEntry = Registry::Entry;

    MCMessage() = default;
    ~MCMessage() override = default;

    QString type() const { return stringValue("type"); }
    void setType(const QString& type) { setValue("type", type.isNull() ? QVariant() : QVariant(type)); }
    QString messageName() const { return stringValue("messageName"); }
    void setMessageName(const QString& name) {
        setValue("messageName", name.isNull() ? QVariant() : QVariant(name));
    }
    quint32 sid() const { return sid_; }
    void setSid(quint32 sid) { sid_ = sid; }
    const QVariantMap& originalDictionary() const { return originalDictionary_; }
    bool hasOriginalDictionary() const { return hasOriginalDictionary_; }
    void setOriginalDictionary(const QVariantMap& dictionary) {
        originalDictionary_ = dictionary;
        hasOriginalDictionary_ = true;
    }

    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    virtual DictionaryCompanionPrototypes parametersDictionaryPrototypes() const { return {}; }
    // Whether "PARAM" is a nested object read and written with the parameter rules.
    virtual bool hasNestedParameters() const { return false; }
    // A plain "PARAM" value written as it is; invalid when the class has none.
    virtual QVariant plainParameter() const { return {}; }

    // Reads "TYPE", "MSG" and the class's keys; the nested form then reads "PARAM".
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    // Fills the message from a received object and keeps the object.
    void initWithDictionary(const QVariantMap& dictionary);
    // The received object as it came, else the one built from the rules.
    virtual QVariantMap dictionary() const;
    // The dictionary as compact JSON text in UTF-8.
    QByteArray jsonData() const;
    // For log lines: secrets (pass keys, passwords, typed and clipboard text) are replaced.
    QString description() const;
    // Keys whose values never reach a log line, wherever they sit in the object.
    virtual QSet<QString> secretKeys() const { return {}; }

    // The registry of the main channel, filled once with every message class.
    static void registerMessageClass(const ClassEntry& entry);
    template <class T>
    static void registerMessageClass() {
        registry().registerClass<T>();
    }
    static const ClassEntry& classForMessageName(const QString& messageName, const QString& type);
    static const ClassEntry& classForDictionary(const QVariantMap& dictionary);
    // Every registered class, in registration order.
    static const QList<ClassEntry>& registeredClasses();
    // A new message of the registry's class, filled from the object. Raises
    // DictionaryCompanionException when the object does not fit that class.
    static std::shared_ptr<MCMessage> messageWithDictionary(const QVariantMap& dictionary);

    // Replaces the values of `keys` anywhere inside `value` (for log lines).
    static QVariant redacted(const QVariant& value, const QSet<QString>& keys);

protected:
    // The "PARAM" object of a received message, or ClassMismatch when absent or not an object.
    QVariantMap parameterObject(const QVariantMap& dictionary) const;

private:
    static Registry& registry();

    quint32 sid_ = 0;
    QVariantMap originalDictionary_;
    bool hasOriginalDictionary_ = false;
};

class MCRequestMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCRequestMessage, MCMessageTypeRequest, QString())
};

class MCAuthenticationMessage : public MCMessage {
    MC_MESSAGE_CLASS(MCAuthenticationMessage, MCMessageTypeAuth, QString())
    bool hasNestedParameters() const override { return true; }
};

class MCError : public DictionaryCompanion {
public:
    QString className() const override { return QStringLiteral("MCError"); }
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    qint64 code() const { return integerValue("code"); }
    void setCode(qint64 code) { setValue("code", code); }
    QString message() const { return stringValue("message"); }
    void setMessage(const QString& message) { setValue("message", message); }
    QString description() const;
};

class MCResponseMessage : public MCMessage {
    MC_MESSAGE_STATICS(MCResponseMessage, MCMessageTypeResponse, QString())

public:
    MCResponseMessage() {
        setType(staticType());
        setMessageName(staticMessageName());
        setValue("result", true);
    }
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    void setPropertiesWithDictionary(const QVariant& dictionary) override;

    QVariant result() const { return value("result"); }
    // "RESULT" as a success flag: true, or a non-zero number.
    bool isSuccess() const { return boolValue("result"); }
    void setResult(const QVariant& result) { setValue("result", result); }
    std::shared_ptr<MCError> error() const { return error_; }
    void setError(std::shared_ptr<MCError> error) { error_ = std::move(error); }

private:
    std::shared_ptr<MCError> error_;
};

// Registers every main-channel message class once, in a fixed order. Every
// lookup calls it, so no class can be left out by the linker.
void registerMainChannelMessages();
