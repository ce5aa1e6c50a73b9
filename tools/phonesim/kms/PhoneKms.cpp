#include "phonesim/kms/PhoneKms.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <chrono>

#include "foundation/KmsPassCode.h"
#include "phonesim/common/RoleProcess.h"
#include "phonesim/kms/PhoneKmsFiles.h"

namespace phonesim::kms {

namespace {

// What one read takes from a connection's socket: whole arrays below the allocator's threshold for
// mapping memory of their own, so that the arrays the hash worker lets go come back for the next
// reads, already in place, instead of a fresh mapping faulted in page by page for each backlog.
constexpr qsizetype kReadBytes = 60 * 1024;

qint64 steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray num(qint64 v) {
    return QByteArray::number(v);
}

const char kHelp[] =
    "commands: resolution W H [portrait|landscape] [encrypted] | display-changed W H\n"
    "          | cursor ID NIGHT | speed N | features [NAME,NAME...] | clipboard TEXT\n"
    "          | clipboard-fill BYTES | json request|response JSON | raw HEX\n"
    "          | close-mid-message | short-length 0..3 | truncated [TYPEHEX]\n"
    "          | kex answer|wrong-proof|wrong-ack|silent | kex-garbage | silent on|off\n"
    "          | close | status | quit | help\n"
    "files:    send-files DIR [browser] [cancel-in N] [fail-in N] | send-named NAME FILE [browser]\n"
    "          | drag DIR (a drag of DIR's files out of the phone: each sent when asked for)\n"
    "          | upload-answer accept|refuse CODE|ignore | cancel-upload-at N\n";

// Which messages the phone protects on Wi-Fi once the key is exchanged: the same kinds the
// computer protects (keys, segment buffers, file data, send-canceled).
bool protectedOnWifi(quint8 type) {
    switch (type) {
        case kKeyboard:
        case kRequestBuffer:
        case kResponseBuffer:
        case kClipboardBuffer:
        case kFileStatus:
        case kFileSendCanceled:
            return true;
        default:
            return false;
    }
}

QByteArray compactJson(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace

PhoneKms::PhoneKms(PhoneKmsOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), files_(std::make_unique<FileChannel>()) {
    connect(&mainServer_, &QTcpServer::newConnection, this, [this] { accept(mainServer_, "main"); });
    connect(&fileServer_, &QTcpServer::newConnection, this, [this] { accept(fileServer_, "file"); });
    connect(&heartbeat_, &QTimer::timeout, this, [this] { writeMain(heartBeat()); });
}

PhoneKms::~PhoneKms() {
    stop();
}

const char* PhoneKms::commandHelp() {
    return kHelp;
}

bool PhoneKms::listen() {
    if (!mainServer_.listen(options_.listenAddress, options_.mainPort)) {
        listenError_ =
            QStringLiteral("main port %1: %2").arg(options_.mainPort).arg(mainServer_.errorString());
        return false;
    }
    if (!fileServer_.listen(options_.listenAddress, options_.filePort)) {
        listenError_ =
            QStringLiteral("file port %1: %2").arg(options_.filePort).arg(fileServer_.errorString());
        return false;
    }
    if (options_.pointerSocket) {
        udp_ = std::make_unique<QUdpSocket>();
        if (!udp_->bind(options_.listenAddress, options_.pointerPort)) {
            listenError_ =
                QStringLiteral("pointer port %1: %2").arg(options_.pointerPort).arg(udp_->errorString());
            return false;
        }
        connect(udp_.get(), &QUdpSocket::readyRead, this, &PhoneKms::readDatagrams);
    }
    return true;
}

void PhoneKms::stop() {
    heartbeat_.stop();
    closeConnections();
    mainServer_.close();
    fileServer_.close();
    udp_.reset();
}

bool PhoneKms::hasMainConnection() const {
    return main_ && main_->socket && main_->socket->state() == QAbstractSocket::ConnectedState;
}

void PhoneKms::closeConnections() {
    for (auto* c : {&main_, &file_}) {
        if (*c && (*c)->socket) {
            QTcpSocket* s = (*c)->socket;
            QObject::disconnect(s, nullptr, this, nullptr);
            s->abort();
            s->deleteLater();
        }
        c->reset();
    }
    channelUp_ = false;
    heartbeat_.stop();
}

void PhoneKms::record(const QByteArray& line) {
    emit recordLine(line);
}

void PhoneKms::accept(QTcpServer& server, const QByteArray& channel) {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        std::unique_ptr<Connection>& slot = channel == "main" ? main_ : file_;
        // The phone serves one computer: a new connection of a channel replaces the old one.
        if (slot && slot->socket) {
            QObject::disconnect(slot->socket, nullptr, this, nullptr);
            slot->socket->abort();
            slot->socket->deleteLater();
        }
        slot = std::make_unique<Connection>();
        slot->channel = channel;
        slot->socket = socket;
        Connection* c = slot.get();
        if (channel == "main") {
            // A new start of the computer's channel: a new exchange and fresh reassemblies.
            channelUp_ = false;
            heartbeat_.stop();
            exchange_ = std::make_unique<PhoneKmsKeyExchange>(QByteArray());
            exchange_->setFault(fault_);
            requestAssembly_ = {};
            responseAssembly_ = {};
            clipboardAssembly_ = {};
            nextRequestId_ = 1;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { readConnection(*c); });
        connect(socket, &QTcpSocket::disconnected, this, [this, channel, socket] {
            std::unique_ptr<Connection>& s = channel == "main" ? main_ : file_;
            if (s && s->socket == socket) {
                if (channel == "main") {
                    channelUp_ = false;
                    heartbeat_.stop();
                }
                s.reset();
            }
            record("closed " + channel);
            socket->deleteLater();
        });
        record("connected " + channel);
    }
}

void PhoneKms::readConnection(Connection& c) {
    QTcpSocket* socket = c.socket;
    if (!socket) {
        return;
    }
    const QByteArray channel = c.channel;
    // The bulk of an upload: plain data messages of the file being received, which nobody watches
    // one by one, go to the file where they lie in the read buffer, without a packet of their own.
    const bool dataInPlace =
        channel == "file" && !isSignalConnected(QMetaMethod::fromSignal(&PhoneKms::messageReceived));
    // A bounded read at a time, every whole packet of it handled before the next read.
    while (c.reader.readFrom(*socket, kReadBytes) > 0) {
        Packet p;
        int badLength = 0;
        for (;;) {
            QByteArrayView data;
            if (dataInPlace && files_->receiving && c.reader.nextOfType(kFileStatus, data)) {
                onFileData(data, &c.reader.buffer());
                if (file_.get() != &c || !c.socket) {
                    return;
                }
                continue;
            }
            const PacketReader::Result r = c.reader.next(p, &badLength);
            if (r == PacketReader::Result::NeedMore) {
                break;
            }
            if (r == PacketReader::Result::BadLength) {
                // Nothing after a length below 4 can be framed again: the phone drops the connection.
                record("bad-length " + num(steadyNow()) + ' ' + channel + ' ' + num(badLength));
                socket->abort();
                return;
            }
            dispatch(channel, p, false, steadyNow());
            // An answer may have closed or replaced the connection.
            if ((channel == "main" ? main_.get() : file_.get()) != &c || !c.socket) {
                return;
            }
        }
    }
}

void PhoneKms::readDatagrams() {
    while (udp_ && udp_->hasPendingDatagrams()) {
        const QNetworkDatagram d = udp_->receiveDatagram();
        const qint64 ns = steadyNow();
        const std::optional<Packet> p = parseWholePacket(d.data());
        if (!p) {
            record("bad-datagram " + num(ns) + ' ' + num(d.data().size()));
            continue;
        }
        dispatch("udp", *p, false, ns);
    }
}

void PhoneKms::dispatch(const QByteArray& channel, const Packet& p, bool encrypted, qint64 ns,
                        qint64 openedNs) {
    const PhoneKmsReceived received{ns, channel, encrypted, p, openedNs};
    if (channel != "file" || (p.type != kFileStatus && p.type != kEncrypted)) {
        received_ << received;
    }
    emit messageReceived(received);

    if (p.type == kEncrypted) {
        const std::optional<QByteArray> plain = exchange_ ? exchange_->open(p.payload) : std::nullopt;
        const std::optional<Packet> inner = plain ? parseWholePacket(*plain) : std::nullopt;
        if (!inner) {
            record("undecryptable " + num(ns) + ' ' + channel + ' ' + num(p.payload.size() + kHeaderSize));
            return;
        }
        dispatch(channel, *inner, true, ns, steadyNow());
        return;
    }

    // File data comes by the thousand to the megabyte and makes no record line of its own: the
    // line would cost the phone more than the data does.
    if (p.type == kFileStatus && files_->receiving) {
        onFileData(p.payload, &p.payload);
        return;
    }
    QByteArray line = "recv " + num(ns) + ' ' + channel + (encrypted ? " encrypted " : " plain ") +
                      typeName(p.type) + ' ' + num(p.payload.size() + kHeaderSize);
    auto malformed = [&] { record(line + " malformed"); };
    switch (p.type) {
        case kMouse: {
            const auto m = parseMouse(p.payload);
            if (!m) {
                return malformed();
            }
            const char* name = mouseEventName(m->code);
            record(line + ' ' + (name ? QByteArray(name) : "code-" + num(m->code)) + ' ' + num(m->x) + ' ' +
                   num(m->y));
            return;
        }
        case kKeyboard: {
            const auto k = parseKey(p.payload);
            if (!k) {
                return malformed();
            }
            static const char* const encodings[] = {"scancode", "utf8", "ascii"};
            line += QByteArray(k->up ? " up " : " down ") + encodings[k->encoding];
            // Key codes are what the user typed: shown only when asked for.
            record(options_.showInput ? line + ' ' + num(k->keyCode) : line);
            return;
        }
        case kChangeWorkingDevice: {
            const auto d = parseWorkingDevice(p.payload);
            return d ? record(line + (*d ? " phone" : " pc")) : malformed();
        }
        case kDisplayResolution: {
            const auto d = parseDisplayResolution(p.payload);
            return d ? record(line + ' ' + num(d->width) + ' ' + num(d->height) +
                              (d->landscape ? " landscape" : " portrait"))
                     : malformed();
        }
        case kConfirmConnected:
            record(line);
            if (channel == "main" && !silent_) {
                writeMain(confirmConnected());
                record("sent confirm-connected");
                channelIsUp();
            }
            return;
        case kKeyExchange:
            record(line + " packet " + (p.payload.isEmpty() ? QByteArray("-") : num(quint8(p.payload[0]))));
            if (channel == "main") {
                onKeyExchange(p.payload);
            }
            return;
        case kDisplayResolutionRequest:
            record(line);
            sendResolution(options_.width, options_.height, false);
            return;
        case kRequestStart:
        case kResponseStart: {
            const auto s = parseSegmentStart(p.payload);
            if (!s) {
                return malformed();
            }
            record(line + " id=" + num(s->requestId) + " length=" + num(qint64(s->textLength)));
            SegmentAssembly& a = p.type == kRequestStart ? requestAssembly_ : responseAssembly_;
            if (a.start(s->textLength) == SegmentAssembly::Outcome::Underflow) {
                record(p.type == kRequestStart ? "underflow request" : "underflow response");
            }
            return;
        }
        case kClipboardStart: {
            const auto s = parseClipboardStart(p.payload);
            if (!s) {
                return malformed();
            }
            record(line + " length=" + num(*s));
            if (clipboardAssembly_.start(*s) == SegmentAssembly::Outcome::Underflow) {
                record("underflow clipboard");
            }
            return;
        }
        case kRequestBuffer:
        case kResponseBuffer:
        case kClipboardBuffer:
        case kRequestEnd:
        case kResponseEnd:
        case kClipboardEnd: {
            record(line);
            const bool request = p.type == kRequestBuffer || p.type == kRequestEnd;
            const bool response = p.type == kResponseBuffer || p.type == kResponseEnd;
            SegmentAssembly& a = request    ? requestAssembly_
                                 : response ? responseAssembly_
                                            : clipboardAssembly_;
            const QByteArray stream = request ? "request" : response ? "response" : "clipboard";
            const bool isEnd = p.type == kRequestEnd || p.type == kResponseEnd || p.type == kClipboardEnd;
            switch (isEnd ? a.end() : a.append(p.payload)) {
                case SegmentAssembly::Outcome::Complete:
                    onText(stream, a.text(), ns);
                    break;
                case SegmentAssembly::Outcome::Overflow:
                    record("overflow " + stream);
                    break;
                case SegmentAssembly::Outcome::Underflow:
                    record("underflow " + stream);
                    break;
                case SegmentAssembly::Outcome::None:
                    break;
            }
            return;
        }
        case kFileStart:
        case kFileStatus:
        case kFileEnd:
        case kFileFailed:
        case kFileSendCanceled:
        case kFileReceiveCanceled:
            onFileMessage(line, p);
            return;
        default:
            record(line);
            return;
    }
}

QByteArray PhoneKms::passCode() const {
    QString mac = options_.computerMac;
    if (mac.isEmpty() && hasMainConnection()) {
        const QHostAddress computer = main_->socket->peerAddress();
        for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
            for (const QNetworkAddressEntry& e : i.addressEntries()) {
                if (e.ip().isEqual(computer, QHostAddress::TolerantConversion)) {
                    mac = i.hardwareAddress();
                }
            }
        }
    }
    return KmsPassCode::fromMacAddress(mac).toUtf8();
}

void PhoneKms::onKeyExchange(const QByteArray& payload) {
    if (silent_ || kexSilent_ || !exchange_) {
        return;
    }
    if (!exchange_->isKeyExchanged() && !payload.isEmpty() && payload[0] == 0) {
        // The pass code is known once the computer's connection is: a hello starts the exchange
        // under the code of that connection's computer.
        const QByteArray code = passCode();
        if (code.isEmpty()) {
            record("kex refused no pass code: the computer's MAC address is unknown (give --computer-mac)");
            return;
        }
        exchange_ = std::make_unique<PhoneKmsKeyExchange>(code);
        exchange_->setFault(fault_);
    }
    QString why;
    const std::optional<QByteArray> answer = exchange_->answer(payload, &why);
    if (!answer) {
        record("kex refused " + why.toUtf8());
        return;
    }
    writeMain(keyExchange(*answer));
    if (exchange_->isKeyExchanged()) {
        record("kex done");
        channelIsUp();
    } else {
        record("kex hello-answered");
    }
}

void PhoneKms::channelIsUp() {
    if (channelUp_) {
        return;
    }
    channelUp_ = true;
    record("channel up");
    sendResolution(options_.width, options_.height, false);
    if (options_.heartbeatMs > 0) {
        heartbeat_.start(options_.heartbeatMs);
    }
}

void PhoneKms::onText(const QByteArray& stream, const QByteArray& text, qint64 ns) {
    if (stream == "clipboard") {
        clipboardTexts_ << text;
        QByteArray line = "clipboard " + num(ns) + ' ' + num(text.size());
        if (options_.showInput) {
            line += " sha1=" + QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex() + ' ' +
                    shownLine(text);
        }
        record(line);
        return;
    }
    (stream == "request" ? requestTexts_ : responseTexts_) << text;
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    QByteArray line =
        "text " + num(ns) + ' ' + stream + ' ' +
        (o.isEmpty() ? QByteArray("not-json")
                     : o.value("TYPE").toString().toUtf8() + ' ' + o.value("MSG").toString().toUtf8()) +
        ' ' + num(text.size());
    if (options_.showInput) {
        line += ' ' + shownLine(text);
    }
    record(line);
    if (stream == "request" && o.value("TYPE") == QLatin1String("REQ")) {
        answerRequest(o);
    }
    if (stream == "response" && o.value("MSG") == QLatin1String("InitFileTransfer")) {
        onInitFileTransferResponse(o);
    }
    if (stream == "request" && o.value("TYPE") == QLatin1String("NOTI") &&
        o.value("MSG") == QLatin1String("SendMeNextFile")) {
        onSendMeNextFile(o);
    }
}

void PhoneKms::answerRequest(const QJsonObject& request) {
    const QString name = request.value("MSG").toString();
    QJsonObject response{{"TYPE", "RESP"}, {"MSG", name}, {"RESULT", true}};
    if (name == QLatin1String("FeatureList")) {
        response.insert("PARAM", QJsonObject{{"Version", "1.0"},
                                             {"Feature", QJsonArray::fromStringList(options_.features)}});
    } else if (name == QLatin1String("InitFileTransfer")) {
        onInitFileTransferRequest(request);
        return;
    } else if (name == QLatin1String("TerminalInfo")) {
        // Made-up identifiers of a simulated phone: the computer must keep them out of its log.
        response.insert(
            "PARAM",
            QJsonObject{{"IMEI", "350000000000001"},
                        {"IMSI", "001010000000001"},
                        {"ModelName", "SIM-PHONE-0"},
                        {"MouseSpeed", 5},
                        {"Display", QJsonObject{{"Resolution", QJsonObject{{"Width", options_.width},
                                                                           {"Height", options_.height}}}}}});
    } else {
        return;
    }
    sendResponseJson(compactJson(response));
}

void PhoneKms::writeMain(const QByteArray& packet, bool protect) {
    if (silent_ || !hasMainConnection() || packet.isEmpty()) {
        return;
    }
    if (isKeyExchanged() && (protect || protectedOnWifi(quint8(packet[1])))) {
        const QByteArray record = exchange_->seal(packet);
        if (record.isEmpty()) {
            return;
        }
        main_->socket->write(encrypted(record));
        return;
    }
    main_->socket->write(packet);
}

void PhoneKms::sendResolution(int width, int height, bool landscape, bool protect) {
    if (!hasMainConnection() || silent_) {
        return;
    }
    writeMain(displayResolution(landscape, width, height), protect);
    record("sent display-resolution " + num(width) + ' ' + num(height));
}

bool PhoneKms::sendSegmented(quint8 startType, const QByteArray& text) {
    if (!hasMainConnection() || silent_) {
        return false;
    }
    const quint32 id = startType == kClipboardStart ? 0 : nextRequestId_++;
    for (const QByteArray& m : segmentedText(startType, id, text)) {
        writeMain(m);
    }
    return true;
}

void PhoneKms::sendRequestJson(const QByteArray& json) {
    if (sendSegmented(kRequestStart, json)) {
        record("sent request " + num(json.size()));
    }
}

void PhoneKms::sendResponseJson(const QByteArray& json) {
    if (sendSegmented(kResponseStart, json)) {
        record("sent response " + num(json.size()));
    }
}

void PhoneKms::sendClipboard(const QByteArray& text) {
    if (text.size() > qsizetype(UINT32_MAX)) {
        return;
    }
    if (sendSegmented(kClipboardStart, text)) {
        record("sent clipboard " + num(text.size()));
    }
}

void PhoneKms::sendRaw(const QByteArray& bytes) {
    if (!silent_ && hasMainConnection()) {
        main_->socket->write(bytes);
    }
}

QString PhoneKms::command(const QByteArray& typed) {
    const QList<QByteArray> w = typed.simplified().split(' ');
    const QByteArray& verb = w.value(0);
    // The text after the first `words` words, as typed.
    auto rest = [&](int words) {
        QByteArray t = typed.trimmed();
        for (int i = 0; i < words; ++i) {
            const qsizetype blank = t.indexOf(' ');
            t = blank < 0 ? QByteArray() : t.mid(blank + 1).trimmed();
        }
        return t;
    };
    if (const std::optional<QString> fileError = fileCommand(w)) {
        return *fileError;
    }
    bool ok = true;
    auto integer = [&](int i) {
        bool good = false;
        const int v = w.value(i).toInt(&good);
        ok = ok && good;
        return v;
    };
    const bool connected = hasMainConnection();
    const QString noConnection = QStringLiteral("no connection from the computer");

    static const QList<QByteArray> sending = {
        "resolution",        "display-changed", "cursor",    "speed",
        "clipboard",         "clipboard-fill",  "json",      "raw",
        "close-mid-message", "short-length",    "truncated", "kex-garbage"};
    if (sending.contains(verb) && !connected) {
        return noConnection;
    }
    if (verb == "resolution" && w.size() >= 3) {
        const int width = integer(1), height = integer(2);
        if (!ok) {
            return QStringLiteral("bad size");
        }
        sendResolution(width, height, w.contains("landscape"), w.contains("encrypted"));
    } else if (verb == "display-changed" && w.size() == 3) {
        const int width = integer(1), height = integer(2);
        if (!ok) {
            return QStringLiteral("bad size");
        }
        sendRequestJson(compactJson(QJsonObject{
            {"TYPE", "NOTI"},
            {"MSG", "DisplayChanged"},
            {"PARAM",
             QJsonObject{{"Display", QJsonObject{{"Resolution",
                                                  QJsonObject{{"Width", width}, {"Height", height}}}}}}}}));
    } else if (verb == "cursor" && w.size() == 3) {
        const int id = integer(1), night = integer(2);
        if (!ok) {
            return QStringLiteral("bad number");
        }
        sendRequestJson(compactJson(
            QJsonObject{{"TYPE", "NOTI"},
                        {"MSG", "MOUSE_CURSOR_CHANGE"},
                        {"PARAM", QJsonObject{{"MOUSE_CURSOR_ID", id}, {"IS_NIGHT_MODE", night}}}}));
    } else if (verb == "speed" && w.size() == 2) {
        const int n = integer(1);
        if (!ok) {
            return QStringLiteral("bad number");
        }
        sendRequestJson(compactJson(
            QJsonObject{{"TYPE", "NOTI"}, {"MSG", "MouseSpeed"}, {"PARAM", QJsonObject{{"SettingNum", n}}}}));
    } else if (verb == "features") {
        options_.features =
            w.size() > 1 ? QString::fromUtf8(w[1]).split(',', Qt::SkipEmptyParts) : QStringList{};
    } else if (verb == "clipboard" && w.size() >= 2) {
        sendClipboard(rest(1));
    } else if (verb == "clipboard-fill" && w.size() == 2) {
        const int n = integer(1);
        if (!ok || n < 0 || n > 64 * 1024 * 1024) {
            return QStringLiteral("bad byte count");
        }
        QByteArray text(n, '\0');
        for (int i = 0; i < n; ++i) {
            text[i] = char('a' + i % 26);
        }
        sendClipboard(text);
    } else if (verb == "json" && w.size() >= 3 && (w[1] == "request" || w[1] == "response")) {
        const QByteArray json = rest(2);
        w[1] == "request" ? sendRequestJson(json) : sendResponseJson(json);
    } else if (verb == "raw" && w.size() == 2) {
        const auto decoded = QByteArray::fromHex(w[1]);
        if (decoded.toHex() != w[1].toLower()) {
            return QStringLiteral("bad hex");
        }
        sendRaw(decoded);
    } else if (verb == "close-mid-message") {
        // A display resolution cut after its header and two payload bytes, then the close.
        sendRaw(displayResolution(false, options_.width, options_.height).left(kHeaderSize + 2));
        main_->socket->disconnectFromHost();
    } else if (verb == "short-length" && w.size() == 2) {
        const int n = integer(1);
        if (!ok || n < 0 || n > 3) {
            return QStringLiteral("a length below 4 is asked for");
        }
        QByteArray header(kHeaderSize, '\0');
        header[0] = char(kProtocolVersion);
        header[1] = char(kDisplayResolution);
        header[3] = char(n);
        sendRaw(header);
    } else if (verb == "truncated") {
        const quint8 type = w.size() > 1 ? quint8(w[1].toUInt(&ok, 16)) : quint8(kDisplayResolution);
        if (!ok) {
            return QStringLiteral("bad type");
        }
        // A consistent length field around a payload shorter than the type's fixed fields.
        sendRaw(packet(type, QByteArray(2, '\0')));
    } else if (verb == "kex" && w.size() == 2) {
        using F = PhoneKmsKeyExchange::Fault;
        kexSilent_ = w[1] == "silent";
        if (w[1] == "answer" || w[1] == "silent") {
            fault_ = F::None;
        } else if (w[1] == "wrong-proof") {
            fault_ = F::WrongProof;
        } else if (w[1] == "wrong-ack") {
            fault_ = F::WrongAck;
        } else {
            return QStringLiteral("kex answer|wrong-proof|wrong-ack|silent");
        }
        if (exchange_) {
            exchange_->setFault(fault_);
        }
    } else if (verb == "kex-garbage") {
        // A server hello whose exchange message is too short for its own fields.
        sendRaw(keyExchange(QByteArray::fromHex("01010100000000000000000004")));
    } else if (verb == "silent" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        silent_ = w[1] == "on";
        if (silent_) {
            heartbeat_.stop();
        } else if (channelUp_ && options_.heartbeatMs > 0) {
            heartbeat_.start(options_.heartbeatMs);
        }
    } else if (verb == "close") {
        closeConnections();
    } else if (verb == "status") {
        record("status main=" + num(connected ? 1 : 0) + " file=" + num(file_ && file_->socket ? 1 : 0) +
               " up=" + num(channelUp_ ? 1 : 0) + " key-exchanged=" + num(isKeyExchanged() ? 1 : 0) +
               " silent=" + num(silent_ ? 1 : 0) + " received=" + num(received_.size()));
    } else {
        return QStringLiteral("unknown command");
    }
    return {};
}

}  // namespace phonesim::kms
