// The channel's sending paths: which transport each message takes and which are wrapped on
// Wi-Fi, the pointer queue with at most three messages in flight, keys, the data-common and
// clipboard streams, file messages, and the write tags that drive them.
#include <QFileInfo>
#include <QPointer>
#include <chrono>

#include "foundation/PhoneKeyDefaults.h"
#include "foundation/VynDeskLogger.h"
#include "kms/KMSCommunicator.h"

namespace {

qint64 sendStampNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- posting ----

std::shared_ptr<KMSEncryptedMessage> KMSCommunicator::encryptMessage(const KMSMessage& message) {
    QByteArray plain = message.data();
    if (plain.isEmpty() || plain.size() > kMaxWrappedPlaintext) {
        return nullptr;
    }
    int length = 0;
    char* recordBytes = securityHandler_.encryptData(plain.data(), int(plain.size()),
                                                     length);  // sets length before it is read
    SecurityBuffer record(recordBytes, length);
    plain.fill('\0');
    if (!record) {
        return nullptr;
    }
    auto wrapped = std::make_shared<KMSEncryptedMessage>();
    wrapped->segment = QByteArray(reinterpret_cast<const char*>(record.bytes()), record.length);
    return wrapped;
}

bool KMSCommunicator::postMessage(const KMSMessage& message, bool securely, qint64 tag) {
    if (state() != Started || !mainSocket_) {
        return false;
    }
    if (securely && isWifi()) {
        auto wrapped = encryptMessage(message);
        if (!wrapped) {
            if (message.shouldLogMessage()) {
                VYN_LOG("KMS Encrypted original message: %s", qPrintable(message.description()));
            }
            VYN_LOG("KMS: %s not sent: the key exchange gave no record for it",
                    qPrintable(message.className()));
            return false;
        }
        sendStamps_.wrappedNs = sendStampNow();
        const bool posted = postOnMainConnection(*wrapped, tag);
        sendStamps_.writtenNs = sendStampNow();
        // Logged once the record has left: the entry (an open, an append and a close of the log
        // file) took longer than wrapping and writing the key together, and on a busy disk far
        // longer.
        if (message.shouldLogMessage()) {
            VYN_LOG("KMS Encrypted original message: %s", qPrintable(message.description()));
        }
        return posted;
    }
    return postOnMainConnection(message, tag);
}

bool KMSCommunicator::postOnMainConnection(const KMSMessage& message, qint64 tag) {
    // A message without a completion to wait for (a key, a heartbeat, a stream's start or end) is
    // handed to the kernel during the call when nothing of the connection waits before it, so a
    // key leaves at once instead of on the loop's next turn, behind whatever else that turn runs.
    // A tagged one keeps its completion, which drives its queue, on a later turn.
    if (tag == KMSWriteTagNone) {
        return mainSocket_->postMessageNow(message, tag);
    }
    return mainSocket_->postMessage(message, tag);
}

bool KMSCommunicator::postFileTransferMessage(const KMSMessage& message, bool securely, qint64 tag) {
    if (state() != Started || !fileSocket_) {
        return false;
    }
    if (securely && isWifi()) {
        auto wrapped = encryptMessage(message);
        return wrapped && fileSocket_->postMessage(*wrapped, tag);
    }
    return fileSocket_->postMessage(message, tag);
}

bool KMSCommunicator::postClipboardPiece(const KMSClipboardBufferMessage& piece, qint64 tag) {
    if (state() != Started || !mainSocket_) {
        return false;
    }
    // Each piece goes once the previous one has been written, and it is written once the kernel
    // holds it: handed over during the call, its completion comes on the next turn of the loop.
    // Whatever waits for that turn (a pointer move) goes between two pieces.
    QByteArray packet;
    if (isWifi()) {
        auto wrapped = encryptMessage(piece);
        if (!wrapped) {
            VYN_LOG("KMS: %s not sent: the key exchange gave no record for it",
                    qPrintable(piece.className()));
            return false;
        }
        packet = wrapped->data();
    } else {
        packet = piece.data();
    }
    // Pieces that follow each other go to the phone in full segments, not one small one each.
    const bool more = clipboardSender_ && clipboardSender_->hasMoreData();
    return mainSocket_->postPacketNow(packet, tag, more);
}

bool KMSCommunicator::postMessageAnyway(const KMSMessage& message) {
    return mainSocket_ && mainSocket_->postMessage(message, KMSWriteTagNone);
}

bool KMSCommunicator::postUdpMessage(const KMSMessage& message, qint64 tag) {
    if (state() != Started || !udpSocket_) {
        return false;
    }
    const QByteArray packet = message.data();
    if (packet.isEmpty()) {
        return false;
    }
    if (message.shouldLogMessage()) {
        VYN_LOG("KMS UDP WRITE: %s", qPrintable(message.description()));
    }
    if (udpSocket_->write(packet) != packet.size()) {
        return false;
    }
    // The datagram is with the kernel: a tag's completion comes on the next turn of the loop, so
    // no queue is drained from inside the call that filled it.
    if (tag != KMSWriteTagNone) {
        QMetaObject::invokeMethod(
            this, [this, tag] { handleWriteTag(tag); }, Qt::QueuedConnection);
    }
    return true;
}

void KMSCommunicator::kmsTcpSocketOperatorDidWriteMessageWithTag(KMSTcpSocketOperator* op, qint64 tag) {
    if (op == mainSocket_.get()) {
        handleWriteTag(tag);
    }
}

void KMSCommunicator::kmsFileSocketOperatorDidWriteMessageWithTag(KMSFileSocketOperator* op, qint64 tag) {
    QPointer<KMSCommunicator> self(this);
    auto deliver = [self, op, tag] {
        if (self && op == self->fileSocket_.get()) {
            self->handleWriteTag(tag);
        }
    };
    if (isMainThread()) {
        deliver();
    } else {
        QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
    }
}

void KMSCommunicator::handleWriteTag(qint64 tag) {
    const qint64 base = tag & 0xFF;
    const qint64 generation = tag >> 8;
    switch (base) {
        case KMSWriteTagRequest:
        case KMSWriteTagResponse: {
            Stream& stream = base == KMSWriteTagRequest ? requestStream_ : responseStream_;
            if (stream.sender && generation == stream.generation) {
                stream.sender->canSendMoreData();
            }
            break;
        }
        case KMSWriteTagClipboard:
            // A replaced sender's completions carry its old generation and move nothing.
            if (clipboardSender_ && generation == clipboardGeneration_) {
                if (clipboardTurn_) {
                    clipboardPieceWritten_ = true;  // the turn below goes on
                } else {
                    continueClipboard();
                }
            }
            break;
        case KMSWriteTagFile:
            if (services_.delegate && generation == startGeneration_) {
                services_.delegate->kmsCommunicatorCanSendMoreFileData(this);
            }
            break;
        case KMSWriteTagMouse:
            if (generation == startGeneration_ && mouseInFlight_ > 0) {
                --mouseInFlight_;
                sendPendingMouseMessages();
            }
            break;
        default:
            break;
    }
}

// ---- pointer ----

void KMSCommunicator::sendMouseMessageWithTypeXY(const QString& eventType, quint32 x, quint32 y) {
    if (!mouseQueue_) {
        return;  // not running
    }
    if (eventType == KMSMouseEventTypeMove || eventType == KMSMouseEventTypeMoveFileDrag) {
        if (auto last = mouseQueue_->lastObject(); last && last->eventType == eventType) {
            mouseQueue_->removeLastObject();
        }
    }
    auto message = std::make_shared<KMSMouseMessage>();
    message->eventType = eventType;
    message->xPos = qint32(x);
    message->yPos = qint32(y);
    mouseQueue_->enqueue(message);
    sendPendingMouseMessages();
}

void KMSCommunicator::sendPendingMouseMessages() {
    while (mouseQueue_ && mouseInFlight_ < kMaxMouseInFlight && mouseQueue_->count() > 0) {
        auto message = mouseQueue_->dequeue();
        ++mouseInFlight_;
        if (isWifi()) {
            // A datagram is written once the kernel has taken it, which the send itself tells: its
            // slot is free again at once. Waiting for a turn of the loop instead kept three slots
            // taken through any burst of moves posted in one go (a stalled main thread catching
            // up) and merged moves away while the link kept up.
            const bool handed = postUdpMessage(*message);
            --mouseInFlight_;
            if (!handed && state() != Started) {
                return;
            }
            continue;
        }
        if (!postMessage(*message, false, taggedWith(KMSWriteTagMouse, startGeneration_))) {
            // Dropped or failed: no completion will ever come for it, so its slot is freed now and
            // the pointer never freezes after a few losses.
            --mouseInFlight_;
            if (state() != Started) {
                return;
            }
        }
    }
}

// ---- keys and focus ----

void KMSCommunicator::sendKeyboardWithActionEncodeKeyCode(const QString& action, const QString& encode,
                                                          quint32 keyCode) {
    KMSKeyboardMessage message;
    message.actionType = action;
    message.encodeType = encode;
    message.keyCode = keyCode;
    postMessage(message, true);
}

void KMSCommunicator::sendKeyboardDownWithScancode(qint64 scanCode) {
    if (services_.session && services_.session->fullScreenButtonsHidden()) {
        services_.session->showFullScreenButtons();
        return;
    }
    if (scanCode == -1 || scanCode == -2) {
        return;
    }
    sendKeyboardWithActionEncodeKeyCode(KMSKeyboardActionTypeDown, KMSKeyboardEncodeTypeScancode,
                                        quint32(scanCode));
}

void KMSCommunicator::sendKeyboardUpWithScancode(qint64 scanCode) {
    if (scanCode == -2) {
        post("ENABLE_PTL");
        return;
    }
    if (scanCode == -1) {
        post("ENABLE_KMS");
        return;
    }
    sendKeyboardWithActionEncodeKeyCode(KMSKeyboardActionTypeUp, KMSKeyboardEncodeTypeScancode,
                                        quint32(scanCode));
}

void KMSCommunicator::sendPTLKeyUpOnKMS(qint64 scanCode, bool isModifier) {
    if (isModifier) {
        return;
    }
    if (scanCode == -2) {
        post("ENABLE_PTL");
    } else if (scanCode == -1) {
        post("ENABLE_KMS");
    }
}

// The right and wheel buttons' phone keys are stored under fixed keys (never a translated text,
// which would lose the user's choice at a change of language), the ones the first-launch page writes.
void KMSCommunicator::sendMouseButtonAsKey(const char* settingKey, bool down) {
    const qint64 scanCode =
        services_.userDefaults ? services_.userDefaults->value(QLatin1String(settingKey)).toLongLong() : 0;
    if (down) {
        sendKeyboardDownWithScancode(scanCode);
    } else {
        sendKeyboardUpWithScancode(scanCode);
    }
}

void KMSCommunicator::sendMouseRightDown() {
    sendMouseButtonAsKey(PhoneKeyDefaults::kRightMouseButtonKey, true);
}
void KMSCommunicator::sendMouseRightUp() {
    sendMouseButtonAsKey(PhoneKeyDefaults::kRightMouseButtonKey, false);
}
void KMSCommunicator::sendMouseMiddleDown() {
    sendMouseButtonAsKey(PhoneKeyDefaults::kMouseWheelButtonKey, true);
}
void KMSCommunicator::sendMouseMiddleUp() {
    sendMouseButtonAsKey(PhoneKeyDefaults::kMouseWheelButtonKey, false);
}

void KMSCommunicator::sendLockEventToDevice() {
    VYN_LOG("[Lock] Sending the lock event to device");
    sendKeyboardDownWithScancode(125);
    sendKeyboardDownWithScancode(38);
    sendKeyboardUpWithScancode(38);
    sendKeyboardUpWithScancode(125);
    VYN_LOG("[Lock] Lock event sending finished");
}

void KMSCommunicator::screenIsLocked() {
    VYN_LOG("[Lock] Lock observe from system");
    if (services_.session && services_.session->phoneWindowIsKeyAndShown()) {
        sendLockEventToDevice();
    }
}

void KMSCommunicator::macLockingFound() {
    VYN_LOG("[Lock] Lock observe from key event");
    sendKeyboardUpWithScancode(29);
    sendLockEventToDevice();
}

void KMSCommunicator::sendDummyEventForResume() {
    sendKeyboardDownWithScancode(29);
    sendKeyboardUpWithScancode(29);
}

void KMSCommunicator::sendFocusIn() {
    KMSChangeWorkingDeviceMessage message;
    message.workingDevice = KMSWorkingDevicePhone;
    postMessage(message);
}

void KMSCommunicator::sendFocusOut() {
    KMSChangeWorkingDeviceMessage message;
    message.workingDevice = KMSWorkingDevicePC;
    postMessage(message);
}

// ---- data-common streams ----

void KMSCommunicator::continueClipboard() {
    // Each piece goes once the previous one has been written. A piece the kernel took during its
    // post is written at once, so a few follow in the same turn of the loop; then the turn ends,
    // and what waits for the loop (a pointer move) goes before the next pieces.
    const qint64 generation = clipboardGeneration_;
    clipboardTurn_ = true;
    for (int pieces = 0; clipboardSender_ && generation == clipboardGeneration_; ++pieces) {
        if (pieces == kClipboardPiecesPerTurn) {
            QPointer<KMSCommunicator> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, generation] {
                    if (self && self->clipboardSender_ && generation == self->clipboardGeneration_ &&
                        !self->clipboardTurn_) {
                        self->continueClipboard();
                    }
                },
                Qt::QueuedConnection);
            break;
        }
        clipboardPieceWritten_ = false;
        clipboardSender_->canSendMoreData();
        if (!clipboardPieceWritten_) {
            break;  // it waits in the socket's buffer, and its completion goes on; or the text is done
        }
    }
    clipboardTurn_ = false;
}

void KMSCommunicator::sendDataCommonRequestMessage(std::shared_ptr<KMSDataCommonMessage> message) {
    enqueue(requestStream_, std::move(message));
}

void KMSCommunicator::sendDataCommonResponseMessage(std::shared_ptr<KMSDataCommonMessage> message) {
    enqueue(responseStream_, std::move(message));
}

void KMSCommunicator::enqueue(Stream& stream, std::shared_ptr<KMSDataCommonMessage> message) {
    if (!message || state() != Started) {
        return;  // queued messages live for one start only
    }
    stream.queue.push_back(std::move(message));
    startNext(stream);
}

void KMSCommunicator::startNext(Stream& stream) {
    while (!stream.sender && !stream.queue.empty() && state() == Started) {
        auto message = std::move(stream.queue.front());
        stream.queue.pop_front();
        QByteArray json;
        try {
            json = message->jsonData();
        } catch (const DictionaryCompanionException& e) {
            VYN_LOG("KMS: %s not sent: %s", qPrintable(message->className()), qPrintable(e.name()));
            continue;
        }
        VYN_LOG("KMS DATA COMMON %s (WILL SEND): %s", stream.isResponse ? "RESPONSE" : "REQUEST",
                qPrintable(message->description()));
        std::unique_ptr<KMSDataCommonRequestStartMessage> start =
            stream.isResponse ? std::make_unique<KMSDataCommonResponseStartMessage>()
                              : std::make_unique<KMSDataCommonRequestStartMessage>();
        start->requestId = requestId_++;
        start->dataLength = quint64(json.size());
        postMessage(*start);
        stream.generation = ++senderGeneration_;
        stream.sender = MTOperator::create<MTInMemoryBufferSender>(json);
        stream.sender->setDelegate(this);
        startChildOperator(stream.sender);
    }
}

KMSCommunicator::Stream* KMSCommunicator::streamOf(MTBufferSender* sender) {
    if (sender && sender == requestStream_.sender.get()) {
        return &requestStream_;
    }
    if (sender && sender == responseStream_.sender.get()) {
        return &responseStream_;
    }
    return nullptr;
}

void KMSCommunicator::bufferSenderShouldSendData(MTBufferSender* sender, const QByteArray& piece) {
    if (Stream* stream = streamOf(sender)) {
        std::unique_ptr<KMSSegmentMessage> buffer;
        if (stream->isResponse) {
            buffer = std::make_unique<KMSDataCommonResponseBufferMessage>();
        } else {
            buffer = std::make_unique<KMSDataCommonRequestBufferMessage>();
        }
        buffer->segment = piece;
        const qint64 tag =
            taggedWith(stream->isResponse ? KMSWriteTagResponse : KMSWriteTagRequest, stream->generation);
        if (!postMessage(*buffer, true, tag)) {
            // No completion will come: the text is abandoned and the stream goes on.
            finishStreamMessage(*stream);
        }
        return;
    }
    if (sender && sender == clipboardSender_.get()) {
        KMSClipboardBufferMessage buffer;
        buffer.segment = piece;
        if (!postClipboardPiece(buffer, taggedWith(KMSWriteTagClipboard, clipboardGeneration_))) {
            postMessage(KMSClipboardEndMessage());
            releaseLater(std::move(clipboardSender_));
        }
    }
}

void KMSCommunicator::bufferSenderDidFinish(MTBufferSender* sender) {
    if (Stream* stream = streamOf(sender)) {
        finishStreamMessage(*stream);
        return;
    }
    if (sender && sender == clipboardSender_.get()) {
        postMessage(KMSClipboardEndMessage());
        // Kept (stopped) until the next text replaces it; later completions find no sender.
        releaseLater(std::move(clipboardSender_));
    }
}

void KMSCommunicator::finishStreamMessage(Stream& stream) {
    if (stream.isResponse) {
        postMessage(KMSDataCommonResponseEndMessage());
    } else {
        postMessage(KMSDataCommonRequestEndMessage());
    }
    releaseLater(std::move(stream.sender));
    // The next message starts from the loop, not from inside the sender's call.
    QPointer<KMSCommunicator> self(this);
    Stream* target = &stream;
    QMetaObject::invokeMethod(
        this,
        [self, target] {
            if (self) {
                self->startNext(*target);
            }
        },
        Qt::QueuedConnection);
}

void KMSCommunicator::requestTerminalInfo() {
    auto message = std::make_shared<KMSTerminalInfoRequestMessage>();
    QVariantList infos;
    for (const QString& info : KMSTerminalInfoRequestMessage::defaultRequestInfos()) {
        infos.append(info);
    }
    message->setValue("requestInfos", infos);
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::requestFeatureList() {
    auto message = std::make_shared<KMSFeatureListRequestMessage>();
    message->setValue("param", QStringLiteral("KMS_FT_SUPPORTED"));
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::enableScreenManager(bool on) {
    auto message = std::make_shared<KMSHookStateEventMessage>();
    message->setValue("isHooking", on ? QStringLiteral("true") : QStringLiteral("false"));
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::postKeyboardStateMessageNumLockScrollLock(bool capsLock, bool numLock,
                                                                bool scrollLock) {
    auto message = std::make_shared<KMSKeyboardStateMessage>();
    message->setValue("capsLock", capsLock);
    message->setValue("numLock", numLock);
    message->setValue("scrollLock", scrollLock);
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::sendClipboardWithText(const QString& text) {
    if (state() != Started) {
        return;
    }
    const QByteArray bytes = text.toUtf8();
    KMSClipboardStartMessage start;
    start.clipboardDataLength = quint32(bytes.size());
    postMessage(start);
    // An unfinished earlier text is abandoned: its remaining pieces and its end are not sent.
    releaseLater(std::move(clipboardSender_));
    clipboardGeneration_ = ++senderGeneration_;
    clipboardSender_ = MTOperator::create<MTInMemoryBufferSender>(bytes);
    clipboardSender_->setDelegate(this);
    startChildOperator(clipboardSender_);
}

// ---- file transfer ----

namespace {

QString nameOf(const KMSFileInfo& info) {
    return info.fullPath().isEmpty() ? info.fileName() : info.fullPath();
}

}  // namespace

bool KMSCommunicator::sendWillStartFileTransfer(const KMSFileInfo& info) {
    KMSFileTransmissionStartMessage message;
    message.fileName = nameOf(info);
    message.fileLength = quint64(std::max<qint64>(0, info.fileSize()));
    return postFileTransferMessage(message, false, taggedWith(KMSWriteTagFile, startGeneration_));
}

bool KMSCommunicator::sendFileData(const QByteArray& data) {
    if (state() != Started || !fileSocket_ || data.isEmpty()) {
        return false;
    }
    // The phone takes file data in messages of at most a kilobyte; a block of them goes to the
    // file connection as one write, so the connection's thread, not this one, runs per message.
    const bool wrap = isWifi();
    QByteArray packets;
    packets.reserve(data.size() + (data.size() / kFileDataMessageBytes + 1) *
                                      (KMSMessage::kHeaderLength + (wrap ? kMaxWrappedOverhead : 0)));
    KMSFileTransmissionStatusMessage message;
    for (qsizetype at = 0; at < data.size(); at += kFileDataMessageBytes) {
        const qsizetype n = std::min<qsizetype>(kFileDataMessageBytes, data.size() - at);
        if (wrap) {
            message.segment = data.mid(at, n);
            auto wrapped = encryptMessage(message);
            if (!wrapped) {
                return false;
            }
            packets += wrapped->data();
        } else {
            // The data message's frame, written in place: the block is copied once.
            const int total = int(n) + KMSMessage::kHeaderLength;
            packets.append(char(message.protocolVersion())).append(char(KMSTypeFileStatus));
            packets.append(char(total >> 8)).append(char(total));
            packets.append(data.constData() + at, n);
        }
    }
    return fileSocket_->postPackets(packets, taggedWith(KMSWriteTagFile, startGeneration_));
}

bool KMSCommunicator::sendDidEndFileTransfer(const KMSFileInfo& info) {
    KMSFileTransmissionEndMessage message;
    message.fileName = nameOf(info);
    return postFileTransferMessage(message, false, taggedWith(KMSWriteTagFile, startGeneration_));
}

bool KMSCommunicator::sendDidFailFileTransfer() {
    return postFileTransferMessage(KMSFileTransmissionFailedMessage(), false,
                                   taggedWith(KMSWriteTagFile, startGeneration_));
}

void KMSCommunicator::sendDidCancelFileTransfer() {
    postMessage(KMSFileTransmissionReceiveCanceledMessage());
}

void KMSCommunicator::sendFileTransmissionSendCanceledMessage() {
    postMessage(KMSFileTransmissionSendCanceledMessage(), true);
    if (fileSocket_ && state() == Started) {
        startChildOperator(fileSocket_);  // only an operator that has stopped starts again
    }
}

void KMSCommunicator::replyFileTransferRequestWithIdShouldProceed(qint64 transferId, bool proceed) {
    auto message = std::make_shared<KMSInitFileTransferResponseMessage>();
    message->setValue("transferId", transferId);
    if (!proceed) {
        message->setResult(false);
        auto error = std::make_shared<KMSError>();
        error->setCode(401);
        error->setMessage(QStringLiteral("User canceled"));
        message->setError(error);
    }
    sendDataCommonResponseMessage(message);
}

void KMSCommunicator::sendDragDropFileTransferNotificationWithIdShouldProceed(qint64 transferId,
                                                                              bool proceed) {
    auto message = std::make_shared<KMSDragDropFileTransferNotificationMessage>();
    message->setValue("transferId", transferId);
    message->setResult(proceed);
    sendDataCommonResponseMessage(message);
}

void KMSCommunicator::sendFileTransferRequestErrorWithIdFileOperationDdIDErrorCode(qint64 transferId,
                                                                                   qint64 fileOperation,
                                                                                   qint64 ddID,
                                                                                   qint64 errorCode) {
    sendFileTransferRequestWithIdKmsFileInfosFileOperationDdIDErrorCode(transferId, {}, fileOperation, ddID,
                                                                        errorCode);
}

void KMSCommunicator::sendFileTransferRequestWithIdKmsFileInfosFileOperationDdIDErrorCode(
    qint64 transferId, const KMSFileInfoList& infos, qint64 fileOperation, qint64 ddID, qint64 errorCode) {
    auto message = std::make_shared<KMSInitFileTransferRequestMessage>();
    message->setValue("transferId", transferId);
    message->setValue("DragDropID", ddID);
    message->setValue("fileOperation", fileOperation);
    message->setValue("pcErrorCode", errorCode);
    message->setFileInfos(infos.isEmpty() ? getDefaultKMSFileInfos(errorCode == 760) : infos);
    VYN_LOG("Sending KMSInitFileTransferRequestMessage with %d records", int(infos.size()));
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::sendFileTransferRequestWithIdKmsFileInfosKmsEmptyFoldersFileOperationDdIDErrorCode(
    qint64 transferId, const KMSFileInfoList& infos, const KMSFileInfoList& emptyFolders,
    qint64 fileOperation, qint64 ddID, qint64 errorCode) {
    KMSFileInfoList rewritten;
    for (const auto& original : infos) {
        auto info = std::make_shared<KMSFileInfo>(*original);
        const QString full = info->fullPath();
        const qsizetype cut = std::min(full.size(), info->fileName().size());
        if (info->parentFolder() == QStringLiteral("previous")) {
            info->setParentFolder(full.left(full.size() - cut));
            info->setFileName(QString());
        } else if (!info->parentFolder().isEmpty()) {
            info->setParentFolder(full.left(full.size() - cut));
            if (info->fileSize() < 1) {
                info->setFileName(info->fileName() + QStringLiteral("/"));
            }
        }
        rewritten.append(info);
    }
    rewritten.append(emptyFolders);
    sendFileTransferRequestWithIdKmsFileInfosFileOperationDdIDErrorCode(transferId, rewritten, fileOperation,
                                                                        ddID, errorCode);
}

void KMSCommunicator::cancelOneFileNotificationFileName(qint64 transferId, const QString& fileName) {
    auto message = std::make_shared<KMSCanceledOneFileNotificationMessage>();
    message->setValue("transferId", transferId);
    message->setValue("fileName", fileName);
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::cancelAllFilesNotification(qint64 transferId) {
    auto message = std::make_shared<KMSCanceledAllFilesNotificationMessage>();
    message->setValue("transferId", transferId);
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::sendMeNextFileNotificationFileName(qint64 transferId, const QString& path) {
    auto message = std::make_shared<KMSsendMeNextFileNotificationMessage>();
    message->setValue("transferId", transferId);
    message->setValue("fileName", QFileInfo(path).fileName());
    VYN_LOG("KMSsendMeNextFileNotificationMessage] message sent");
    sendDataCommonRequestMessage(message);
}

KMSFileInfoList KMSCommunicator::getDefaultKMSFileInfos(bool empty) {
    auto info = std::make_shared<KMSFileInfo>();
    if (!empty) {
        info->setFileName(QStringLiteral("TorvaneVyn.png"));
        info->setFileSize(0);
        info->setParentFolder(QString());
        info->setFullPath(QStringLiteral("/Users/TorvaneVyn"));
    }
    return {info};
}
