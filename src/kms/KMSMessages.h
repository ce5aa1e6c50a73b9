// The concrete binary messages of the keyboard/mouse channel, one class per type byte, with the
// payload layouts beside them (offsets within the payload). `registerKMSMessages` fills the type
// registry once; every lookup calls it, so the linker drops no class.
#pragma once

#include <QList>

#include "kms/KMSMessage.h"

enum KMSMessageType : quint8 {
    KMSTypeHeartBeat = 0x01,
    KMSTypeChangeWorkingDevice = 0x03,
    KMSTypeConfirmConnected = 0x04,
    KMSTypeHeartBeatResponse = 0x05,
    KMSTypeMouse = 0x14,
    KMSTypeKeyboard = 0x15,
    KMSTypeDataCommonRequest = 0x1E,
    KMSTypeDataCommonResponse = 0x1F,
    KMSTypeClipboardStart = 0x20,
    KMSTypeClipboardBuffer = 0x21,
    KMSTypeClipboardEnd = 0x22,
    KMSTypeFileStart = 0x28,
    KMSTypeFileStatus = 0x29,
    KMSTypeFileEnd = 0x2A,
    KMSTypeFileFailed = 0x2B,
    KMSTypeFileSendCanceled = 0x2C,
    KMSTypeFileReceiveCanceled = 0x2D,
    KMSTypeFileReceiverReady = 0x2E,
    KMSTypeFileIsReceiverReady = 0x2F,
    KMSTypeDisplayResolution = 0x33,
    KMSTypeDeviceName = 0x34,
    KMSTypeDisplayResolutionRequest = 0x35,
    KMSTypeDeviceNameRequest = 0x36,
    KMSTypeSecurityKeyExchange = 0x5A,
    KMSTypeEncrypted = 0x5B,
    KMSTypeDataCommonRequestStart = 0x64,
    KMSTypeDataCommonRequestBuffer = 0x65,
    KMSTypeDataCommonRequestEnd = 0x66,
    KMSTypeDataCommonResponseStart = 0x67,
    KMSTypeDataCommonResponseBuffer = 0x68,
    KMSTypeDataCommonResponseEnd = 0x69,
};

void registerKMSMessages();

// Index-coded string values, one list each; the wire carries the position.
inline const QString KMSWorkingDevicePC = QStringLiteral("KMSWorkingDevicePC");
inline const QString KMSWorkingDevicePhone = QStringLiteral("KMSWorkingDevicePhone");
inline const QString KMSKeyboardActionTypeDown = QStringLiteral("KMSKeyboardActionTypeDown");
inline const QString KMSKeyboardActionTypeUp = QStringLiteral("KMSKeyboardActionTypeUp");
inline const QString KMSKeyboardEncodeTypeScancode = QStringLiteral("KMSKeyboardEncodeTypeScancode");
inline const QString KMSKeyboardEncodeTypeUTF8 = QStringLiteral("KMSKeyboardEncodeTypeUTF8");
inline const QString KMSKeyboardEncodeTypeASCII = QStringLiteral("KMSKeyboardEncodeTypeASCII");
inline const QString KMSDisplayOrientationVertical = QStringLiteral("KMSDisplayOrientationVertical");
inline const QString KMSDisplayOrientationHorizontal = QStringLiteral("KMSDisplayOrientationHorizontal");

inline const QString KMSMouseEventTypeMove = QStringLiteral("KMSMouseEventTypeMove");
inline const QString KMSMouseEventTypeLeftUp = QStringLiteral("KMSMouseEventTypeLeftUp");
inline const QString KMSMouseEventTypeLeftDown = QStringLiteral("KMSMouseEventTypeLeftDown");
inline const QString KMSMouseEventTypeRightUp = QStringLiteral("KMSMouseEventTypeRightUp");
inline const QString KMSMouseEventTypeRightDown = QStringLiteral("KMSMouseEventTypeRightDown");
inline const QString KMSMouseEventTypeScrollUp = QStringLiteral("KMSMouseEventTypeScrollUp");
inline const QString KMSMouseEventTypeScrollDown = QStringLiteral("KMSMouseEventTypeScrollDown");
inline const QString KMSMouseEventTypeMoveFileDrag = QStringLiteral("KMSMouseEventTypeMoveFileDrag");
inline const QString KMSMouseEventTypeFileDrop = QStringLiteral("KMSMouseEventTypeFileDrop");
inline const QString KMSMouseEventTypeScrollLeft = QStringLiteral("KMSMouseEventTypeScrollLeft");
inline const QString KMSMouseEventTypeScrollRight = QStringLiteral("KMSMouseEventTypeScrollRight");

// The mouse event table, used both ways: -1 / empty when not in it.
int kmsMouseEventCode(const QString& eventType);
QString kmsMouseEventType(int code);

#define KMS_MESSAGE_CLASS(Cls, Type)                \
public:                                             \
    static constexpr quint8 kType = Type;           \
    Cls() : KMSMessage(Type) {}                     \
    QString className() const override {            \
        return QStringLiteral(#Cls);                \
    }                                               \
                                                    \
protected:                                          \
    explicit Cls(quint8 type) : KMSMessage(type) {} \
                                                    \
public:

// A payload of the single byte 0x01 (nothing is read from it on receipt).
class KMSOneBytePayloadMessage : public KMSMessage {
public:
    using KMSMessage::KMSMessage;
    QByteArray payloadData() const override { return QByteArray(1, '\x01'); }
};

// 0x01, desktop to phone every second.
class KMSHeartBeatMessage : public KMSOneBytePayloadMessage {
public:
    KMSHeartBeatMessage() : KMSOneBytePayloadMessage(KMSTypeHeartBeat) {}
    QString className() const override { return QStringLiteral("KMSHeartBeatMessage"); }
    bool shouldLogMessage() const override { return false; }
};

// 0x04, both ways; the desktop sends it on USB only.
class KMSConfirmConnectedMessage : public KMSOneBytePayloadMessage {
public:
    KMSConfirmConnectedMessage() : KMSOneBytePayloadMessage(KMSTypeConfirmConnected) {}
    QString className() const override { return QStringLiteral("KMSConfirmConnectedMessage"); }
};

// 0x05, registered, not in use.
class KMSHeartBeatResponseMessage : public KMSOneBytePayloadMessage {
public:
    KMSHeartBeatResponseMessage() : KMSOneBytePayloadMessage(KMSTypeHeartBeatResponse) {}
    QString className() const override { return QStringLiteral("KMSHeartBeatResponseMessage"); }
    bool shouldLogMessage() const override { return false; }
};

// 0x03: u8 index of `workingDevice` in (PC, Phone).
class KMSChangeWorkingDeviceMessage : public KMSMessage {
    KMS_MESSAGE_CLASS(KMSChangeWorkingDeviceMessage, KMSTypeChangeWorkingDevice)
    QString workingDevice;
    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
};

// 0x14:  0 u8 zero | 1 u8 event code | 2 s32 x | 6 s32 y   (10 bytes, phone pixels)
class KMSMouseMessage : public KMSMessage {
    KMS_MESSAGE_CLASS(KMSMouseMessage, KMSTypeMouse)
    static constexpr int kPayloadLength = 10;
    QString eventType;  // empty: a received code outside the event table
    qint32 xPos = 0;
    qint32 yPos = 0;
    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
};

// 0x15:  0 u8 zero | 1 u8 action (Down, Up) | 2 u8 encoding (Scancode, UTF8, ASCII)
//        | 3 u32 key code, LITTLE-endian   (7 bytes)
class KMSKeyboardMessage : public KMSMessage {
    KMS_MESSAGE_CLASS(KMSKeyboardMessage, KMSTypeKeyboard)
    static constexpr int kPayloadLength = 7;
    QString actionType = KMSKeyboardActionTypeDown;
    QString encodeType = KMSKeyboardEncodeTypeScancode;
    quint32 keyCode = 0;
    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
};

// 0x1E (registered, ignored) and 0x1F (not registered):  0 u32 request id | 4 data...
class KMSDataCommonRequest : public KMSMessage {
    KMS_MESSAGE_CLASS(KMSDataCommonRequest, KMSTypeDataCommonRequest)
    quint32 requestId = 0;
    QByteArray data;
    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
};
class KMSDataCommonResponse : public KMSDataCommonRequest {
public:
    KMSDataCommonResponse() : KMSDataCommonRequest(KMSTypeDataCommonResponse) {}
    QString className() const override { return QStringLiteral("KMSDataCommonResponse"); }
};

// 0x20:  0 u32 byte count of the UTF-8 clipboard text that follows in buffer messages.
class KMSClipboardStartMessage : public KMSMessage {
    KMS_MESSAGE_CLASS(KMSClipboardStartMessage, KMSTypeClipboardStart)
    quint32 clipboardDataLength = 0;
    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
};

// A payload that is one segment of bytes, taken whole.
class KMSSegmentMessage : public KMSMessage {
public:
    using KMSMessage::KMSMessage;
    QByteArray segment;
    QByteArray payloadData() const override { return segment; }
    bool setPropertiesWithPayloadData(const QByteArray& payload) override {
        segment = payload;
        return true;
    }
};

// 0x21: one piece of the clipboard text (never logged).
class KMSClipboardBufferMessage : public KMSSegmentMessage {
public:
    KMSClipboardBufferMessage() : KMSSegmentMessage(KMSTypeClipboardBuffer) {}
    QString className() const override { return QStringLiteral("KMSClipboardBufferMessage"); }
    bool shouldLogMessage() const override { return false; }
};

// An empty payload.
class KMSEmptyMessage : public KMSMessage {
public:
    using KMSMessage::KMSMessage;
};

#define KMS_EMPTY_MESSAGE(Cls, Type, Logged)                                \
    class Cls : public KMSEmptyMessage {                                    \
    public:                                                                 \
        Cls() : KMSEmptyMessage(Type) {}                                    \
        QString className() const override { return QStringLiteral(#Cls); } \
        bool shouldLogMessage() const override { return Logged; }           \
    };

KMS_EMPTY_MESSAGE(KMSClipboardEndMessage, KMSTypeClipboardEnd, true)
KMS_EMPTY_MESSAGE(KMSFileTransmissionFailedMessage, KMSTypeFileFailed, true)
KMS_EMPTY_MESSAGE(KMSFileTransmissionSendCanceledMessage, KMSTypeFileSendCanceled, true)
KMS_EMPTY_MESSAGE(KMSFileTransmissionReceiveCanceledMessage, KMSTypeFileReceiveCanceled, true)
KMS_EMPTY_MESSAGE(KMSFileTransmissionReceiverReady, KMSTypeFileReceiverReady, true)
KMS_EMPTY_MESSAGE(KMSFileTransmissionIsReceiverReadyMessage, KMSTypeFileIsReceiverReady, true)
KMS_EMPTY_MESSAGE(KMSDisplayResolutionRequestMessage, KMSTypeDisplayResolutionRequest, true)
KMS_EMPTY_MESSAGE(KMSDeviceNameRequestMessage, KMSTypeDeviceNameRequest, true)
KMS_EMPTY_MESSAGE(KMSDataCommonRequestEndMessage, KMSTypeDataCommonRequestEnd, false)
KMS_EMPTY_MESSAGE(KMSDataCommonResponseEndMessage, KMSTypeDataCommonResponseEnd, false)

// 0x28:  0 u64 file length | 8 eight zero bytes (skipped on receipt) | 16 UTF-8 name...
class KMSFileTransmissionStartMessage : public KMSMessage {
    KMS_MESSAGE_CLASS(KMSFileTransmissionStartMessage, KMSTypeFileStart)
    static constexpr int kFixedLength = 16;
    quint64 fileLength = 0;
    QString fileName;
    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
};

// 0x29: file data (never logged).
class KMSFileTransmissionStatusMessage : public KMSSegmentMessage {
public:
    KMSFileTransmissionStatusMessage() : KMSSegmentMessage(KMSTypeFileStatus) {}
    QString className() const override { return QStringLiteral("KMSFileTransmissionStatusMessage"); }
    bool shouldLogMessage() const override { return false; }
};

// 0x2A: the UTF-8 file name.
class KMSFileTransmissionEndMessage : public KMSMessage {
    KMS_MESSAGE_CLASS(KMSFileTransmissionEndMessage, KMSTypeFileEnd)
    QString fileName;
    QByteArray payloadData() const override { return fileName.toUtf8(); }
    bool setPropertiesWithPayloadData(const QByteArray& payload) override {
        fileName = QString::fromUtf8(payload);
        return true;
    }
};

// 0x33:  0 u8 orientation (Vertical, Horizontal) | 1 s32 width | 5 s32 height   (9 bytes)
class KMSDisplayResolutionMessage : public KMSMessage {
    KMS_MESSAGE_CLASS(KMSDisplayResolutionMessage, KMSTypeDisplayResolution)
    static constexpr int kPayloadLength = 9;
    QString orientation = KMSDisplayOrientationVertical;
    qint32 width = 0;
    qint32 height = 0;
    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
};

// 0x34: the UTF-8 device name, no terminator.
class KMSDeviceNameMessage : public KMSMessage {
    KMS_MESSAGE_CLASS(KMSDeviceNameMessage, KMSTypeDeviceName)
    QString deviceName;
    QByteArray payloadData() const override { return deviceName.toUtf8(); }
    bool setPropertiesWithPayloadData(const QByteArray& payload) override {
        deviceName = QString::fromUtf8(payload);
        return true;
    }
};

// 0x5A: one packet of the key-exchange library, carried unchanged.
class KMSSecurityKeyExchangeMessage : public KMSSegmentMessage {
public:
    KMSSecurityKeyExchangeMessage() : KMSSegmentMessage(KMSTypeSecurityKeyExchange) {}
    QString className() const override { return QStringLiteral("KMSSecurityKeyExchangeMessage"); }
};

// 0x5B: one protected record whose plaintext is a complete KMS packet (never logged).
class KMSEncryptedMessage : public KMSSegmentMessage {
public:
    KMSEncryptedMessage() : KMSSegmentMessage(KMSTypeEncrypted) {}
    QString className() const override { return QStringLiteral("KMSEncryptedMessage"); }
    bool shouldLogMessage() const override { return false; }
};

// 0x64 / 0x67:  0 u32 request id | 4 u64 total JSON length   (12 bytes)
class KMSDataCommonRequestStartMessage : public KMSMessage {
    KMS_MESSAGE_CLASS(KMSDataCommonRequestStartMessage, KMSTypeDataCommonRequestStart)
    static constexpr int kPayloadLength = 12;
    quint32 requestId = 0;
    quint64 dataLength = 0;
    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
    bool shouldLogMessage() const override { return false; }
};
class KMSDataCommonResponseStartMessage : public KMSDataCommonRequestStartMessage {
public:
    KMSDataCommonResponseStartMessage() : KMSDataCommonRequestStartMessage(KMSTypeDataCommonResponseStart) {}
    QString className() const override { return QStringLiteral("KMSDataCommonResponseStartMessage"); }
};

// 0x65 / 0x68: one piece of the JSON text (never logged).
class KMSDataCommonRequestBufferMessage : public KMSSegmentMessage {
public:
    KMSDataCommonRequestBufferMessage() : KMSSegmentMessage(KMSTypeDataCommonRequestBuffer) {}
    QString className() const override { return QStringLiteral("KMSDataCommonRequestBufferMessage"); }
    bool shouldLogMessage() const override { return false; }

protected:
    explicit KMSDataCommonRequestBufferMessage(quint8 type) : KMSSegmentMessage(type) {}
};
class KMSDataCommonResponseBufferMessage : public KMSDataCommonRequestBufferMessage {
public:
    KMSDataCommonResponseBufferMessage()
        : KMSDataCommonRequestBufferMessage(KMSTypeDataCommonResponseBuffer) {}
    QString className() const override { return QStringLiteral("KMSDataCommonResponseBufferMessage"); }
};
