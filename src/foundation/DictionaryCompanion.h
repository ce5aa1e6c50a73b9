// Declarative mapping between an object with named properties and a key-value
// dictionary (a parsed or to-be-written JSON object). A class lists its rules
// (`DictionaryCompanionPrototype`); reading fills the properties from a
// dictionary, writing builds a dictionary from them, recursing into nested
// mapped classes and lists. Bad data raises `DictionaryCompanionException`
// named "NotFound" or "ClassMismatch"; the caller that reads outside data
// catches it and treats the input as invalid.
//
// Properties live in a per-object table keyed by property name; subclasses
// give typed accessors over it. A property that was never set is absent.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>

class DictionaryCompanion;

class DictionaryCompanionException : public std::exception {
public:
    DictionaryCompanionException(QString name, QString reason);
    const QString& name() const { return name_; }
    const QString& reason() const { return reason_; }
    const char* what() const noexcept override { return what_.constData(); }

    static DictionaryCompanionException notFound(const QString& reason) { return {"NotFound", reason}; }
    static DictionaryCompanionException classMismatch(const QString& reason) {
        return {"ClassMismatch", reason};
    }

private:
    QString name_;
    QString reason_;
    QByteArray what_;
};

// A mapped class: how to make one, how to recognise one, and its name.
struct DictionaryCompanionClass {
    QString name;
    std::function<std::shared_ptr<DictionaryCompanion>()> create;
    std::function<bool(const DictionaryCompanion*)> isInstance;

    template <class T>
    static DictionaryCompanionClass of(const QString& name) {
        return {name, [] { return std::make_shared<T>(); },
                [](const DictionaryCompanion* o) { return dynamic_cast<const T*>(o) != nullptr; }};
    }
};

// The declared class of a property: one of the primitive classes, or a mapped class.
struct PropertyClass {
    enum Kind { String, Number, Date, Dictionary, Value, Array, Mapped };
    Kind kind = String;
    std::shared_ptr<const DictionaryCompanionClass> mapped;

    static PropertyClass string() { return {String, nullptr}; }
    static PropertyClass number() { return {Number, nullptr}; }
    static PropertyClass date() { return {Date, nullptr}; }
    static PropertyClass dictionary() { return {Dictionary, nullptr}; }
    static PropertyClass value() { return {Value, nullptr}; }
    static PropertyClass array() { return {Array, nullptr}; }
    template <class T>
    static PropertyClass of(const QString& name) {
        return {Mapped, std::make_shared<DictionaryCompanionClass>(DictionaryCompanionClass::of<T>(name))};
    }

    bool isPrimitive() const { return kind != Mapped; }
    QString name() const;
    // Whether a stored value is of this class (a subclass counts).
    bool accepts(const QVariant& value) const;
};

// One mapping rule.
class DictionaryCompanionPrototype {
public:
    DictionaryCompanionPrototype(QString keyName, QString propertyName, PropertyClass propertyClass,
                                 bool isOptional = false, bool isArray = false);

    static DictionaryCompanionPrototype prototypeWithKeyNamePropertyNamePropertyClass(const QString& key,
                                                                                      const QString& property,
                                                                                      PropertyClass cls);
    static DictionaryCompanionPrototype stringPrototypeWithKeyNamePropertyName(const QString& key,
                                                                               const QString& property);
    static DictionaryCompanionPrototype numberPrototypeWithKeyNamePropertyName(const QString& key,
                                                                               const QString& property);
    static DictionaryCompanionPrototype datePrototypeWithKeyNamePropertyName(const QString& key,
                                                                             const QString& property);

    DictionaryCompanionPrototype& makeOptional() {
        isOptional = true;
        return *this;
    }
    DictionaryCompanionPrototype& makeArray() {
        isArray = true;
        return *this;
    }
    QString description() const;

    QString keyName;
    QString propertyName;
    PropertyClass propertyClass;
    bool isOptional = false;
    bool isArray = false;
};

using DictionaryCompanionPrototypes = QList<DictionaryCompanionPrototype>;

// List operations on rule lists.
void removePrototypeWithPropertyName(DictionaryCompanionPrototypes& list, const QString& propertyName);
void removePrototypeWithKeyName(DictionaryCompanionPrototypes& list, const QString& keyName);

// The mapping operations offered on every mapped object.
class DictionaryCompanion {
public:
    virtual ~DictionaryCompanion() = default;

    virtual QString className() const = 0;
    // The class's rules, built afresh on every call (the base has none).
    virtual DictionaryCompanionPrototypes dictionaryPrototypes() const { return {}; }

    virtual void setPropertiesWithDictionary(const QVariant& dictionary);
    void setPropertiesWithDictionaryPrototypes(const QVariant& dictionary,
                                               const DictionaryCompanionPrototypes& prototypes);
    void setPropertyForPrototypeWithDictionary(const DictionaryCompanionPrototype& prototype,
                                               const QVariantMap& dictionary);
    QVariantMap dictionaryWithDefaultPrototypes() const;
    QVariantMap dictionaryWithPrototypes(const DictionaryCompanionPrototypes& prototypes) const;
    void setDictionaryWithPrototype(QVariantMap& dictionary,
                                    const DictionaryCompanionPrototype& prototype) const;

    // The property table.
    QVariant value(const QString& propertyName) const { return properties_.value(propertyName); }
    bool hasValue(const QString& propertyName) const { return properties_.contains(propertyName); }
    void setValue(const QString& propertyName, const QVariant& value);
    void clearValue(const QString& propertyName) { properties_.remove(propertyName); }

    // Typed reads of the table: an absent or other-kind value gives the empty value.
    QString stringValue(const QString& propertyName) const;
    double numberValue(const QString& propertyName) const;
    qint64 integerValue(const QString& propertyName) const;
    bool boolValue(const QString& propertyName) const;
    template <class T>
    std::shared_ptr<T> objectValue(const QString& propertyName) const {
        return std::dynamic_pointer_cast<T>(
            value(propertyName).value<std::shared_ptr<DictionaryCompanion>>());
    }

    // The value at a dot-separated key path, or an invalid QVariant when absent.
    static QVariant valueForKeyPath(const QVariantMap& dictionary, const QString& keyPath);
    // The class name used in mismatch reasons for a stored or received value.
    static QString classNameOfValue(const QVariant& value);

private:
    QVariantMap properties_;
};

Q_DECLARE_METATYPE(std::shared_ptr<DictionaryCompanion>)

// Text helpers of the mapping.
// Removes every ':' and parses "yyyy-MM-dd'T'HHmmssZZ" (offset like +0900); invalid when it fails.
QDateTime dateInterpretedWithRFCDateString(const QString& text);
// A key whose value equals `value`, or an empty text when there is none.
QString keyForValue(const QVariantMap& dictionary, const QVariant& value);
// A copy without null values, nested dictionaries cleaned the same way.
QVariantMap dictionaryByRemovingAllNullValues(const QVariantMap& dictionary);
