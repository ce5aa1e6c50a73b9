// `phonesim mainchannel`: the phone's main channel as a process. It prints one
// line per event on standard output and takes commands on standard input, so a
// test (or a person) can drive it:
//
//   out: LISTENING <port> | CONNECTED | PASSKEY <digits> | PAIRED | PROOF-REJECTED | UNREADABLE <length>
//        | RECV <plain|encrypted> <json> | DISCONNECTED
//   in:  heartbeat on|off | send <json> | send-plain <json> | raw <hex> | close | quit
//        | event notification TEXT | event clipboard TEXT | event hotspot ON SIM
//        | event display V|H [W H] | event battery LEVEL | event finish
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>

#include "mainchannel/PhoneMainChannel.h"

namespace phonesim {

namespace {

void out(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void usage() {
    std::fprintf(
        stderr,
        "usage: phonesim mainchannel [--port N] [--show] [--refuse] [--wrong-proofs N] [--other-device]\n"
        "                            [--no-heartbeat] [--private-key HEX] [--name TEXT] [--serial TEXT]\n"
        "                            [--hotspot credentials|refuse|garbage] [--hotspot-key HOSTNAME+MAC]\n");
}

QVariantMap parseJson(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object().toVariantMap();
}

// The phone's everyday events by name: "notification TEXT", "clipboard TEXT", "hotspot ON SIM",
// "display V|H [W H]", "battery LEVEL", "finish".
QVariantMap scriptedEvent(const QString& command) {
    const QStringList words = command.split(' ', Qt::SkipEmptyParts);
    const QString kind = words.value(0);
    const QString rest = command.section(' ', 1);
    auto noti = [](const char* name, const QVariantMap& param) {
        QVariantMap m{{"TYPE", "NOTI"}, {"MSG", name}};
        if (!param.isEmpty()) {
            m.insert("PARAM", param);
        }
        return m;
    };
    if (kind == "notification") {
        return noti("DEVICE_NOTIFICATION_EVENT", {{"NotiInfo", rest}});
    }
    if (kind == "clipboard") {
        return noti("Clipboard",
                    {{"ClipboardType", "TXT"}, {"ClipboardData", rest}, {"ClipboardResult", "None"}});
    }
    if (kind == "hotspot") {
        return noti("STATUS_INSTANCEHOTSPOT_INFO", {{"HOTSPOT_STATUS", words.value(1, "1").toInt()},
                                                    {"SIM_STATUS", words.value(2, "1").toInt()}});
    }
    if (kind == "display") {
        const QVariantMap resolution{{"Width", words.value(2, "1080").toInt()},
                                     {"Height", words.value(3, "2340").toInt()}};
        return noti(
            "DisplayChanged",
            {{"Display", QVariantMap{{"Orientation", words.value(1, "V")}, {"Resolution", resolution}}}});
    }
    if (kind == "battery") {
        return noti("Battery_Info", {{"Level", words.value(1, "50").toInt()}});
    }
    if (kind == "finish") {
        return noti("FinishApp", {});
    }
    return {};
}

}  // namespace

int runMainChannel(int argc, char** argv) {
    PhoneMainChannelOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--port") && hasValue) {
            options.port = quint16(std::atoi(argv[++i]));
        } else if (!std::strcmp(a, "--show")) {
            options.show = true;
        } else if (!std::strcmp(a, "--refuse")) {
            options.verified = 0;
        } else if (!std::strcmp(a, "--wrong-proofs") && hasValue) {
            options.wrongProofs = std::atoi(argv[++i]);
        } else if (!std::strcmp(a, "--other-device")) {
            options.connectedOtherDevice = true;
        } else if (!std::strcmp(a, "--no-heartbeat")) {
            options.answerHeartbeats = false;
        } else if (!std::strcmp(a, "--private-key") && hasValue) {
            options.privateKey = QByteArray::fromHex(argv[++i]);
        } else if (!std::strcmp(a, "--serial") && hasValue) {
            options.serial = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(a, "--hotspot") && hasValue) {
            const char* v = argv[++i];
            options.hotspot.answer = !std::strcmp(v, "refuse")    ? PhoneHotspotOptions::Answer::Refuse
                                     : !std::strcmp(v, "garbage") ? PhoneHotspotOptions::Answer::Garbage
                                                                  : PhoneHotspotOptions::Answer::Credentials;
        } else if (!std::strcmp(a, "--hotspot-key") && hasValue) {
            options.hotspot.keyText = QByteArray(argv[++i]);
        } else if (!std::strcmp(a, "--name") && hasValue) {
            options.name = QString::fromLocal8Bit(argv[++i]);
        } else {
            usage();
            return 2;
        }
    }
    int qtArgc = 1;
    char name[] = "phonesim";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    PhoneMainChannel phone(options);
    if (!phone.listen()) {
        std::fprintf(stderr, "phonesim mainchannel: cannot listen on port %u\n", unsigned(options.port));
        return 1;
    }
    QObject::connect(&phone, &PhoneMainChannel::clientConnected, [] { out("CONNECTED"); });
    QObject::connect(&phone, &PhoneMainChannel::clientDisconnected, [] { out("DISCONNECTED"); });
    QObject::connect(&phone, &PhoneMainChannel::paired, [] { out("PAIRED"); });
    QObject::connect(&phone, &PhoneMainChannel::proofRejected, [] { out("PROOF-REJECTED"); });
    QObject::connect(&phone, &PhoneMainChannel::unreadableFrame,
                     [](int length) { out("UNREADABLE " + QByteArray::number(length)); });
    // The phone's own screen shows the pass key for the user to compare.
    QObject::connect(&phone, &PhoneMainChannel::passKeyShown,
                     [](const QString& key) { out("PASSKEY " + key.toLatin1()); });
    QObject::connect(&phone, &PhoneMainChannel::messageReceived, [](const QVariantMap& m, bool encrypted) {
        out(QByteArray("RECV ") + (encrypted ? "encrypted " : "plain ") +
            QJsonDocument(QJsonObject::fromVariantMap(m)).toJson(QJsonDocument::Compact));
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            // No more commands (input closed or /dev/null): the phone goes on until it is stopped.
            input.setEnabled(false);
            return;
        }
        pending.append(chunk, qsizetype(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "heartbeat on" || line == "heartbeat off") {
                phone.setAnswerHeartbeats(line.endsWith("on"));
            } else if (line.startsWith("send ")) {
                phone.sendMessage(parseJson(line.mid(5)));
            } else if (line.startsWith("send-plain ")) {
                phone.sendMessage(parseJson(line.mid(11)), true);
            } else if (line.startsWith("raw ")) {
                phone.sendRaw(QByteArray::fromHex(line.mid(4)));
            } else if (line.startsWith("event ")) {
                const QVariantMap event = scriptedEvent(QString::fromUtf8(line.mid(6)));
                if (event.isEmpty()) {
                    std::fprintf(stderr, "phonesim mainchannel: unknown event \"%s\"\n", line.constData());
                } else {
                    phone.sendMessage(event);
                }
            } else if (line == "close") {
                phone.closeClient();
            } else if (line == "quit") {
                app.quit();
            } else if (!line.isEmpty()) {
                std::fprintf(stderr, "phonesim mainchannel: unknown command \"%s\"\n", line.constData());
            }
        }
    });

    out("LISTENING " + QByteArray::number(phone.port()));
    return app.exec();
}

}  // namespace phonesim
