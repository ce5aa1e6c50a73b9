#include "foundation/DictionaryCompanion.h"

#include <QRegularExpression>

DictionaryCompanionException::DictionaryCompanionException(QString name, QString reason)
    : name_(std::move(name)), reason_(std::move(reason)), what_((name_ + ": " + reason_).toUtf8()) {}

// ---- classes of values ----

namespace {

bool isNumeric(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

std::shared_ptr<DictionaryCompanion> mappedObject(const QVariant& v) {
    if (v.metaType() != QMetaType::fromType<std::shared_ptr<DictionaryCompanion>>()) {
        return nullptr;
    }
    return v.value<std::shared_ptr<DictionaryCompanion>>();
}

}  // namespace

QString PropertyClass::name() const {
    switch (kind) {
        case String:
            return "String";
        case Number:
            return "Number";
        case Date:
            return "Date";
        case Dictionary:
            return "Dictionary";
        case Value:
            return "Value";
        case Array:
            return "Array";
        case Mapped:
            return mapped ? mapped->name : "Mapped";
    }
    return {};
}

bool PropertyClass::accepts(const QVariant& v) const {
    switch (kind) {
        case String:
            return v.typeId() == QMetaType::QString;
        case Number:
        case Value:  // a number is a boxed value
            return isNumeric(v);
        case Date:
            return v.typeId() == QMetaType::QDateTime;
        case Dictionary:
            return v.typeId() == QMetaType::QVariantMap;
        case Array:
            return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
        case Mapped: {
            auto object = mappedObject(v);
            return object && mapped && mapped->isInstance(object.get());
        }
    }
    return false;
}

QString DictionaryCompanion::classNameOfValue(const QVariant& v) {
    if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::Nullptr) {
        return "null";
    }
    if (auto object = mappedObject(v)) {
        return object->className();
    }
    if (v.typeId() == QMetaType::QString) {
        return "String";
    }
    if (isNumeric(v)) {
        return "Number";
    }
    if (v.typeId() == QMetaType::QDateTime) {
        return "Date";
    }
    if (v.typeId() == QMetaType::QVariantMap) {
        return "Dictionary";
    }
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
        return "Array";
    }
    return QString::fromLatin1(v.typeName());
}

// ---- rules ----

DictionaryCompanionPrototype::DictionaryCompanionPrototype(QString key, QString property, PropertyClass cls,
                                                           bool optional, bool array)
    : keyName(std::move(key)),
      propertyName(std::move(property)),
      propertyClass(std::move(cls)),
      isOptional(optional),
      isArray(array) {}

DictionaryCompanionPrototype DictionaryCompanionPrototype::prototypeWithKeyNamePropertyNamePropertyClass(
    const QString& key, const QString& property, PropertyClass cls) {
    return DictionaryCompanionPrototype(key, property, std::move(cls));
}

DictionaryCompanionPrototype DictionaryCompanionPrototype::stringPrototypeWithKeyNamePropertyName(
    const QString& key, const QString& property) {
    return DictionaryCompanionPrototype(key, property, PropertyClass::string());
}

DictionaryCompanionPrototype DictionaryCompanionPrototype::numberPrototypeWithKeyNamePropertyName(
    const QString& key, const QString& property) {
    return DictionaryCompanionPrototype(key, property, PropertyClass::number());
}

DictionaryCompanionPrototype DictionaryCompanionPrototype::datePrototypeWithKeyNamePropertyName(
    const QString& key, const QString& property) {
    return DictionaryCompanionPrototype(key, property, PropertyClass::date());
}

QString DictionaryCompanionPrototype::description() const {
    return QString::asprintf(
        "DictionaryCompanionPrototype keyName: %s, propertyName: %s, propertyClass:%s, "
        "isOptional:%d, isArray:%d",
        qPrintable(keyName), qPrintable(propertyName), qPrintable(propertyClass.name()), isOptional ? 1 : 0,
        isArray ? 1 : 0);
}

void removePrototypeWithPropertyName(DictionaryCompanionPrototypes& list, const QString& propertyName) {
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].propertyName == propertyName) {
            list.removeAt(i);
            return;
        }
    }
}

void removePrototypeWithKeyName(DictionaryCompanionPrototypes& list, const QString& keyName) {
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].keyName == keyName) {
            list.removeAt(i);
            return;
        }
    }
}

// ---- reading ----

QVariant DictionaryCompanion::valueForKeyPath(const QVariantMap& dictionary, const QString& keyPath) {
    const QStringList keys = keyPath.split('.');
    QVariant current = QVariant(dictionary);
    for (const QString& key : keys) {
        if (current.typeId() != QMetaType::QVariantMap) {
            return {};
        }
        const QVariantMap map = current.toMap();
        auto it = map.constFind(key);
        if (it == map.constEnd()) {
            return {};
        }
        current = *it;
    }
    return current;
}

namespace {

QVariant convertToPrimitive(const QVariant& v, const PropertyClass& cls) {
    if (cls.accepts(v)) {
        if (v.typeId() == QMetaType::QStringList) {
            return QVariant(QVariantList(v.toList()));
        }
        return v;
    }
    if (cls.kind == PropertyClass::Date && v.typeId() == QMetaType::QString) {
        const QDateTime date = dateInterpretedWithRFCDateString(v.toString());
        return date.isValid() ? QVariant(date) : QVariant();
    }
    throw DictionaryCompanionException::classMismatch(
        QString("Cannot convert %1 to class %2").arg(DictionaryCompanion::classNameOfValue(v), cls.name()));
}

QVariant readElement(const QVariant& v, const PropertyClass& cls) {
    if (cls.isPrimitive()) {
        return convertToPrimitive(v, cls);
    }
    auto object = cls.mapped->create();
    object->setPropertiesWithDictionary(v);
    return QVariant::fromValue(object);
}

}  // namespace

void DictionaryCompanion::setPropertiesWithDictionary(const QVariant& dictionary) {
    setPropertiesWithDictionaryPrototypes(dictionary, dictionaryPrototypes());
}

void DictionaryCompanion::setPropertiesWithDictionaryPrototypes(
    const QVariant& dictionary, const DictionaryCompanionPrototypes& prototypes) {
    if (dictionary.typeId() != QMetaType::QVariantMap) {
        throw DictionaryCompanionException::classMismatch(
            QString("%1 should be set with dictionary but %2 was given")
                .arg(className(), classNameOfValue(dictionary)));
    }
    const QVariantMap map = dictionary.toMap();
    for (const auto& prototype : prototypes) {
        setPropertyForPrototypeWithDictionary(prototype, map);
    }
}

void DictionaryCompanion::setPropertyForPrototypeWithDictionary(const DictionaryCompanionPrototype& prototype,
                                                                const QVariantMap& dictionary) {
    const QVariant v = valueForKeyPath(dictionary, prototype.keyName);
    if (!v.isValid()) {
        if (prototype.isOptional) {
            return;
        }
        throw DictionaryCompanionException::notFound(
            QString("The value for key \"%1\" is nil for class %2").arg(prototype.keyName, className()));
    }
    if (!prototype.isArray) {
        setValue(prototype.propertyName, readElement(v, prototype.propertyClass));
        return;
    }
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList) {
        throw DictionaryCompanionException::classMismatch(
            QString("The class of the value for key \"%1\" for class %2 is not array but %3")
                .arg(prototype.keyName, className(), classNameOfValue(v)));
    }
    QVariantList list;
    for (const QVariant& element : v.toList()) {
        list.append(readElement(element, prototype.propertyClass));
    }
    setValue(prototype.propertyName, list);
}

// ---- writing ----

QVariantMap DictionaryCompanion::dictionaryWithDefaultPrototypes() const {
    return dictionaryWithPrototypes(dictionaryPrototypes());
}

QVariantMap DictionaryCompanion::dictionaryWithPrototypes(
    const DictionaryCompanionPrototypes& prototypes) const {
    QVariantMap dictionary;
    for (const auto& prototype : prototypes) {
        setDictionaryWithPrototype(dictionary, prototype);
    }
    return dictionary;
}

void DictionaryCompanion::setDictionaryWithPrototype(QVariantMap& dictionary,
                                                     const DictionaryCompanionPrototype& prototype) const {
    const QVariant v = value(prototype.propertyName);
    if (!v.isValid()) {
        if (prototype.isOptional) {
            return;
        }
        throw DictionaryCompanionException::notFound(
            QString("The value for property \"%1\" is nil for class %2")
                .arg(prototype.propertyName, className()));
    }
    auto mismatch = [&](const QVariant& got) {
        return DictionaryCompanionException::classMismatch(
            QString("The class of the value for property \"%1\" for class %2 is not %3 but %4")
                .arg(prototype.propertyName, className(), prototype.propertyClass.name(),
                     classNameOfValue(got)));
    };
    if (!prototype.isArray) {
        if (!prototype.propertyClass.accepts(v)) {
            throw mismatch(v);
        }
        if (prototype.propertyClass.isPrimitive()) {
            dictionary.insert(prototype.keyName, v);
        } else {
            // Written with the declared class's rules.
            auto object = mappedObject(v);
            auto declared = prototype.propertyClass.mapped->create();
            dictionary.insert(prototype.keyName,
                              object->dictionaryWithPrototypes(declared->dictionaryPrototypes()));
        }
        return;
    }
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList) {
        throw DictionaryCompanionException::classMismatch(
            QString("The class of the value for property \"%1\" for class %2 is not array but %3")
                .arg(prototype.propertyName, className(), classNameOfValue(v)));
    }
    QVariantList list;
    for (const QVariant& element : v.toList()) {
        if (!prototype.propertyClass.accepts(element)) {
            throw mismatch(element);
        }
        if (prototype.propertyClass.isPrimitive()) {
            list.append(element);
        } else {
            list.append(mappedObject(element)->dictionaryWithDefaultPrototypes());
        }
    }
    dictionary.insert(prototype.keyName, list);
}

// ---- the property table ----

void DictionaryCompanion::setValue(const QString& propertyName, const QVariant& v) {
    if (!v.isValid()) {
        properties_.remove(propertyName);
        return;
    }
    properties_.insert(propertyName, v);
}

QString DictionaryCompanion::stringValue(const QString& propertyName) const {
    const QVariant v = value(propertyName);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

double DictionaryCompanion::numberValue(const QString& propertyName) const {
    const QVariant v = value(propertyName);
    return isNumeric(v) ? v.toDouble() : 0.0;
}

qint64 DictionaryCompanion::integerValue(const QString& propertyName) const {
    const QVariant v = value(propertyName);
    return isNumeric(v) ? v.toLongLong() : 0;
}

bool DictionaryCompanion::boolValue(const QString& propertyName) const {
    const QVariant v = value(propertyName);
    return isNumeric(v) ? v.toDouble() != 0.0 : false;
}

// ---- helpers ----

QDateTime dateInterpretedWithRFCDateString(const QString& text) {
    QString compact = text;
    compact.remove(':');
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2})(\\d{2})(\\d{2})(Z|[+-]\\d{4})$"));
    const auto m = pattern.match(compact);
    if (!m.hasMatch()) {
        return {};
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    int offset = 0;
    const QString zone = m.captured(7);
    if (zone != "Z") {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(3, 2).toInt();
        if (hours > 23 || minutes > 59) {
            return {};
        }
        offset = (hours * 3600 + minutes * 60) * (zone[0] == '-' ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

QString keyForValue(const QVariantMap& dictionary, const QVariant& v) {
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        if (it.value() == v) {
            return it.key();
        }
    }
    return {};
}

QVariantMap dictionaryByRemovingAllNullValues(const QVariantMap& dictionary) {
    QVariantMap out;
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        const QVariant& v = it.value();
        if (v.typeId() == QMetaType::Nullptr || (!v.isValid())) {
            continue;
        }
        out.insert(it.key(), v.typeId() == QMetaType::QVariantMap
                                 ? QVariant(dictionaryByRemovingAllNullValues(v.toMap()))
                                 : v);
    }
    return out;
}
