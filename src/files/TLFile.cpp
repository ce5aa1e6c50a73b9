#include "files/TLFile.h"

#include <QJsonDocument>
#include <QJsonObject>

DictionaryCompanionPrototypes TLFile::dictionaryPrototypes() const {
    using P = DictionaryCompanionPrototype;
    return {P::stringPrototypeWithKeyNamePropertyName("parentFolder", "parentFolder").makeOptional(),
            P::stringPrototypeWithKeyNamePropertyName("fullPath", "fullPath").makeOptional(),
            P::stringPrototypeWithKeyNamePropertyName("fileName", "fileName").makeOptional(),
            P::numberPrototypeWithKeyNamePropertyName("fileSize", "fileSize").makeOptional()};
}

QString TLFile::description() const {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(dictionaryWithDefaultPrototypes()))
                                 .toJson(QJsonDocument::Compact));
}
