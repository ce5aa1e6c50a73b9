// The phone's file channel: it answers the computer's offers ("InitFileTransfer" requests) and
// writes what arrives into its receive folder, recording each whole file with its SHA-256; on
// command it offers files of its own (an "InitFileTransfer" request, or a file-browser list) and,
// once the computer accepts, sends them as start, data and end messages, paced by its socket's
// write buffer. On command it also misbehaves: it cancels or fails a file half-way, cancels an
// upload at a given file, refuses an offer, or announces names that must never reach the disk.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include "phonesim/common/RoleProcess.h"
#include "phonesim/kms/PhoneKmsFiles.h"

namespace phonesim::kms {

namespace {

QByteArray num(qint64 v) {
    return QByteArray::number(v);
}

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Reads `bytes` of the file at `fd` from `offset` straight into data messages of at most `chunk`
// bytes each, appended to `out`: every payload lands behind its header, in one read, with no copy
// of the bytes between the file and the socket's write. With `map` (the whole file, mapped, and
// still that long) the bytes are copied from it instead: a read of a file in memory marks each of
// its pages used again, under a lock that the computer's writes of the same pages to its own
// file take too. Returns the bytes read; on a short read the messages end where the data do (the
// last one's header says so), and on none `out` is as it was.
// Writes data messages of at most `chunk` bytes of the mapped file `map`, from `offset`, straight
// to the socket `sock`, in one gathering write per call: the headers from here and the payloads
// from the map, so the kernel's copy into the socket is the only one. What the kernel does not
// take of the last message it took in part is appended to `rest` (for the socket's own buffer,
// which then sends it in order). Returns the file bytes written or in `rest`: 0 when the kernel
// took nothing.
qint64 writeMappedMessages(int sock, const uchar* map, qint64 offset, qint64 bytes, qint64 chunk,
                           QByteArray& rest) {
    const qint64 count = std::min<qint64>((bytes + chunk - 1) / chunk, IOV_MAX / 2);
    std::vector<std::array<char, kHeaderSize>> headers(static_cast<std::size_t>(count));
    std::vector<iovec> pieces(static_cast<std::size_t>(2 * count));
    qint64 total = 0;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 size = std::min(chunk, bytes - i * chunk);
        auto& header = headers[std::size_t(i)];
        header = {char(kProtocolVersion), char(kFileStatus), 0, 0};
        qToBigEndian<quint16>(quint16(size + kHeaderSize), header.data() + 2);
        pieces[std::size_t(2 * i)] = {header.data(), std::size_t(kHeaderSize)};
        pieces[std::size_t(2 * i + 1)] = {const_cast<uchar*>(map + offset + i * chunk), std::size_t(size)};
        total += kHeaderSize + size;
    }
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = pieces.size();
    ssize_t n;
    do {
        n = ::sendmsg(sock, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return 0;  // full, or broken: the socket's own write says which
    }
    // Whole messages, then the rest of the one the write ended in.
    qint64 sentFile = 0;
    qint64 left = n;
    for (qint64 i = 0; i < count && left > 0; ++i) {
        const qint64 size = std::min(chunk, bytes - i * chunk);
        if (left >= kHeaderSize + size) {
            left -= kHeaderSize + size;
            sentFile += size;
            continue;
        }
        const auto& header = headers[std::size_t(i)];
        if (left < kHeaderSize) {
            rest.append(header.data() + left, kHeaderSize - left);
            left = kHeaderSize;
        }
        const qint64 payloadSent = left - kHeaderSize;
        rest.append(reinterpret_cast<const char*>(map + offset + sentFile + payloadSent), size - payloadSent);
        sentFile += size;
        left = 0;
    }
    return sentFile;
}

qint64 readMessagesInto(QByteArray& out, int fd, const uchar* map, qint64 offset, qint64 bytes,
                        qint64 chunk) {
    const qsizetype base = out.size();
    const qint64 count = (bytes + chunk - 1) / chunk;
    out.resize(base + qsizetype(bytes + count * kHeaderSize));
    std::vector<iovec> pieces(std::size_t(std::max<qint64>(count, 0)));
    char* at = out.data() + base;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 size = std::min(chunk, bytes - i * chunk);
        pieces[std::size_t(i)] = {at + kHeaderSize, std::size_t(size)};
        at += kHeaderSize + size;
    }
    ssize_t n = 0;
    if (map) {
        for (const iovec& piece : pieces) {
            std::memcpy(piece.iov_base, map + offset + n, piece.iov_len);
            n += ssize_t(piece.iov_len);
        }
    } else {
        do {
            n = ::preadv(fd, pieces.data(), int(pieces.size()), offset);
        } while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
        out.resize(base);
        return 0;
    }
    // Headers for what was read: whole messages, then the part of one a short read ends in.
    at = out.data() + base;
    for (qint64 left = n; left > 0;) {
        const qint64 size = std::min(chunk, left);
        at[0] = char(kProtocolVersion);
        at[1] = char(kFileStatus);
        qToBigEndian<quint16>(quint16(size + kHeaderSize), at + 2);
        at += kHeaderSize + size;
        left -= size;
    }
    out.resize(at - out.constData());
    return n;
}

QByteArray startPayload(quint64 length, const QString& name) {
    QByteArray payload(16, '\0');
    qToBigEndian<quint64>(length, payload.data());
    return payload + name.toUtf8();
}

// A relative name the phone is willing to write under its receive folder.
bool isTidyRelative(const QString& name) {
    if (name.isEmpty() || name.startsWith('/')) {
        return false;
    }
    for (const QString& part : name.split('/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..") || part == QLatin1String(".")) {
            return false;
        }
    }
    return true;
}

}  // namespace

const QList<PhoneKmsReceivedFile>& PhoneKms::receivedFiles() const {
    return files_->received;
}

// ---- receiving ----

void PhoneKms::onInitFileTransferRequest(const QJsonObject& request) {
    FileChannel& f = *files_;
    const QJsonObject param = request.value("PARAM").toObject();
    const QJsonArray infos = param.value("FileInfo").toArray();
    QJsonObject answer{{"TYPE", "RESP"}, {"MSG", "InitFileTransfer"}};
    if (f.ignoreUploads) {
        record("upload ignored");
        return;
    }
    if (f.refuseUploads) {
        answer.insert("RESULT", false);
        answer.insert("REASON", QJsonObject{{"Code", f.refuseCode}, {"Message", "refused"}});
        answer.insert("PARAM", QJsonObject{{"TransferID", param.value("TransferID")}, {"FileInfo", infos}});
        sendResponseJson(compact(answer));
        record("upload refused " + num(f.refuseCode));
        return;
    }
    f.relativeByFullPath.clear();
    f.folderByFullPath.clear();
    for (const QJsonValue& v : infos) {
        const QJsonObject info = v.toObject();
        const QString full = info.value("fullPath").toString();
        const QString parent = info.value("ParentFolder").toString();
        QString relative = !parent.isEmpty() && full.startsWith(parent) ? full.mid(parent.size())
                                                                        : info.value("Name").toString();
        while (relative.startsWith('/')) {
            relative.remove(0, 1);
        }
        while (relative.endsWith('/')) {
            relative.chop(1);
        }
        f.relativeByFullPath.insert(full, relative);
        f.folderByFullPath.insert(full, info.value("Size").toInteger() == 0);
    }
    f.startedFiles = 0;
    answer.insert("RESULT", true);
    answer.insert("PARAM",
                  QJsonObject{{"TransferID", param.value("TransferID")},
                              {"FileInfo", infos},
                              {"FileTransferErrorCodeFromPC", param.value("FileTransferErrorCodeFromPC")}});
    sendResponseJson(compact(answer));
    record("upload accepted " + num(infos.size()));
}

void PhoneKms::onFileData(QByteArrayView payload, const QByteArray* backing) {
    FileChannel& f = *files_;
    f.currentBytes += payload.size();
    if (options_.hashFiles && backing) {
        f.hash.addData(*backing, payload);
    } else if (options_.hashFiles) {
        f.hash.addData(payload);
    }
    if (f.current) {
        f.current->write(payload.data(), payload.size());
    }
    if (f.cancelUploadAt > 0 && f.startedFiles == f.cancelUploadAt) {
        f.cancelUploadAt = 0;
        writeMain(packet(kFileReceiveCanceled));
        record("sent receive-canceled in " + shownLine(f.currentName.toUtf8()));
    }
}

void PhoneKms::onFileMessage(const QByteArray& line, const Packet& p) {
    FileChannel& f = *files_;
    switch (p.type) {
        case kFileStart: {
            if (p.payload.size() < 16) {
                record(line);  // no file starts: the computer's side refuses such a start too
                return;
            }
            const quint64 length = qFromBigEndian<quint64>(p.payload.constData());
            const QString full = QString::fromUtf8(p.payload.mid(16));
            const QString relative = f.relativeByFullPath.value(full, QFileInfo(full).fileName());
            record(line + " file-start " + shownLine(relative.toUtf8()) + ' ' + num(qint64(length)));
            f.current.reset();
            f.currentName = relative;
            f.currentIsFolder = f.folderByFullPath.value(full, false);
            f.currentBytes = 0;
            f.hash.reset();
            f.receiving = true;
            ++f.startedFiles;
            if (!options_.receiveDir.isEmpty()) {
                if (!isTidyRelative(relative)) {
                    record("refused-name " + shownLine(relative.toUtf8()));
                    return;
                }
                const QString target = options_.receiveDir + '/' + relative;
                if (f.currentIsFolder) {
                    QDir().mkpath(target);
                } else {
                    QDir().mkpath(QFileInfo(target).absolutePath());
                    f.current = std::make_unique<QFile>(target);
                    if (!f.current->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                        record("error cannot write " + shownLine(relative.toUtf8()));
                        f.current.reset();
                    }
                }
            }
            return;
        }
        case kFileStatus:
            if (!f.receiving) {
                record(line + " unexpected");
                return;
            }
            onFileData(p.payload, &p.payload);
            return;
        case kFileEnd: {
            record(line);
            if (!f.receiving) {
                return;
            }
            f.receiving = false;
            if (f.current) {
                f.current->close();
                f.current.reset();
            }
            const QByteArray digest = options_.hashFiles ? f.hash.result().toHex() : QByteArray("-");
            if (!f.currentIsFolder) {
                f.received << PhoneKmsReceivedFile{f.currentName, f.currentBytes, digest};
            }
            record((f.currentIsFolder ? "folder-received " : "file-received ") +
                   shownLine(f.currentName.toUtf8()) + ' ' + num(f.currentBytes) + " sha256=" + digest);
            return;
        }
        case kFileFailed:
        case kFileSendCanceled:
            record(line);
            if (f.receiving && f.current) {
                f.current->remove();
            }
            f.current.reset();
            f.receiving = false;
            return;
        case kFileReceiveCanceled:
            record(line);
            // The computer gave up a download: the phone stops sending.
            if (f.sending || f.waitingForAnswer) {
                f.sending = false;
                f.waitingForAnswer = false;
                f.outFile.reset();
                record("sending stopped by the computer");
            }
            return;
        default:
            record(line);
    }
}

// ---- sending ----

void PhoneKms::onInitFileTransferResponse(const QJsonObject& response) {
    FileChannel& f = *files_;
    const qint64 id = response.value("PARAM").toObject().value("TransferID").toInteger(-1);
    if (!f.waitingForAnswer || id != f.transferId) {
        return;
    }
    f.waitingForAnswer = false;
    if (!response.value("RESULT").toBool()) {
        record("send-refused " + num(id));
        return;
    }
    f.sending = true;
    f.outIndex = 0;
    f.outStarted = false;
    f.outFile.reset();
    if (file_ && file_->socket) {
        connect(file_->socket, &QTcpSocket::bytesWritten, this, &PhoneKms::sendNextFileData,
                Qt::UniqueConnection);
    }
    sendNextFileData();
}

void PhoneKms::onSendMeNextFile(const QJsonObject& notice) {
    FileChannel& f = *files_;
    const QJsonObject param = notice.value("PARAM").toObject();
    const qint64 id = param.value("TransferID").toInteger(-1);
    const QString name = param.value("Name").toString();
    qsizetype index = -1;
    for (qsizetype i = 0; i < f.outgoing.size(); ++i) {
        if (f.outgoing[i].name == name && !f.outgoing[i].path.isEmpty()) {
            index = i;
            break;
        }
    }
    if (!f.dragOffered || id != f.transferId || index < 0 || f.sending) {
        record("refused next-file " + shownLine(name.toUtf8()));
        return;
    }
    f.sending = true;
    f.singleFile = true;
    f.outIndex = int(index);
    f.outStarted = false;
    f.outFile.reset();
    if (file_ && file_->socket) {
        connect(file_->socket, &QTcpSocket::bytesWritten, this, &PhoneKms::sendNextFileData,
                Qt::UniqueConnection);
    }
    sendNextFileData();
}

bool PhoneKms::writeFile(const QByteArray& bytes) {
    if (!file_ || !file_->socket || bytes.isEmpty()) {
        return false;
    }
    file_->socket->write(bytes);
    return true;
}

void PhoneKms::sendNextFileData() {
    FileChannel& f = *files_;
    constexpr qint64 kHighWater = 1 << 20;
    // What one turn sends goes to the socket in one write, the data read straight into it, in an
    // array the socket no longer holds.
    QByteArray* spare = nullptr;
    for (QByteArray& b : f.batches) {
        if (b.isDetached() || b.capacity() == 0) {
            spare = &b;
            break;
        }
    }
    QByteArray own;
    QByteArray& batch = spare ? *spare : own;
    batch.resize(0);  // keeps its room
    struct Flush {
        PhoneKms* phone;
        QByteArray& batch;
        ~Flush() { phone->writeFile(batch); }
    } flush{this, batch};
    auto writeFile = [&batch](const QByteArray& bytes) { batch += bytes; };
    while (f.sending && file_ && file_->socket && file_->socket->bytesToWrite() + batch.size() < kHighWater) {
        if (f.outIndex >= f.outgoing.size()) {
            f.sending = false;
            record("sent-files done " + num(f.outgoing.size()));
            return;
        }
        const FileChannel::Outgoing& out = f.outgoing[f.outIndex];
        const int fileNumber = f.outIndex + 1;
        if (out.path.isEmpty()) {
            ++f.outIndex;  // an empty folder is announced, never sent: the computer creates it
            continue;
        }
        if (!f.outStarted) {
            writeFile(packet(kFileStart, startPayload(quint64(out.size), out.name)));
            f.outStarted = true;
            f.outSent = 0;
            if (!out.path.isEmpty()) {
                f.outFile = std::make_unique<QFile>(out.path);
                f.outMap = nullptr;
                if (!f.outFile->open(QIODevice::ReadOnly)) {
                    record("error cannot read " + shownLine(out.path.toUtf8()));
                    f.sending = false;
                    return;
                }
                // Mapped once; gone with the file. Read once, front to back: its pages need not be
                // marked used again when the map goes.
                f.outMap = out.size > 0 ? f.outFile->map(0, out.size) : nullptr;
                if (f.outMap) {
                    ::madvise(const_cast<uchar*>(f.outMap), size_t(out.size), MADV_SEQUENTIAL);
                }
            }
            continue;
        }
        const bool cancelHere = f.cancelIn == fileNumber || f.failIn == fileNumber;
        if (cancelHere && f.outSent >= out.size / 2) {
            const bool fail = f.failIn == fileNumber;
            writeFile(packet(fail ? kFileFailed : kFileSendCanceled));
            record(QByteArray(fail ? "sent file-failed in " : "sent send-canceled in ") +
                   shownLine(out.name.toUtf8()) + " after " + num(f.outSent));
            f.sending = false;
            f.outFile.reset();
            return;
        }
        // The map only while the file still holds the bytes: past its end it would fault.
        struct stat whole {};
        const bool wholeMap =
            f.outFile && f.outMap && ::fstat(f.outFile->handle(), &whole) == 0 && whole.st_size >= out.size;
        if (wholeMap && f.outSent < out.size && !cancelHere && batch.isEmpty() &&
            file_->socket->bytesToWrite() == 0) {
            // Nothing waits in the socket's own buffer: the data go from the map to the kernel's
            // buffer, while it takes them. Once it is full, the next message goes through the
            // socket's own buffer: its written signal brings the next turn.
            const qint64 want = std::min<qint64>(options_.fileChunk, kMaxPayloadSize);
            const int sock = int(file_->socket->socketDescriptor());
            qint64 n = 0;
            for (qint64 wrote = 1; wrote > 0 && batch.isEmpty() && f.outSent + n < out.size;) {
                wrote =
                    writeMappedMessages(sock, f.outMap, f.outSent + n, out.size - f.outSent - n, want, batch);
                n += wrote;
            }
            if (f.outSent + n < out.size && batch.isEmpty()) {
                n += readMessagesInto(batch, f.outFile->handle(), f.outMap, f.outSent + n,
                                      std::min(want, out.size - f.outSent - n), want);
            }
            f.outSent += n;
            if (f.outSent < out.size) {
                return;
            }
            continue;
        }
        if (f.outFile && f.outSent < out.size) {
            qint64 want = std::min<qint64>(options_.fileChunk, kMaxPayloadSize);
            qint64 messages = 1;
            if (cancelHere) {
                want = std::min<qint64>(want, std::max<qint64>(1, out.size / 2 - f.outSent));
            } else {
                // The turn's data in one read of the file: a read per message cost the phone more
                // than the data did.
                const qint64 room = kHighWater - file_->socket->bytesToWrite() - batch.size();
                messages = std::clamp<qint64>(room / (want + kHeaderSize), 1, IOV_MAX);
            }
            const qint64 bytes = std::min(out.size - f.outSent, messages * want);
            // The map only while the file still holds the bytes: past its end it would fault.
            struct stat st {};
            const int fd = f.outFile->handle();
            const bool mapped = f.outMap && ::fstat(fd, &st) == 0 && st.st_size >= f.outSent + bytes;
            const qint64 n = readMessagesInto(batch, fd, mapped ? f.outMap : nullptr, f.outSent, bytes, want);
            if (n <= 0) {
                record("error short read " + shownLine(out.path.toUtf8()));
                f.sending = false;
                return;
            }
            f.outSent += n;
            continue;
        }
        writeFile(packet(kFileEnd, out.name.toUtf8()));
        record("sent file " + shownLine(out.name.toUtf8()) + ' ' + num(f.outSent));
        f.outFile.reset();
        f.outStarted = false;
        ++f.outIndex;
        if (f.singleFile) {
            f.sending = false;
            return;
        }
    }
}

std::optional<QString> PhoneKms::fileCommand(const QList<QByteArray>& w) {
    FileChannel& f = *files_;
    const QByteArray& verb = w.value(0);
    if (verb == "upload-answer" && w.size() >= 2) {
        f.refuseUploads = w[1] == "refuse";
        f.ignoreUploads = w[1] == "ignore";
        f.refuseCode = w.value(2).toInt();
        return QString();
    }
    if (verb == "cancel-upload-at" && w.size() == 2) {
        f.cancelUploadAt = w[1].toInt();
        return QString();
    }
    const bool drag = verb == "drag" && w.size() >= 2;
    const bool sendFiles = (verb == "send-files" || drag) && w.size() >= 2;
    const bool sendNamed = verb == "send-named" && w.size() >= 3;
    if (!sendFiles && !sendNamed) {
        return std::nullopt;
    }
    if (!hasMainConnection() || !file_ || !file_->socket) {
        return QStringLiteral("no connection from the computer");
    }
    if (f.sending || f.waitingForAnswer) {
        return QStringLiteral("a set is on its way");
    }
    const bool browser = w.contains("browser");
    f.outgoing.clear();
    f.cancelIn = 0;
    f.failIn = 0;
    for (int i = 1; i + 1 < w.size(); ++i) {
        if (w[i] == "cancel-in") {
            f.cancelIn = w[i + 1].toInt();
        } else if (w[i] == "fail-in") {
            f.failIn = w[i + 1].toInt();
        }
    }
    if (sendNamed) {
        const QFileInfo source(QString::fromUtf8(w[2]));
        if (!source.isFile()) {
            return QStringLiteral("no such file");
        }
        f.outgoing << FileChannel::Outgoing{QString::fromUtf8(w[1]), source.absoluteFilePath(),
                                            source.size()};
    } else {
        const QString dir = QFileInfo(QString::fromUtf8(w[1])).absoluteFilePath();
        if (!QFileInfo(dir).isDir()) {
            return QStringLiteral("no such folder");
        }
        // Sorted, so that runs compare; folders that hold nothing travel as "name/:@@:" of size 0.
        QStringList items;
        QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            items << it.next();
        }
        items.sort();
        for (const QString& item : items) {
            const QFileInfo fi(item);
            const QString relative = item.mid(dir.size() + 1);
            if (fi.isDir()) {
                if (browser && QDir(item).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                    f.outgoing << FileChannel::Outgoing{relative + "/:@@:", QString(), 0};
                }
            } else {
                f.outgoing << FileChannel::Outgoing{relative, item, fi.size()};
            }
        }
    }
    QJsonArray infos;
    for (const auto& out : f.outgoing) {
        infos << QJsonObject{{"Name", out.name}, {"Size", out.size}, {"ParentFolder", ""}};
    }
    f.transferId = f.nextTransferId++;
    f.waitingForAnswer = !drag;
    f.dragOffered = drag;
    f.singleFile = false;
    const QJsonObject param{{"TransferID", f.transferId}, {"FileInfo", infos}};
    if (drag) {
        // The phone's drag: first that one is ready, then its files.
        sendRequestJson(compact(QJsonObject{{"TYPE", "NOTI"}, {"MSG", "DragReady"}}));
        sendRequestJson(compact(QJsonObject{{"TYPE", "NOTI"}, {"MSG", "DragStart"}, {"PARAM", param}}));
        record("offered drag " + num(f.outgoing.size()) + " transfer=" + num(f.transferId));
        return QString();
    }
    if (browser) {
        sendRequestJson(
            compact(QJsonObject{{"TYPE", "NOTI"}, {"MSG", "SendFileBrowserList"}, {"PARAM", param}}));
    } else {
        QJsonObject full = param;
        full.insert("DragDropID", 0);
        full.insert("FileOperation", 0);
        full.insert("FileTransferErrorCodeFromPC", 0);
        sendRequestJson(compact(QJsonObject{{"TYPE", "REQ"}, {"MSG", "InitFileTransfer"}, {"PARAM", full}}));
    }
    record("offered " + num(f.outgoing.size()) + " transfer=" + num(f.transferId));
    return QString();
}

}  // namespace phonesim::kms
