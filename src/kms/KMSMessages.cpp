#include "kms/KMSMessages.h"

#include <mutex>

using namespace KMSBytes;

namespace {

const QStringList& workingDevices() {
    static const QStringList list{KMSWorkingDevicePC, KMSWorkingDevicePhone};
    return list;
}
const QStringList& keyboardActions() {
    static const QStringList list{KMSKeyboardActionTypeDown, KMSKeyboardActionTypeUp};
    return list;
}
const QStringList& keyboardEncodings() {
    static const QStringList list{KMSKeyboardEncodeTypeScancode, KMSKeyboardEncodeTypeUTF8,
                                  KMSKeyboardEncodeTypeASCII};
    return list;
}
const QStringList& orientations() {
    static const QStringList list{KMSDisplayOrientationVertical, KMSDisplayOrientationHorizontal};
    return list;
}

struct MouseEvent {
    int code;
    const QString* type;
};
const MouseEvent kMouseEvents[] = {
    {0, &KMSMouseEventTypeMove},        {1, &KMSMouseEventTypeLeftUp},       {2, &KMSMouseEventTypeLeftDown},
    {3, &KMSMouseEventTypeRightUp},     {4, &KMSMouseEventTypeRightDown},    {7, &KMSMouseEventTypeScrollUp},
    {8, &KMSMouseEventTypeScrollDown},  {9, &KMSMouseEventTypeMoveFileDrag}, {10, &KMSMouseEventTypeFileDrop},
    {11, &KMSMouseEventTypeScrollLeft}, {12, &KMSMouseEventTypeScrollRight},
};

// The position of a value in its list as one byte; values outside the list write 0.
char indexByte(const QStringList& list, const QString& value) {
    return char(std::max<qsizetype>(0, list.indexOf(value)));
}

// The list element at a received index; false when the index is outside the list.
bool elementAt(const QStringList& list, const QByteArray& payload, int offset, QString& out) {
    const int index = uchar(payload[offset]);
    if (index >= list.size()) {
        return false;
    }
    out = list[index];
    return true;
}

template <class T>
void add() {
    KMSMessage::registerMessageClass(T::kType, T().className(), [] { return std::make_shared<T>(); });
}
template <class T>
void add(quint8 type) {
    KMSMessage::registerMessageClass(type, T().className(), [] { return std::make_shared<T>(); });
}

}  // namespace

int kmsMouseEventCode(const QString& eventType) {
    for (const auto& e : kMouseEvents) {
        if (*e.type == eventType) {
            return e.code;
        }
    }
    return -1;
}

QString kmsMouseEventType(int code) {
    for (const auto& e : kMouseEvents) {
        if (e.code == code) {
            return *e.type;
        }
    }
    return {};
}

void registerKMSMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        add<KMSHeartBeatMessage>(KMSTypeHeartBeat);
        add<KMSChangeWorkingDeviceMessage>();
        add<KMSConfirmConnectedMessage>(KMSTypeConfirmConnected);
        add<KMSHeartBeatResponseMessage>(KMSTypeHeartBeatResponse);
        add<KMSMouseMessage>();
        add<KMSKeyboardMessage>();
        add<KMSDataCommonRequest>();
        // 0x1F (KMSDataCommonResponse) is deliberately not registered.
        add<KMSClipboardStartMessage>();
        add<KMSClipboardBufferMessage>(KMSTypeClipboardBuffer);
        add<KMSClipboardEndMessage>(KMSTypeClipboardEnd);
        add<KMSFileTransmissionStartMessage>();
        add<KMSFileTransmissionStatusMessage>(KMSTypeFileStatus);
        add<KMSFileTransmissionEndMessage>();
        add<KMSFileTransmissionFailedMessage>(KMSTypeFileFailed);
        add<KMSFileTransmissionSendCanceledMessage>(KMSTypeFileSendCanceled);
        add<KMSFileTransmissionReceiveCanceledMessage>(KMSTypeFileReceiveCanceled);
        add<KMSFileTransmissionReceiverReady>(KMSTypeFileReceiverReady);
        add<KMSFileTransmissionIsReceiverReadyMessage>(KMSTypeFileIsReceiverReady);
        add<KMSDisplayResolutionMessage>();
        add<KMSDeviceNameMessage>();
        add<KMSDisplayResolutionRequestMessage>(KMSTypeDisplayResolutionRequest);
        add<KMSDeviceNameRequestMessage>(KMSTypeDeviceNameRequest);
        add<KMSSecurityKeyExchangeMessage>(KMSTypeSecurityKeyExchange);
        add<KMSEncryptedMessage>(KMSTypeEncrypted);
        add<KMSDataCommonRequestStartMessage>();
        add<KMSDataCommonRequestBufferMessage>(KMSTypeDataCommonRequestBuffer);
        add<KMSDataCommonRequestEndMessage>(KMSTypeDataCommonRequestEnd);
        add<KMSDataCommonResponseStartMessage>(KMSTypeDataCommonResponseStart);
        add<KMSDataCommonResponseBufferMessage>(KMSTypeDataCommonResponseBuffer);
        add<KMSDataCommonResponseEndMessage>(KMSTypeDataCommonResponseEnd);
    });
}

// ---- payloads ----

QByteArray KMSChangeWorkingDeviceMessage::payloadData() const {
    return QByteArray(1, indexByte(workingDevices(), workingDevice));
}

bool KMSChangeWorkingDeviceMessage::setPropertiesWithPayloadData(const QByteArray& payload) {
    return payload.size() >= 1 && elementAt(workingDevices(), payload, 0, workingDevice);
}

QByteArray KMSMouseMessage::payloadData() const {
    QByteArray out;
    out.append('\0').append(char(std::max(0, kmsMouseEventCode(eventType))));
    appendU32BE(out, quint32(xPos));
    appendU32BE(out, quint32(yPos));
    return out;
}

bool KMSMouseMessage::setPropertiesWithPayloadData(const QByteArray& payload) {
    if (payload.size() < kPayloadLength) {
        return false;
    }
    eventType = kmsMouseEventType(uchar(payload[1]));
    xPos = qint32(readU32BE(payload, 2));
    yPos = qint32(readU32BE(payload, 6));
    return true;
}

QByteArray KMSKeyboardMessage::payloadData() const {
    QByteArray out;
    out.append('\0')
        .append(indexByte(keyboardActions(), actionType))
        .append(indexByte(keyboardEncodings(), encodeType));
    appendU32LE(out, keyCode);
    return out;
}

bool KMSKeyboardMessage::setPropertiesWithPayloadData(const QByteArray& payload) {
    if (payload.size() < kPayloadLength || !elementAt(keyboardActions(), payload, 1, actionType) ||
        !elementAt(keyboardEncodings(), payload, 2, encodeType)) {
        return false;
    }
    keyCode = readU32LE(payload, 3);
    return true;
}

QByteArray KMSDataCommonRequest::payloadData() const {
    QByteArray out;
    appendU32BE(out, requestId);
    out.append(data);
    return out;
}

bool KMSDataCommonRequest::setPropertiesWithPayloadData(const QByteArray& payload) {
    if (payload.size() < 4) {
        return false;
    }
    requestId = readU32BE(payload, 0);
    data = payload.mid(4);
    return true;
}

QByteArray KMSClipboardStartMessage::payloadData() const {
    QByteArray out;
    appendU32BE(out, clipboardDataLength);
    return out;
}

bool KMSClipboardStartMessage::setPropertiesWithPayloadData(const QByteArray& payload) {
    if (payload.size() < 4) {
        return false;
    }
    clipboardDataLength = readU32BE(payload, 0);
    return true;
}

QByteArray KMSFileTransmissionStartMessage::payloadData() const {
    QByteArray out;
    appendU64BE(out, fileLength);
    out.append(QByteArray(8, '\0'));
    out.append(fileName.toUtf8());
    return out;
}

bool KMSFileTransmissionStartMessage::setPropertiesWithPayloadData(const QByteArray& payload) {
    if (payload.size() < kFixedLength) {
        return false;
    }
    fileLength = readU64BE(payload, 0);
    fileName = QString::fromUtf8(payload.mid(kFixedLength));
    return true;
}

QByteArray KMSDisplayResolutionMessage::payloadData() const {
    QByteArray out(1, indexByte(orientations(), orientation));
    appendU32BE(out, quint32(width));
    appendU32BE(out, quint32(height));
    return out;
}

bool KMSDisplayResolutionMessage::setPropertiesWithPayloadData(const QByteArray& payload) {
    if (payload.size() < kPayloadLength || !elementAt(orientations(), payload, 0, orientation)) {
        return false;
    }
    width = qint32(readU32BE(payload, 1));
    height = qint32(readU32BE(payload, 5));
    return true;
}

QByteArray KMSDataCommonRequestStartMessage::payloadData() const {
    QByteArray out;
    appendU32BE(out, requestId);
    appendU64BE(out, dataLength);
    return out;
}

bool KMSDataCommonRequestStartMessage::setPropertiesWithPayloadData(const QByteArray& payload) {
    if (payload.size() < kPayloadLength) {
        return false;
    }
    requestId = readU32BE(payload, 0);
    dataLength = readU64BE(payload, 4);
    return true;
}
