// The CONN role declares a member named like Qt's `emit` keyword: its headers come first.
// clang-format off
#include "phonesim/conn/PhoneConnLink.h"
#include "phonesim/phone/SimPhone.h"
// clang-format on

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QJsonDocument>
#include <QMetaObject>

#include "phonesim/mtp/SimMtpResponder.h"
#include "phonesim/usb/PhoneUsbIdentity.h"
#include "phonesim/usb/SimUsbBusServer.h"
#include "phonesim/usb/SimUsbDevice.h"
#include "phonesim/wfd/WfdSource.h"

namespace phonesim::phone {

namespace {
const QString kFieldSeparator = QStringLiteral("/&%");

// The phone's screen-sharing states as the device event channel numbers them.
int stateNumber(const QString& state) {
    if (state == "sink-work")
        return 3;
    if (state == "idle")
        return 4;
    if (state == "src-work")
        return 5;
    if (state == "multi-work")
        return 6;
    return 0;
}

// The line the phone says when one of its servers cannot listen: which one, where, and why, so
// that the person at the terminal can find what holds the port. Port 0 is one the kernel chooses.
QString cannotListen(const char* server, quint16 port, const QString& why) {
    const QString where =
        port == 0 ? QStringLiteral("a free port of 127.0.0.1") : QStringLiteral("127.0.0.1:%1").arg(port);
    return QStringLiteral("error %1 cannot listen on %2: %3").arg(QLatin1String(server), where, why);
}

// The desktop's clipboard as it reached the phone on the main channel: "clipboard TYPE RESULT
// BYTES TEXT", the text's line breaks written as a backslash and "n" so that the record stays one
// line; none for other messages.
QString clipboardLine(const QVariantMap& m) {
    if (m.value("MSG") != "Clipboard" || m.value("TYPE") != "NOTI")
        return {};
    const QVariantMap param = m.value("PARAM").toMap();
    const QString text = param.value("ClipboardData").toString();
    return QStringLiteral("clipboard %1 %2 %3 %4")
        .arg(param.value("ClipboardType").toString(), param.value("ClipboardResult").toString())
        .arg(text.toUtf8().size())
        .arg(QString(text).replace(QLatin1Char('\n'), QStringLiteral("\\n")));
}
}  // namespace

SimPhone::SimPhone(SimPhoneOptions options, Report report, QObject* parent)
    : QObject(parent), options_(std::move(options)), report_(std::move(report)) {}

SimPhone::~SimPhone() {
    stop();
}

quint16 SimPhone::localPortFor(quint16 phonePort) const {
    switch (phonePort) {
        case kMainChannelPort:
            return mainChannel_ ? mainChannel_->port() : 0;
        case kStreamPort:
            return stream_ ? stream_->port() : wfd_ ? quint16(wfd_->rtspPort()) : 0;
        case kUibcPort:
            return uibc_ ? uibc_->port() : 0;
        case kEventSharePort:
            return eventShare_ ? eventShare_->port() : 0;
        case kIdcPort:
            return idc_ ? idc_->port() : 0;
        case kKmsPort:
            return kmsUsb_ ? kmsUsb_->mainPort() : 0;
        case kKmsFilePort:
            return kmsUsb_ ? kmsUsb_->filePort() : 0;
        case kImagePort:
            return images_ ? images_->port() : 0;
        case kMusicPort:
            return music_ ? music_->port() : 0;
        default:
            return 0;
    }
}

bool SimPhone::start() {
    const bool wifi = options_.wifi;
    PhoneMainChannelOptions mc;
    mc.port = wifi ? kMainChannelPort : 0;
    mc.show = options_.askPassKey;
    mc.name = options_.name;
    mc.hotspot.keyText = options_.hotspotKey;
    // A framed-stream phone (type 2) or a Wi-Fi Display source (type 1) of the configured
    // screen size.
    mc.terminalInfo =
        QVariantMap{{"SrcWfdSupport", options_.wfd ? 1 : 0},
                    {"SrcSwmSupport", options_.wfd ? 0 : 1},
                    {"ModelName", "TV-S100"},
                    {"Resolution", QVariantMap{{"Width", options_.width}, {"Height", options_.height}}}};
    mainChannel_ = std::make_unique<PhoneMainChannel>(mc);
    if (!mainChannel_->listen()) {
        say(cannotListen("main channel", mc.port, mainChannel_->listenError()));
        return false;
    }
    connect(mainChannel_.get(), &PhoneMainChannel::paired, this, [this] {
        idc_->setSessionKey(mainChannel_->sessionKey());
        say(QStringLiteral("paired"));
    });
    connect(mainChannel_.get(), &PhoneMainChannel::passKeyShown, this,
            [this](const QString& key) { say(QStringLiteral("passkey ") + key); });
    connect(mainChannel_.get(), &PhoneMainChannel::clientConnected, this, [this] {
        idc_->setSessionKey({});  // a new pairing follows
        sharingAsked_ = false;
        idcConnected_ = false;
        say(QStringLiteral("main-channel connected"));
    });
    connect(mainChannel_.get(), &PhoneMainChannel::clientDisconnected, this,
            [this] { say(QStringLiteral("main-channel closed")); });
    connect(mainChannel_.get(), &PhoneMainChannel::messageReceived, this, [this](const QVariantMap& m, bool) {
        const QString name = m.value("MSG").toString();
        if (m.value("TYPE") == "REQ" && name != "CheckConnect")
            say(QStringLiteral("main-channel request ") + name);
        if (m.value("TYPE") == "REQ" && name == "ChangePTLState") {
            // The phone starts its source when asked to and reports on the device event channel.
            sharingAsked_ = m.value("PARAM").toMap().value("PTL_STATE").toInt() == 1;
            reportSharingIfReady();
        }
        // What the desktop asked of a notification (texts included: this is the test's phone).
        if (const QString line = notificationRequestLine(m); !line.isEmpty())
            say(line);
        if (const QString line = clipboardLine(m); !line.isEmpty())
            say(line);
    });

    images_ = std::make_unique<PhoneImageServer>();
    if (!images_->listen()) {
        say(QStringLiteral("error cannot listen for the image server"));
        return false;
    }
    connect(images_.get(), &PhoneImageServer::requested, this, [this](const QString& path, bool found) {
        say(QStringLiteral("image ") + path + (found ? QStringLiteral(" 200") : QStringLiteral(" 404")));
    });
    music_ = std::make_unique<PhoneMusicServer>(options_.musicFile.isEmpty() ? defaultTrackFile()
                                                                             : options_.musicFile);
    if (!music_->listen()) {
        say(QStringLiteral("error cannot listen for the music server"));
        return false;
    }
    connect(music_.get(), &PhoneMusicServer::requested, this, [this](const QString& path, int status) {
        say(QStringLiteral("music %1 %2").arg(path).arg(status));
    });
    files_ = std::make_unique<PhoneFileServer>();
    music_->setFileServer(files_.get());
    connect(files_.get(), &PhoneFileServer::requested, this,
            [this](const QString& path, const QByteArray& range, int status) {
                say(QStringLiteral("files %1 %2 %3")
                        .arg(path, range.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(range))
                        .arg(status));
            });

    PhoneIdcOptions io;
    io.port = wifi ? kIdcPort : 0;
    io.resolution = QStringLiteral("%1x%2").arg(options_.width).arg(options_.height);
    io.name = options_.name;
    // The connect reply names the phone's own port: over USB the desktop reaches it through a tunnel.
    io.announcedPort = kIdcPort;
    idc_ = std::make_unique<PhoneIdc>(io);
    if (!idc_->listen()) {
        say(cannotListen("device event channel", io.port, idc_->listenError()));
        return false;
    }
    connect(idc_.get(), &PhoneIdc::messageReceived, this, &SimPhone::onIdcMessage);

    // The keyboard/mouse channel: over USB the computer reaches free local ports through the
    // forwards of 30830 and 30831 (no pointer datagrams there); on Wi-Fi the phone's own ports.
    auto startKms = [this](bool wifiSide) -> std::unique_ptr<kms::PhoneKms> {
        kms::PhoneKmsOptions ko;
        ko.width = options_.width;
        ko.height = options_.height;
        ko.pointerSocket = wifiSide;
        ko.showInput = options_.showInput;
        ko.receiveDir = options_.kmsReceiveDir;
        if (wifiSide) {
            ko.mainPort = kms::kMainPort;
            ko.filePort = kms::kFilePort;
            ko.pointerPort = kms::kPointerPort;
        }
        auto k = std::make_unique<kms::PhoneKms>(ko);
        if (!k->listen()) {
            say(QStringLiteral("error keyboard/mouse channel cannot listen: ") + k->listenError());
            return nullptr;
        }
        const QString prefix = wifiSide ? QStringLiteral("kms wifi ") : QStringLiteral("kms usb ");
        kms::PhoneKms* raw = k.get();
        connect(raw, &kms::PhoneKms::recordLine, this, [this, prefix, raw](const QByteArray& line) {
            if (line.startsWith("connected main"))
                kmsLast_ = raw;
            say(prefix + QString::fromUtf8(line));
        });
        return k;
    };
    kmsUsb_ = startKms(false);
    if (!kmsUsb_)
        return false;
    kmsLast_ = kmsUsb_.get();
    if (wifi) {
        kmsWifi_ = startKms(true);
        if (!kmsWifi_)
            return false;
    }

    if (options_.wfd) {
        if (!startWfd())
            return false;
    } else {
        LivePatternSource::Options so;
        so.port = wifi ? kStreamPort : 0;
        so.width = options_.width;
        so.height = options_.height;
        so.fps = options_.fps;
        so.bitrateKbps = options_.bitrateKbps;
        so.sound = options_.sound;
        so.streamOut = options_.streamOut;
        stream_ = std::make_unique<LivePatternSource>(so);
        if (!options_.captureLog.empty()) {
            captureLog_ = std::fopen(options_.captureLog.c_str(), "w");
            if (captureLog_) {
                std::FILE* f = captureLog_;
                stream_->setCaptureHook([f](int64_t frame, int64_t taken, int64_t sent) {
                    std::fprintf(f, "frame %lld %lld %lld\n", static_cast<long long>(frame),
                                 static_cast<long long>(taken), static_cast<long long>(sent));
                    std::fflush(f);
                });
            }
        }
        if (!stream_->start()) {
            say(cannotListen("stream", so.port, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
    }
    eventShare_ = std::make_unique<InputRecorder>();
    if (!eventShare_->start(wifi ? kEventSharePort : 0)) {
        say(cannotListen("EventShare", wifi ? kEventSharePort : 0,
                         QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    connect(&eventSharePoll_, &QTimer::timeout, this, &SimPhone::pollEventShare);
    eventSharePoll_.start(10);

    if (!options_.busSocket.empty()) {
        bus_ = std::make_unique<SimUsbBusServer>();
        if (!bus_->start(options_.busSocket)) {
            say(QStringLiteral("error bus cannot start"));
            return false;
        }
        conn::PhoneConnOptions co;
        co.suid = "sim-phone-0";
        co.model = "SIM-PHONE-0";
        device_ = std::make_shared<SimUsbDevice>(phoneUsbIdentity(0));
        link_ = std::make_shared<conn::PhoneConnLink>(co, [this](const std::string& e) {
            // The tunnel's routine answers stay quiet; the rest is worth a line.
            if (e.rfind("data-response status=0", 0) == 0 || e.rfind("udp ", 0) == 0)
                return;
            const QString line = QStringLiteral("usb ") + QString::fromStdString(e);
            QMetaObject::invokeMethod(
                this, [this, line] { say(line); }, Qt::QueuedConnection);
        });
        link_->bind(device_.get());
        device_->addFunction(link_);
        device_->addFunction(std::make_shared<SimMtpResponder>(options_.mtpFolder));
        link_->withRole([this](conn::PhoneConnRole& r) {
            r.setAnswerAppAttached("phone-app-up");
            // 6007: the file (and music) server, whose addresses the desktop fetches over USB too.
            for (quint16 port : {kMainChannelPort, kStreamPort, kEventSharePort, kIdcPort, kKmsPort,
                                 kKmsFilePort, kMusicPort})
                r.setService(port, "forward");
            conn::PhoneConnRole::ForwardHooks hooks;
            hooks.opened = [this](std::uint32_t c, std::uint32_t port) {
                QMetaObject::invokeMethod(
                    this, [this, c, port] { forwardOpened(c, port); }, Qt::QueuedConnection);
            };
            hooks.data = [this](std::uint32_t c, const std::uint8_t* d, std::size_t n) {
                QByteArray bytes(reinterpret_cast<const char*>(d), qsizetype(n));
                QMetaObject::invokeMethod(
                    this, [this, c, bytes] { forwardData(c, bytes); }, Qt::QueuedConnection);
            };
            hooks.closed = [this](std::uint32_t c) {
                QMetaObject::invokeMethod(
                    this, [this, c] { forwardClosed(c); }, Qt::QueuedConnection);
            };
            r.setForwardHooks(std::move(hooks));
        });
        if (options_.plugged)
            plug();
    }
    say(QStringLiteral("ready bus=%1 wifi=%2 main=%3 stream=%4 eventshare=%5 idc=%6 kms=%7 images=%8")
            .arg(QString::fromStdString(options_.busSocket.empty() ? "-" : options_.busSocket),
                 wifi ? QStringLiteral("127.0.0.1") : QStringLiteral("-"))
            .arg(mainChannel_->port())
            .arg(localPortFor(kStreamPort))
            .arg(eventShare_->port())
            .arg(idc_->port())
            .arg(kmsWifi_ ? kmsWifi_->mainPort() : kmsUsb_->mainPort())
            .arg(images_->port()));
    say(QStringLiteral("music-server %1").arg(music_->port()));
    return true;
}

QString SimPhone::imageBase() const {
    return QStringLiteral("http://ipaddr:%1").arg(options_.wifi ? images_->port() : kImagePort);
}

bool SimPhone::sendNotification(const QString& kind, bool changed) {
    const QString record = notificationRecord(kind, imageBase());
    if (record.isEmpty())
        return false;
    mainChannel_->sendMessage(notificationMessage(record, changed));
    return true;
}

void SimPhone::sendBattery(int level) {
    mainChannel_->sendMessage(batteryMessage(level));
}

void SimPhone::sendPasteRequest(qint64 dragDropId) {
    mainChannel_->sendMessage(
        {{QStringLiteral("TYPE"), QStringLiteral("NOTI")},
         {QStringLiteral("MSG"), QStringLiteral("DRAGDROP")},
         {QStringLiteral("PARAM"), QVariantMap{{QStringLiteral("DragDropID"), dragDropId}}}});
}

QString SimPhone::musicBase() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(options_.wifi ? music_->port() : kMusicPort);
}

bool SimPhone::offerFiles(const QList<PhoneFileEntry>& files) {
    if (idc_->macPort() == 0) {
        say(QStringLiteral("error the desktop's device event channel is not known yet"));
        return false;
    }
    files_->setFiles(files);
    idc_->sendMessage(QStringLiteral("SKIN_ACT"), QStringLiteral("DEFAULT_FILETRANSFER_COUNT"),
                      QStringLiteral("EVENT"), QString::number(files.size()));
    for (const QString& list : files_->announcements(musicBase())) {
        idc_->sendMessage(QStringLiteral("FILE_SHR"), QStringLiteral("FILELIST_SHR"), QStringLiteral("EVENT"),
                          list);
    }
    return true;
}

bool SimPhone::musicCommand(const QStringList& w) {
    const QString what = w.value(0);
    if (what == QLatin1String("track") && w.size() == 1) {
        mainChannel_->sendMessage(musicTrackMessage(musicBase(), music_->trackSize()));
        return true;
    }
    if (what == QLatin1String("track-none") && w.size() == 1) {
        mainChannel_->sendMessage(musicTrackMessage(QString(), 0));
        return true;
    }
    static const QHash<QString, QString> numbers{
        {QStringLiteral("session"), QStringLiteral("MusicSessionState")},
        {QStringLiteral("state"), QStringLiteral("MusicPlaybackState")},
        {QStringLiteral("position"), QStringLiteral("MusicPositionInfo")}};
    bool ok = false;
    const qint64 value = w.value(1).toLongLong(&ok);
    if (!numbers.contains(what) || w.size() != 2 || !ok) {
        return false;
    }
    mainChannel_->sendMessage(musicNumberMessage(numbers.value(what), value));
    return true;
}

void SimPhone::sendCallState(const QString& state) {
    mainChannel_->sendMessage(callStateMessage(state));
}

void SimPhone::stop() {
    eventSharePoll_.stop();
    closeForwards();
    if (bus_)
        bus_->stop();
    if (link_)
        link_->stop();
    if (stream_)
        stream_->stop();
    stopWfd();
    if (eventShare_)
        eventShare_->stop();
    if (kmsUsb_)
        kmsUsb_->stop();
    if (kmsWifi_)
        kmsWifi_->stop();
    if (captureLog_) {
        std::fclose(captureLog_);
        captureLog_ = nullptr;
    }
    link_.reset();
    bus_.reset();
}

void SimPhone::plug() {
    if (!bus_ || plugged_)
        return;
    plugged_ = bus_->addDevice(device_) != 0;
    say(plugged_ ? QStringLiteral("plugged") : QStringLiteral("error plug failed"));
}

void SimPhone::unplug() {
    if (!bus_ || !plugged_)
        return;
    bus_->removeDevice(device_);
    plugged_ = false;
    // The cable is gone: every tunnelled connection ends on the phone too, without a word.
    link_->withRole([](conn::PhoneConnRole& r) { r.forgetConnections(); });
    closeForwards();
    mainChannel_->closeClient();
    if (stream_)
        stream_->dropClient();
    if (uibc_)
        uibc_->dropConnection();
    eventShare_->dropConnection();
    say(QStringLiteral("unplugged"));
}

void SimPhone::rotate() {
    // The phone turns; its stream keeps its 16:9 frame (the desktop turns the picture), and the
    // phone tells the new orientation and screen size on the main channel and the rotation on
    // the device event channel.
    rotation_ = (rotation_ + 90) % 360;
    const bool wide = rotation_ % 180 != 0;
    const int w = wide ? options_.height : options_.width;
    const int h = wide ? options_.width : options_.height;
    if (mainChannel_->isPaired()) {
        mainChannel_->sendMessage(QVariantMap{
            {"MSG", "DisplayChanged"},
            {"TYPE", "NOTI"},
            {"PARAM", QVariantMap{{"Display",
                                   QVariantMap{{"Orientation", wide ? "H" : "V"},
                                               {"Resolution", QVariantMap{{"Width", w}, {"Height", h}}}}}}}});
    }
    if (idc_->macPort() != 0)
        idc_->sendMessage("EVENT_SHR", "DEVICE_ROTATE_CHANGED_EVENT", "EVENT", QString::number(rotation_));
    say(QStringLiteral("rotated %1 %2").arg(rotation_).arg(wide ? "landscape" : "portrait"));
}

bool SimPhone::changeState(const QString& state) {
    const int n = stateNumber(state);
    if (n == 0)
        return false;
    sendIdc("STATE", "SRC_STATE_CHANGE", "EVENT", QString::number(n));
    return true;
}

void SimPhone::pause(bool paused) {
    if (stream_)
        stream_->setPaused(paused);
}

void SimPhone::sendIdc(const QString& main, const QString& sub, const QString& type,
                       const QString& parameter) {
    if (idc_->macPort() == 0) {
        say(QStringLiteral("error the desktop's device event channel is not known yet"));
        return;
    }
    idc_->sendMessage(main, sub, type, parameter);
}

QString SimPhone::kmsCommand(const QByteArray& line) {
    if (!kmsLast_)
        return QStringLiteral("no keyboard/mouse channel");
    return kmsLast_->command(line);
}

void SimPhone::onIdcMessage(const PhoneIdcReceived& r) {
    if (r.mainCommand == "ALIVE")
        return;
    if (r.mainCommand == "CONNECT" && r.subCommand == "LOOMWIRE_CONN") {
        say(QStringLiteral("idc connected"));
        idcConnected_ = true;
        // The reply to this request goes out first; the phone's own message follows it.
        QTimer::singleShot(50, this, &SimPhone::reportSharingIfReady);
        return;
    }
    if (r.mainCommand == "SCR_SHR" && r.subCommand == "ENABLE_SCR_SHR") {
        // Screen sharing is granted at once: the request completed, the source is connecting.
        say(QStringLiteral("screen-share requested ") + r.parameter);
        idc_->sendMessage("SCR_SHR", "SCR_SHR_ENABLED", "EVENT", QStringLiteral("1") + kFieldSeparator + "1");
        return;
    }
    if (r.mainCommand == "PC_KEY" && (r.subCommand == "KEY_DOWN" || r.subCommand == "KEY_UP")) {
        say(QStringLiteral("key %1 %2").arg(r.subCommand == "KEY_DOWN" ? "down" : "up", r.parameter));
        return;
    }
    say(QStringLiteral("idc %1 %2 %3 %4").arg(r.mainCommand, r.subCommand, r.commandType, r.parameter));
}

void SimPhone::reportSharingIfReady() {
    if (!sharingAsked_ || !idcConnected_ || idc_->macPort() == 0)
        return;
    sharingAsked_ = false;
    say(QStringLiteral("screen-share enabled"));
    idc_->sendMessage("SCR_SHR", "SCR_SHR_ENABLED", "EVENT", QStringLiteral("1") + kFieldSeparator + "1");
}

void SimPhone::pollEventShare() {
    // The desktop's stream client came: the phone's screen is streaming (desktop mode 4).
    if (stream_)
        streamingChanged(stream_->connected());
    pollUibc();
    // Each connection is read from its own first byte: what an earlier one carried was reported
    // when it came.
    const InputRecorder::Connection connection = eventShare_->lastConnection();
    if (connection.number != eventShareConnections_) {
        eventShareConnections_ = connection.number;
        eventShareSeen_ = 0;
        say(QStringLiteral("eventshare connected"));
    }
    const auto frames = InputRecorder::eventShareFrames(connection.bytes);
    for (auto i = std::size_t(eventShareSeen_); i < frames.size(); ++i) {
        const QJsonObject o = frames[i].object;
        const QJsonObject p = o.value("PARAM").toObject();
        const QString msg = o.value("MSG").toString();
        if (msg == "TOUCH_EVENT" && p.value("pointerCount").toInt() == 1) {
            say(QStringLiteral("touch %1 %2 %3")
                    .arg(p.value("eventType").toInt())
                    .arg(p.value("x0").toDouble())
                    .arg(p.value("y0").toDouble()));
        } else {
            say(QStringLiteral("eventshare ") + QString::fromUtf8(frames[i].json));
        }
    }
    eventShareSeen_ = qsizetype(frames.size());
}

void SimPhone::streamingChanged(bool streaming) {
    // The desktop's stream client came: the phone's screen is streaming (desktop mode 4).
    if (streaming == streaming_)
        return;
    streaming_ = streaming;
    say(streaming ? QStringLiteral("stream connected") : QStringLiteral("stream closed"));
    if (streaming && idc_->macPort() != 0)
        idc_->sendMessage("START_STREAMING", "QXM_DESKTOPMODE_STATE", "EVENT", QStringLiteral("4"));
}

// ---- the Wi-Fi Display source and its input back channel ----

bool SimPhone::startWfd() {
    const bool wifi = options_.wifi;
    uibc_ = std::make_unique<InputRecorder>();
    if (!uibc_->start(wifi ? kUibcPort : 0)) {
        say(cannotListen("UIBC", wifi ? kUibcPort : 0, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    wfd::WfdSourceOptions wo;
    wo.rtspPort = wifi ? kStreamPort : 0;
    wo.rtcpPort = 0;
    // The port the phone announces is the one the desktop addresses (over USB, through a tunnel).
    wo.uibcPort = kUibcPort;
    wo.frames = 0;
    wo.media.width = options_.width;
    wo.media.height = options_.height;
    wo.media.fps = options_.fps;
    wo.media.gop = options_.fps;
    wo.media.bitrateKbps = options_.bitrateKbps;
    wo.media.audio = options_.sound;
    wo.tsOut = options_.streamOut;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    wfdEventsIn_ = fds[0];
    wfdEventsOut_ = ::fdopen(fds[1], "w");
    if (!wfdEventsOut_) {
        ::close(fds[1]);
        return false;
    }
    std::setvbuf(wfdEventsOut_, nullptr, _IOLBF, 0);
    wfdEvents_ = std::make_unique<QSocketNotifier>(wfdEventsIn_, QSocketNotifier::Read);
    connect(wfdEvents_.get(), &QSocketNotifier::activated, this, [this] {
        char chunk[4096];
        const ssize_t n = ::read(wfdEventsIn_, chunk, sizeof chunk);
        if (n <= 0) {
            wfdEvents_->setEnabled(false);
            return;
        }
        wfdPending_.append(chunk, qsizetype(n));
        qsizetype end;
        while ((end = wfdPending_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(wfdPending_.left(end)).trimmed();
            wfdPending_.remove(0, end + 1);
            onWfdEvent(line);
        }
    });
    wfd_ = std::make_unique<wfd::WfdSource>(wo, wfdEventsOut_);
    if (!wfd_->open()) {
        say(cannotListen("Wi-Fi Display source", wo.rtspPort, QStringLiteral("its standard error says why")));
        return false;
    }
    wfdThread_ = std::thread([w = wfd_.get()] { w->run(false); });
    return true;
}

void SimPhone::stopWfd() {
    if (wfd_)
        wfd_->stop();
    if (wfdThread_.joinable())
        wfdThread_.join();
    wfd_.reset();
    wfdEvents_.reset();
    if (wfdEventsOut_) {
        std::fclose(wfdEventsOut_);
        wfdEventsOut_ = nullptr;
    }
    if (wfdEventsIn_ >= 0) {
        ::close(wfdEventsIn_);
        wfdEventsIn_ = -1;
    }
    if (uibc_)
        uibc_->stop();
}

void SimPhone::onWfdEvent(const QString& line) {
    say(QStringLiteral("wfd ") + line);
    if (line.startsWith(QLatin1String("playing")))
        streamingChanged(true);
    else if (line == QLatin1String("rtsp-closed") || line == QLatin1String("teardown"))
        streamingChanged(false);
}

void SimPhone::pollUibc() {
    if (!uibc_)
        return;
    const InputRecorder::Connection connection = uibc_->lastConnection();
    if (connection.number != uibcConnections_) {
        uibcConnections_ = connection.number;
        uibcSeen_ = 0;
        say(QStringLiteral("uibc connected"));
    }
    const auto packets = InputRecorder::uibcPackets(connection.bytes);
    for (std::size_t i = uibcSeen_; i < packets.size(); ++i) {
        const QByteArray& p = packets[i];
        auto u8 = [&](int at) { return at < p.size() ? int(quint8(p[at])) : -1; };
        auto u16 = [&](int at) { return at + 1 < p.size() ? (u8(at) << 8) | u8(at + 1) : -1; };
        const int type = u8(4);
        if ((type == 0 || type == 1 || type == 2) && u8(7) == 1) {
            say(QStringLiteral("uibc touch %1 %2 %3").arg(type).arg(u16(9)).arg(u16(11)));
        } else if ((type == 3 || type == 4) && p.size() >= 12) {
            say(QStringLiteral("uibc key %1 %2").arg(type == 3 ? "down" : "up").arg(u16(8)));
        } else {
            say(QStringLiteral("uibc ") + QString::fromLatin1(p.toHex()));
        }
    }
    uibcSeen_ = packets.size();
}

// ---- forwarded connections ----

QTcpSocket* newLocalServiceSocket(QObject* parent) {
    auto* socket = new QTcpSocket(parent);
    // The option needs the connected socket's descriptor.
    QObject::connect(socket, &QTcpSocket::connected, socket,
                     [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    return socket;
}

void SimPhone::forwardOpened(quint32 conn, quint32 port) {
    const quint16 local = localPortFor(quint16(port));
    QTcpSocket* socket = newLocalServiceSocket(this);
    forwards_.insert(conn, socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, conn, socket] {
        const QByteArray bytes = socket->readAll();
        bool alive = false;
        link_->withRole([&](conn::PhoneConnRole& r) {
            alive = r.forwardData(conn, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                  std::size_t(bytes.size()));
        });
        if (!alive)
            socket->abort();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, conn, socket] {
        if (forwards_.take(conn)) {
            // The phone's service ended the connection: the host hears of it.
            if (plugged_)
                link_->withRole([conn](conn::PhoneConnRole& r) { r.disconnect(conn); });
        }
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, conn, socket](QAbstractSocket::SocketError) {
        if (socket->state() == QAbstractSocket::UnconnectedState && forwards_.take(conn)) {
            if (plugged_)
                link_->withRole([conn](conn::PhoneConnRole& r) { r.disconnect(conn); });
            socket->deleteLater();
        }
    });
    socket->connectToHost(QHostAddress::LocalHost, local);
}

void SimPhone::forwardData(quint32 conn, const QByteArray& bytes) {
    if (QTcpSocket* s = forwards_.value(conn))
        s->write(bytes);
}

void SimPhone::forwardClosed(quint32 conn) {
    if (QPointer<QTcpSocket> s = forwards_.take(conn)) {
        s->disconnectFromHost();
    }
}

void SimPhone::closeForwards() {
    forwards_.clear();
    // Every forward socket goes, those whose close is still under way too (the host's close
    // takes them out of `forwards_` before they end). Their handlers must not run while they go:
    // a connected socket says "disconnected" from its destructor, and one left to this object's
    // own destruction said it after this object's members were gone.
    for (QTcpSocket* s : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        QObject::disconnect(s, nullptr, this, nullptr);
        s->abort();
        delete s;
    }
}

}  // namespace phonesim::phone
