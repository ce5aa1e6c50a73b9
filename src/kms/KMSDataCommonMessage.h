// The data-common family of the keyboard/mouse channel: JSON objects {"TYPE", "MSG", "PARAM",
// and for responses "RESULT" and a read-only "REASON"} that travel as UTF-8 text in 512-byte
// segments inside the binary start/buffer/end messages. The registry turns a received object into
// the first registered class whose "MSG" and "TYPE" match, else the generic class of its "TYPE".
//
// Parameter forms: nested ("PARAM" is an object read and written with the parameter rules) or
// plain (one top-level rule keyed "PARAM": an array or a string).
//
// Threads: a message is used by one thread at a time; the registry is filled once.
#pragma once

#include <QByteArray>
#include <QVariantMap>
#include <memory>

#include "files/TLFile.h"
#include "foundation/DictionaryCompanion.h"
#include "foundation/MessageRegistry.h"

inline const QString KMSDataCommonMessageTypeRequest = QStringLiteral("REQ");
inline const QString KMSDataCommonMessageTypeResponse = QStringLiteral("RESP");
inline const QString KMSDataCommonMessageTypeNotification = QStringLiteral("NOTI");

#define KMS_DC_STATICS(Cls, TypeText, NameText) \
public:                                         \
    static QString staticClassName() {          \
        return QStringLiteral(#Cls);            \
    }                                           \
    static QString staticType() {               \
        return TypeText;                        \
    }                                           \
    static QString staticMessageName() {        \
        return NameText;                        \
    }                                           \
    QString className() const override {        \
        return staticClassName();               \
    }

#define KMS_DC_CLASS(Cls, Base, TypeText, NameText) \
    KMS_DC_STATICS(Cls, TypeText, NameText)         \
    Cls() {                                         \
        setType(staticType());                      \
        setMessageName(staticMessageName());        \
    }

class KMSDataCommonMessage : public DictionaryCompanion {
    KMS_DC_STATICS(KMSDataCommonMessage, QString(), QString())

public:
    using Registry = MessageRegistry<KMSDataCommonMessage>;
    using ClassEntry = Registry::Entry;

    KMSDataCommonMessage() = default;

    QString type() const { return stringValue("type"); }
    void setType(const QString& t) { setValue("type", t.isNull() ? QVariant() : QVariant(t)); }
    QString messageName() const { return stringValue("messageName"); }
    void setMessageName(const QString& n) { setValue("messageName", n.isNull() ? QVariant() : QVariant(n)); }

    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    virtual DictionaryCompanionPrototypes parametersDictionaryPrototypes() const { return {}; }
    virtual bool hasNestedParameters() const { return false; }

    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    // Fills the message from a received object and keeps the object.
    void initWithDictionary(const QVariantMap& dictionary);
    bool hasOriginalDictionary() const { return hasOriginalDictionary_; }
    // The received object as it came, else one built from the rules (may raise the mapping's
    // exceptions for a missing required value).
    virtual QVariantMap dictionary() const;
    // Compact UTF-8 JSON of `dictionary`.
    QByteArray jsonData() const;
    // The log text: class, "TYPE" and "MSG" only. Parameters can hold the phone's identifiers,
    // file names and paths; they stay out of the log.
    QString description() const;

    static const ClassEntry& classForMessageName(const QString& messageName, const QString& type);
    static const ClassEntry& classForDictionary(const QVariantMap& dictionary);
    // A new message of the registry's class filled from the object; raises
    // DictionaryCompanionException when the object does not fit that class.
    static std::shared_ptr<KMSDataCommonMessage> messageWithDictionary(const QVariantMap& dictionary);
    static void registerMessageClass(const ClassEntry& entry);

private:
    static Registry& registry();

    QVariantMap originalDictionary_;
    bool hasOriginalDictionary_ = false;
};

class KMSDataCommonRequestMessage : public KMSDataCommonMessage {
    KMS_DC_CLASS(KMSDataCommonRequestMessage, KMSDataCommonMessage, KMSDataCommonMessageTypeRequest,
                 QString())
};

class KMSDataCommonNotificationMessage : public KMSDataCommonMessage {
    KMS_DC_CLASS(KMSDataCommonNotificationMessage, KMSDataCommonMessage, KMSDataCommonMessageTypeNotification,
                 QString())
};

class KMSError : public DictionaryCompanion {
public:
    QString className() const override { return QStringLiteral("KMSError"); }
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    qint64 code() const { return integerValue("code"); }
    void setCode(qint64 code) { setValue("code", code); }
    QString message() const { return stringValue("message"); }
    void setMessage(const QString& message) { setValue("message", message); }
};

class KMSDataCommonResponseMessage : public KMSDataCommonMessage {
    KMS_DC_STATICS(KMSDataCommonResponseMessage, KMSDataCommonMessageTypeResponse, QString())

public:
    KMSDataCommonResponseMessage() {
        setType(staticType());
        setMessageName(staticMessageName());
        setValue("result", true);
    }
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    bool result() const { return boolValue("result"); }
    void setResult(bool r) { setValue("result", r); }
    std::shared_ptr<KMSError> error() const { return error_; }
    void setError(std::shared_ptr<KMSError> error) { error_ = std::move(error); }

private:
    std::shared_ptr<KMSError> error_;
};

// A file record of the file messages: the file record's properties under the keys "ParentFolder",
// "Name", "Size" and, when set, "fullPath".
class KMSFileInfo : public TLFile {
public:
    QString className() const override { return QStringLiteral("KMSFileInfo"); }
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
};
using KMSFileInfoList = QList<std::shared_ptr<KMSFileInfo>>;

// ---- keyboard and mouse sharing ----

class KMSTerminalInfoRequestMessage : public KMSDataCommonRequestMessage {
    KMS_DC_CLASS(KMSTerminalInfoRequestMessage, KMSDataCommonRequestMessage, KMSDataCommonMessageTypeRequest,
                 QStringLiteral("TerminalInfo"))
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    static QStringList defaultRequestInfos();
};

// Reads nothing beyond "TYPE", "MSG" and "RESULT".
class KMSTerminalInfoResponseMessage : public KMSDataCommonResponseMessage {
    KMS_DC_CLASS(KMSTerminalInfoResponseMessage, KMSDataCommonResponseMessage,
                 KMSDataCommonMessageTypeResponse, QStringLiteral("TerminalInfo"))
};

class KMSFeatureListRequestMessage : public KMSDataCommonRequestMessage {
    KMS_DC_CLASS(KMSFeatureListRequestMessage, KMSDataCommonRequestMessage, KMSDataCommonMessageTypeRequest,
                 QStringLiteral("FeatureList"))
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
};

class KMSFeatureListResponseMessage : public KMSDataCommonResponseMessage {
    KMS_DC_CLASS(KMSFeatureListResponseMessage, KMSDataCommonResponseMessage,
                 KMSDataCommonMessageTypeResponse, QStringLiteral("FeatureList"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    QStringList features() const { return value("features").toStringList(); }
};

class KMSSinkInfoRequestMessage : public KMSDataCommonRequestMessage {
    KMS_DC_CLASS(KMSSinkInfoRequestMessage, KMSDataCommonRequestMessage, KMSDataCommonMessageTypeRequest,
                 QStringLiteral("SinkInfo"))
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
};

class KMSSinkInfoResponseMessage : public KMSDataCommonResponseMessage {
    KMS_DC_CLASS(KMSSinkInfoResponseMessage, KMSDataCommonResponseMessage, KMSDataCommonMessageTypeResponse,
                 QStringLiteral("SinkInfo"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class KMSUIBCResumeRequestMessage : public KMSDataCommonRequestMessage {
    KMS_DC_CLASS(KMSUIBCResumeRequestMessage, KMSDataCommonRequestMessage, KMSDataCommonMessageTypeRequest,
                 QStringLiteral("UIBC_RESUME"))
};

class KMSHookStateEventMessage : public KMSDataCommonMessage {
    KMS_DC_CLASS(KMSHookStateEventMessage, KMSDataCommonMessage, KMSDataCommonMessageTypeNotification,
                 QStringLiteral("HOOK_STATE_EVENT"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class KMSKeyboardStateMessage : public KMSDataCommonMessage {
    KMS_DC_CLASS(KMSKeyboardStateMessage, KMSDataCommonMessage, KMSDataCommonMessageTypeNotification,
                 QStringLiteral("KeyboardState"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class KMSVynDesktopModeMessage : public KMSDataCommonNotificationMessage {
    KMS_DC_CLASS(KMSVynDesktopModeMessage, KMSDataCommonNotificationMessage,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("StartStreaming"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

// Read from "PARAM"."Display"."Resolution"; written as "Width"/"Height" directly under "PARAM".
class KMSDisplayChangedNotificationMessage : public KMSDataCommonNotificationMessage {
    KMS_DC_CLASS(KMSDisplayChangedNotificationMessage, KMSDataCommonNotificationMessage,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("DisplayChanged"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    int width() const { return int(integerValue("width")); }
    int height() const { return int(integerValue("height")); }
};

class KMSMouseChangedNotificationMessage : public KMSDataCommonNotificationMessage {
    KMS_DC_CLASS(KMSMouseChangedNotificationMessage, KMSDataCommonNotificationMessage,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("MOUSE_CURSOR_CHANGE"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class KMSMouseSpeedChangedNotificationMessage : public KMSDataCommonNotificationMessage {
    KMS_DC_CLASS(KMSMouseSpeedChangedNotificationMessage, KMSDataCommonNotificationMessage,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("MouseSpeed"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class KMSDeviceLaunchAppEvent : public KMSDataCommonNotificationMessage {
    KMS_DC_CLASS(KMSDeviceLaunchAppEvent, KMSDataCommonNotificationMessage,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("DEVICE_LAUNCH_APP_EVENT"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

// ---- file transfer ----

class KMSTypeFileTransferMessage : public KMSDataCommonMessage {
    KMS_DC_CLASS(KMSTypeFileTransferMessage, KMSDataCommonMessage, KMSDataCommonMessageTypeNotification,
                 QStringLiteral("SEND_FILE_NOTIFICATION"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    void setSender(const QString& sender) { setValue("sender", sender); }
};

class KMSInitFileTransferRequestMessage : public KMSDataCommonRequestMessage {
    KMS_DC_CLASS(KMSInitFileTransferRequestMessage, KMSDataCommonRequestMessage,
                 KMSDataCommonMessageTypeRequest, QStringLiteral("InitFileTransfer"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    KMSFileInfoList fileInfos() const;
    void setFileInfos(const KMSFileInfoList& infos);
};

// What the desktop writes carries "FileInfo" and "FileTransferErrorCodeFromPC" always (an empty list
// and 0 when nothing is set): the phone reads both as required, and a response without them is
// taken there as a transfer that was not found. Read, both are optional.
class KMSInitFileTransferResponseMessage : public KMSDataCommonResponseMessage {
    KMS_DC_CLASS(KMSInitFileTransferResponseMessage, KMSDataCommonResponseMessage,
                 KMSDataCommonMessageTypeResponse, QStringLiteral("InitFileTransfer"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
    QVariantMap dictionary() const override;
    KMSFileInfoList fileInfos() const;
};

class KMSFileListShareMessage : public KMSDataCommonNotificationMessage {
    KMS_DC_CLASS(KMSFileListShareMessage, KMSDataCommonNotificationMessage,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("FILE_SHR"))
};

class KMSDragReadyNotificationMessage : public KMSDataCommonNotificationMessage {
    KMS_DC_CLASS(KMSDragReadyNotificationMessage, KMSDataCommonNotificationMessage,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("DragReady"))
};

class KMSDragStartNotificationMessage : public KMSDataCommonNotificationMessage {
    KMS_DC_CLASS(KMSDragStartNotificationMessage, KMSDataCommonNotificationMessage,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("DragStart"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class KMSSendFileBrowserListNotificationMessage : public KMSDataCommonNotificationMessage {
    KMS_DC_CLASS(KMSSendFileBrowserListNotificationMessage, KMSDataCommonNotificationMessage,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("SendFileBrowserList"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

// "TransferID" and "Name".
class KMSTransferFileNameNotification : public KMSDataCommonNotificationMessage {
public:
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

class KMSsendMeNextFileNotificationMessage : public KMSTransferFileNameNotification {
    KMS_DC_CLASS(KMSsendMeNextFileNotificationMessage, KMSTransferFileNameNotification,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("SendMeNextFile"))
};

class KMSCanceledOneFileNotificationMessage : public KMSTransferFileNameNotification {
    KMS_DC_CLASS(KMSCanceledOneFileNotificationMessage, KMSTransferFileNameNotification,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("CanceledNextFile"))
};

class KMSCanceledAllFilesNotificationMessage : public KMSDataCommonNotificationMessage {
    KMS_DC_CLASS(KMSCanceledAllFilesNotificationMessage, KMSDataCommonNotificationMessage,
                 KMSDataCommonMessageTypeNotification, QStringLiteral("CanceledAllFiles"))
    bool hasNestedParameters() const override { return true; }
    DictionaryCompanionPrototypes parametersDictionaryPrototypes() const override;
};

// Written as "TYPE", "MSG" and "RESULT" only.
class KMSDragDropFileTransferNotificationMessage : public KMSDataCommonNotificationMessage {
    KMS_DC_STATICS(KMSDragDropFileTransferNotificationMessage, KMSDataCommonMessageTypeNotification,
                   QStringLiteral("DragDropFileTransfer"))

public:
    KMSDragDropFileTransferNotificationMessage() {
        setType(staticType());
        setMessageName(staticMessageName());
        setValue("result", true);
    }
    DictionaryCompanionPrototypes dictionaryPrototypes() const override;
    bool result() const { return boolValue("result"); }
    void setResult(bool r) { setValue("result", r); }
};

// Registers every data-common class once, in a fixed order.
void registerKMSDataCommonMessages();
