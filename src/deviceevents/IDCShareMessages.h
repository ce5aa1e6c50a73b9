// Sharing messages: files the phone or the desktop offers over HTTP ("FILE_SHR"),
// media and web content the phone shares ("MEDIA_SHR"), and the file entry
// `IDCFileInfo` that names each offered item.
#pragma once

#include <optional>

#include "deviceevents/IDCMessage.h"

// One offered item: where it can be fetched and a few attributes carried in a
// query. Text form: MIME type, address and query, without separators:
//   image/jpeghttp://192.168.0.2:6007/a.jpg?ttl=T&fn=a.jpg&size=10
struct IDCFileInfo {
    // The file record's fields.
    QString parentFolder;
    QString fullPath;
    QString fileName;
    std::optional<qint64> fileSize;
    // The entry's own.
    QString rootPath;
    QString mimeType;
    QString httpUrl;
    QString title;
    std::optional<qint64> position;
    std::optional<bool> isSubtitleExists;

    IDCFileInfo() = default;
    static IDCFileInfo initWithParameterWithRootPath(const QString& text, const QString& rootPath);
    static IDCFileInfo initWithParameter(const QString& text) {
        return initWithParameterWithRootPath(text, {});
    }

    // Empty for an entry without an address.
    QString fileInfoAsString() const;
    QString addInfo() const;
    // Reads a query without its "?".
    void setAddInfo(const QString& query);
    // The file name from the address relative to the root path.
    bool setFileNameFromUrl();
};

// MEDIA_SHR / MEDIA_SHR_START: one entry as the whole parameter.
class IDCMediaShareStartMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCMediaShareStartMessage, IDCMessage)
    IDCFileInfo fileInfo;

protected:
    void buildParameter() override { parameter = fileInfo.fileInfoAsString(); }
    void parseParameter() override { fileInfo = IDCFileInfo::initWithParameter(parameterText()); }
};

class IDCMediaShareStopMessage : public IDCMediaShareStartMessage {
    IDC_MESSAGE_CLASS(IDCMediaShareStopMessage, IDCMediaShareStartMessage)
};

class IDCWebContentShareMessage : public IDCMediaShareStartMessage {
    IDC_MESSAGE_CLASS(IDCWebContentShareMessage, IDCMediaShareStartMessage)
};

class IDCFileShareStartMessage : public IDCMediaShareStartMessage {
    IDC_MESSAGE_CLASS(IDCFileShareStartMessage, IDCMediaShareStartMessage)
};

// FILE_SHR / FILELIST_SHR: entries joined with "/&%/&%"; a folder entry is "!@#$%" + its name.
class IDCFileListShareMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCFileListShareMessage, IDCMessage)
    QList<IDCFileInfo> fileInfoList;

protected:
    void buildParameter() override;
    void parseParameter() override;
};

class IDCFileShareStopMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCFileShareStopMessage, IDCMessage)
protected:
    void buildParameter() override { parameter = QString(""); }
};

// The parameter (files received, or "-1") is set by the sender.
class IDCFileShareFinishMessage : public IDCMessage {
    IDC_MESSAGE_CLASS(IDCFileShareFinishMessage, IDCMessage)
};

inline const QString kIDCFolderMarker = QStringLiteral("!@#$%");
inline const QString kIDCListSeparator = QStringLiteral("/&%/&%");
