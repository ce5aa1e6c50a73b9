// The record of one file that crosses between the computer and the phone: its folder relative to
// the transfer's root (or a marker), its absolute path here, its name (or path relative to the
// root) and its size. The keyboard/mouse channel's record (`KMSFileInfo`) maps the same
// properties to its own wire keys.
//
// Threads: a plain value; whoever holds it.
#pragma once

#include "foundation/DictionaryCompanion.h"

class TLFile : public DictionaryCompanion {
public:
    QString className() const override { return QStringLiteral("TLFile"); }
    // "parentFolder", "fullPath", "fileName" (text) and "fileSize" (number), all optional.
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    // The record's dictionary as text (for the log).
    QString description() const;

    QString parentFolder() const { return stringValue("parentFolder"); }
    void setParentFolder(const QString& v) { setValue("parentFolder", v); }
    QString fileName() const { return stringValue("fileName"); }
    void setFileName(const QString& v) { setValue("fileName", v); }
    QString fullPath() const { return stringValue("fullPath"); }
    void setFullPath(const QString& v) { setValue("fullPath", v); }
    bool hasFileSize() const { return hasValue("fileSize"); }
    qint64 fileSize() const { return integerValue("fileSize"); }
    void setFileSize(qint64 v) { setValue("fileSize", v); }
};

using TLFileList = QList<std::shared_ptr<TLFile>>;
