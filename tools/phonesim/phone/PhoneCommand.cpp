// `phonesim phone`: a whole simulated phone as a process (see SimPhone.h). Commands on standard
// input, one per line; what the phone sees on standard output, one line each. `--help` lists both.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "phonesim/common/RoleProcess.h"
#include "phonesim/phone/SimPhone.h"

namespace phonesim {

namespace {

const char kHelp[] =
    "usage: phonesim phone [--socket PATH] [--wifi] [--unplugged] [--passkey] [--wfd] [--size WxH]\n"
    "                      [--fps N] [--bitrate KBPS] [--no-sound] [--capture-log FILE]\n"
    "                      [--stream-out FILE] [--name TEXT] [--hotspot-key HOSTNAME+MAC]\n"
    "                      [--mtp-folder DIR] [--show-input] [--kms-receive-dir DIR]\n"
    "\n"
    "A whole phone: on the simulated USB bus at PATH (served here; point tl_conn_service2 at it\n"
    "with TV_USB_SIMBUS=PATH) and, with --wifi, at 127.0.0.1 on the phone's own ports (main\n"
    "channel 15000, stream 7236, EventShare 38300, device event channel 7246, keyboard/mouse\n"
    "channel 30830 and 30831 with pointer datagrams on UDP 30829). Its screen is a\n"
    "framed stream of a moving test picture with a 16-bit frame counter across the top band and a\n"
    "440 Hz tone. --capture-log writes \"frame N TAKEN SENT\" per picture (CLOCK_MONOTONIC ns);\n"
    "--stream-out keeps the encoded pictures as sent (H.264 Annex B).\n"
    "--passkey makes the main channel ask for the pass key to be confirmed.\n"
    "--hotspot-key is the computer's host name followed by its MAC address text: the phone's\n"
    "answer to the hotspot request carries the hotspot's name and key encrypted under it.\n"
    "--show-input adds key codes and clipboard text to the keyboard/mouse channel's lines.\n"
    "--kms-receive-dir writes the files the computer sends on the keyboard/mouse channel into DIR.\n"
    "--wfd (with --wifi only) makes the phone a Wi-Fi Display source instead: RTSP on 7236, the\n"
    "same picture and tone as MPEG-TS over RTP, and the UIBC receiver on 5000 (--stream-out then\n"
    "keeps the transport stream; there is no capture log).\n"
    "\n"
    "commands (standard input):\n"
    "  plug | unplug            put the phone on the bus or pull the cable\n"
    "  rotate                   turn the phone by 90 degrees (portrait at start; the stream's frame\n"
    "                           stays 16:9, the desktop turns the picture)\n"
    "  state idle|sink-work|src-work|multi-work\n"
    "                           the phone's screen-sharing state, told on the device event channel\n"
    "  pause | resume           stop or resume sending pictures\n"
    "  idc MAIN SUB TYPE [PARAMETER]\n"
    "                           send any device event channel message to the desktop\n"
    "  kms COMMAND              a command of the keyboard/mouse channel, on the side the desktop\n"
    "                           reached last (USB forward or Wi-Fi); `phonesim kms --help` lists\n"
    "                           them (resolution, cursor, speed, clipboard, misbehaviour, ...)\n"
    "  notify KIND              post a notification record on the main channel (a list\n"
    "                           notification; `notify-changed KIND` as a changed one). KIND:\n"
    "                           call, message, alarm, app (icon and thumbnail on the image\n"
    "                           server), other (type 4), alarm2 (type 9), message2 (type 22),\n"
    "                           call2 (type 24), remove (type 99 of app), long, emoji, short\n"
    "                           (three fields only)\n"
    "  battery LEVEL            report the battery level in percent (0..100); the phone charges\n"
    "                           while it is on the USB cable\n"
    "  paste ID                 the user pastes on the phone: ask for the files on the desktop's\n"
    "                           clipboard (drag-and-drop id ID); they come on the keyboard/mouse\n"
    "                           channel\n"
    "  music track              report the current track: the built tone and its album art on\n"
    "                           the phone's music server (`music track-none`: a track without one)\n"
    "  music session N          the music player's session (1 playing, 3 ended)\n"
    "  music state N            the playback state (1 or 2 playing, 3 paused)\n"
    "  music position MS        the playback position in milliseconds\n"
    "  call ringing|offhook|idle\n"
    "                           a call rings, is answered, ends (the desktop's music pauses and\n"
    "                           resumes)\n"
    "  files offer NAME:SIZE [NAME:SIZE ...]\n"
    "                           offer files on the device event channel (the count, then lists of\n"
    "                           at most 100); their bytes are a pattern made as they are served\n"
    "                           from /files/INDEX on the phone's file port (6007, the music\n"
    "                           server's); SIZE `?N`: N bytes, the size not announced; NAME is\n"
    "                           taken as it is (\"../x\" too)\n"
    "  files offer-in-address NAME:SIZE [NAME:SIZE ...]\n"
    "                           offer files as `files offer` does, each name percent-escaped in\n"
    "                           its address (/files/INDEX/NAME) with no query, so no size\n"
    "  files many N SIZE        offer N files of SIZE bytes (file-1.bin ...)\n"
    "  files serve NAME:SIZE [NAME:SIZE ...]\n"
    "                           serve these files as `files offer` does, announcing nothing (for\n"
    "                           a client that fetches /files/INDEX by itself)\n"
    "  files mode MODE [TIMES]  the next TIMES answers (all when not given): whole, 404, short\n"
    "                           (closed 10 bytes early), no-length, slow (1 KiB per 20 ms),\n"
    "                           ignore-range (a range answered with the whole body), held\n"
    "                           (the head, then the body as slow once `files release` is typed)\n"
    "  files release            the held answers' bodies start to go (later ones at once)\n"
    "  status                   one \"status ...\" line\n"
    "  help                     this text\n"
    "  quit                     end (SIGTERM and SIGINT too)\n"
    "\n"
    "output lines: ready ..., plugged, unplugged, paired, passkey K, main-channel ...,\n"
    "  screen-share requested P, touch EVENTTYPE X Y (phone pixels), eventshare JSON,\n"
    "  uibc connected, uibc touch TYPE X Y, uibc key down|up CODE, wfd EVENT,\n"
    "  key down|up SCANCODE, idc MAIN SUB TYPE PARAMETER, rotated DEG portrait|landscape, usb ..., ok CMD,\n"
    "  open NOTIINFO and reply NOTIINFO (the desktop opened or answered a notification),\n"
    "  call-forward ACTION JSON (a text reply or call-back), image PATH 200|404 (the image server),\n"
    "  music-server PORT, music PATH STATUS (the music server),\n"
    "  files PATH RANGE|- STATUS (the file server),\n"
    "  clipboard TYPE RESULT BYTES TEXT (the desktop's clipboard, on the main channel),\n"
    "  kms usb|wifi RECORD (the records of `phonesim kms`),\n"
    "  error ...\n";

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char b = 'q';
    (void)!::write(g_signalPipe[1], &b, 1);
}

void out(const QString& line) {
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// `files offer|many|mode ...|release`; false for a malformed command.
bool filesCommand(phone::SimPhone& phone, const QStringList& w) {
    if (w[1] == "release" && w.size() == 2) {
        phone.files().release();
        return true;
    }
    if (w[1] == "mode" && (w.size() == 3 || w.size() == 4)) {
        phone::PhoneFileMode mode;
        bool number = true;
        const int times = w.size() == 4 ? w[3].toInt(&number) : 0;
        if (!phone::PhoneFileServer::modeFromName(w[2], &mode) || !number || times < 0 || times > 1000) {
            return false;
        }
        if (w.size() == 4) {
            phone.files().setModes(QList<phone::PhoneFileMode>(times, mode));
        } else {
            phone.files().setMode(mode);
        }
        return true;
    }
    QList<phone::PhoneFileEntry> files;
    if (w[1] == "many" && w.size() == 4) {
        bool a = false, b = false;
        const int n = w[2].toInt(&a);
        const qint64 size = w[3].toLongLong(&b);
        if (!a || !b || n < 1 || n > 100000 || size < 0) {
            return false;
        }
        for (int i = 1; i <= n; ++i) {
            files << phone::PhoneFileEntry{QStringLiteral("file-%1.bin").arg(i), size, true};
        }
    } else if ((w[1] == "offer" || w[1] == "offer-in-address" || w[1] == "serve") && w.size() >= 3) {
        const bool inAddress = w[1] == "offer-in-address";
        for (const QString& item : w.mid(2)) {
            const qsizetype colon = item.lastIndexOf(':');
            QString size = item.mid(colon + 1);
            const bool announce = !size.startsWith('?');
            bool number = false;
            const qint64 bytes = (announce ? size : size.mid(1)).toLongLong(&number);
            if (colon <= 0 || !number || bytes < 0) {
                return false;
            }
            files << phone::PhoneFileEntry{item.left(colon), bytes, announce && !inAddress, inAddress};
        }
    } else {
        return false;
    }
    if (w[1] == "serve") {
        phone.files().setFiles(files);
        return true;
    }
    return phone.offerFiles(files);
}

}  // namespace

int runPhone(int argc, char** argv) {
    phone::SimPhoneOptions o;
    if (const auto exit = parseRoleOptions(
            argc, argv,
            {
                {"--socket", true, [&](const char* v) { o.busSocket = v; }},
                {"--wifi", false, [&](const char*) { o.wifi = true; }},
                {"--unplugged", false, [&](const char*) { o.plugged = false; }},
                {"--passkey", false, [&](const char*) { o.askPassKey = true; }},
                {"--wfd", false, [&](const char*) { o.wfd = true; }},
                {"--mtp-folder", true, [&](const char* v) { o.mtpFolder = v; }},
                {"--size", true,
                 [&](const char* v) {
                     return std::sscanf(v, "%dx%d", &o.width, &o.height) == 2 && o.width >= 64 &&
                            o.height >= 64 && o.width <= 4096 && o.height <= 4096;
                 }},
                {"--fps", true, [&](const char* v) { o.fps = std::atoi(v); }},
                {"--bitrate", true, [&](const char* v) { o.bitrateKbps = std::atoi(v); }},
                {"--no-sound", false, [&](const char*) { o.sound = false; }},
                {"--capture-log", true, [&](const char* v) { o.captureLog = v; }},
                {"--stream-out", true, [&](const char* v) { o.streamOut = v; }},
                {"--name", true, [&](const char* v) { o.name = QString::fromUtf8(v); }},
                {"--hotspot-key", true, [&](const char* v) { o.hotspotKey = QByteArray(v); }},
                {"--show-input", false, [&](const char*) { o.showInput = true; }},
                {"--kms-receive-dir", true,
                 [&](const char* v) { o.kmsReceiveDir = QString::fromLocal8Bit(v); }},
            },
            kHelp)) {
        return *exit;
    }
    if (o.busSocket.empty() && !o.wifi) {
        std::fprintf(stderr, "phonesim phone: give --socket PATH, --wifi or both\n");
        return 2;
    }
    if (o.wfd && (!o.wifi || !o.busSocket.empty())) {
        // The source's RTP goes to the port pair the desktop names, as datagrams: this phone's USB
        // side carries only the desktop's TCP connections.
        std::fprintf(stderr,
                     "phonesim phone: --wfd is for the phone on Wi-Fi: give --wifi and no --socket\n");
        return 2;
    }
    if (o.fps < 1 || o.fps > 120)
        o.fps = 30;

    RoleApplication app;

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) < 0)
        return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] { app.quit(); });

    phone::SimPhone phone(o, out);
    if (!phone.start())
        return 1;

    QByteArray pending;
    // At the end of the commands (a closed or empty input) the phone runs on until a signal.
    readStandardInput(&app, [&](QByteArrayView piece) {
        pending.append(piece);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray typed = pending.left(end).trimmed();
            const QString line = QString::fromUtf8(typed);
            pending.remove(0, end + 1);
            const QStringList w = line.split(' ', Qt::SkipEmptyParts);
            if (w.isEmpty())
                continue;
            const QString& cmd = w.front();
            bool ok = true;
            if (cmd == "plug") {
                phone.plug();
            } else if (cmd == "unplug") {
                phone.unplug();
            } else if (cmd == "rotate") {
                phone.rotate();
            } else if (cmd == "state" && w.size() == 2) {
                ok = phone.changeState(w[1]);
            } else if (cmd == "pause" || cmd == "resume") {
                phone.pause(cmd == "pause");
            } else if (cmd == "idc" && w.size() >= 4) {
                phone.sendIdc(w[1], w[2], w[3], line.section(' ', 4));
            } else if (cmd == "kms" && w.size() >= 2) {
                const QString error = phone.kmsCommand(typed.mid(typed.indexOf(' ') + 1).trimmed());
                if (!error.isEmpty()) {
                    out(QStringLiteral("error ") + error + QStringLiteral(" in: ") +
                        QString::fromUtf8(shownLine(typed)));
                    continue;
                }
            } else if ((cmd == "notify" || cmd == "notify-changed") && w.size() == 2) {
                ok = phone.sendNotification(w[1], cmd == "notify-changed");
            } else if (cmd == "music" && w.size() >= 2) {
                ok = phone.musicCommand(QStringList(w.begin() + 1, w.end()));
            } else if (cmd == "call" && w.size() == 2 &&
                       (w[1] == "ringing" || w[1] == "offhook" || w[1] == "idle")) {
                const QString state = w[1];
                phone.sendCallState(state.left(1).toUpper() + state.mid(1));
            } else if (cmd == "battery" && w.size() == 2) {
                bool number = false;
                const int level = w[1].toInt(&number);
                ok = number && level >= 0 && level <= 100;
                if (ok)
                    phone.sendBattery(level);
            } else if (cmd == "paste" && w.size() == 2) {
                bool number = false;
                const qint64 id = w[1].toLongLong(&number);
                ok = number;
                if (ok)
                    phone.sendPasteRequest(id);
            } else if (cmd == "files" && w.size() >= 2) {
                ok = filesCommand(phone, w);
            } else if (cmd == "status") {
                out(QStringLiteral(
                        "status plugged=%1 paired=%2 stream-connected=%3 frames=%4 size=%5x%6 charging=%7")
                        .arg(phone.isPlugged() ? 1 : 0)
                        .arg(phone.mainChannel().isPaired() ? 1 : 0)
                        .arg(phone.isStreaming() ? 1 : 0)
                        .arg(phone.stream() ? phone.stream()->framesSent() : 0)
                        .arg(o.width)
                        .arg(o.height)
                        .arg(phone.isPlugged() ? 1 : 0));
            } else if (cmd == "quit") {
                app.quit();
            } else if (cmd == "help") {
                std::fputs(kHelp, stdout);
            } else {
                ok = false;
            }
            out(ok ? QStringLiteral("ok ") + cmd
                   : QStringLiteral("error unknown command: ") + QString::fromUtf8(shownLine(typed)));
        }
    });

    const int status = app.exec();
    phone.stop();
    return status;
}

}  // namespace phonesim
