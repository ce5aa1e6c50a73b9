// `phonesim mainchannel`: the phone's main channel as a process. It prints one
// line per event on standard output and takes commands on standard input (kCommands), so a
// test (or a person) can drive it:
//
//   out: LISTENING <port> | CONNECTED | PASSKEY <digits> | PAIRED | PROOF-REJECTED | UNREADABLE <length>
//        | RECV <plain|encrypted> <json> | DISCONNECTED
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "phonesim/common/RoleProcess.h"
#include "phonesim/mainchannel/PhoneMainChannel.h"

namespace phonesim {

namespace {

const char kUsage[] =
    "usage: phonesim mainchannel [--port N] [--show] [--refuse] [--wrong-proofs N] [--other-device]\n"
    "                            [--no-heartbeat] [--private-key HEX] [--name TEXT] [--serial TEXT]\n"
    "                            [--hotspot credentials|refuse|garbage] [--hotspot-key HOSTNAME+MAC]\n";

const char kCommands[] =
    "commands: heartbeat on|off | send JSON | send-plain JSON | raw HEX | close | quit | help\n"
    "          event notification TEXT | event clipboard TEXT | event hotspot ON SIM\n"
    "          event display V|H [W H] | event battery LEVEL | event finish\n";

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
    auto hotspotAnswer = [](std::string_view v) {
        return v == "refuse"    ? PhoneHotspotOptions::Answer::Refuse
               : v == "garbage" ? PhoneHotspotOptions::Answer::Garbage
                                : PhoneHotspotOptions::Answer::Credentials;
    };
    if (const auto exit = parseRoleOptions(
            argc, argv,
            {
                {"--port", true, [&](const char* v) { options.port = quint16(std::atoi(v)); }},
                {"--show", false, [&](const char*) { options.show = true; }},
                {"--refuse", false, [&](const char*) { options.verified = 0; }},
                {"--wrong-proofs", true, [&](const char* v) { options.wrongProofs = std::atoi(v); }},
                {"--other-device", false, [&](const char*) { options.connectedOtherDevice = true; }},
                {"--no-heartbeat", false, [&](const char*) { options.answerHeartbeats = false; }},
                {"--private-key", true, [&](const char* v) { options.privateKey = QByteArray::fromHex(v); }},
                {"--serial", true, [&](const char* v) { options.serial = QString::fromLocal8Bit(v); }},
                {"--hotspot", true, [&](const char* v) { options.hotspot.answer = hotspotAnswer(v); }},
                {"--hotspot-key", true, [&](const char* v) { options.hotspot.keyText = QByteArray(v); }},
                {"--name", true, [&](const char* v) { options.name = QString::fromLocal8Bit(v); }},
            },
            kUsage, kCommands)) {
        return *exit;
    }
    RoleApplication app;

    PhoneMainChannel phone(options);
    if (!phone.listen()) {
        std::fprintf(stderr, "phonesim mainchannel: cannot listen on port %u\n", unsigned(options.port));
        return 1;
    }
    QObject::connect(&phone, &PhoneMainChannel::clientConnected, [] { printRoleLine("CONNECTED"); });
    QObject::connect(&phone, &PhoneMainChannel::clientDisconnected, [] { printRoleLine("DISCONNECTED"); });
    QObject::connect(&phone, &PhoneMainChannel::paired, [] { printRoleLine("PAIRED"); });
    QObject::connect(&phone, &PhoneMainChannel::proofRejected, [] { printRoleLine("PROOF-REJECTED"); });
    QObject::connect(&phone, &PhoneMainChannel::unreadableFrame,
                     [](int length) { printRoleLine("UNREADABLE " + QByteArray::number(length)); });
    // The phone's own screen shows the pass key for the user to compare.
    QObject::connect(&phone, &PhoneMainChannel::passKeyShown,
                     [](const QString& key) { printRoleLine("PASSKEY " + key.toLatin1()); });
    QObject::connect(&phone, &PhoneMainChannel::messageReceived, [](const QVariantMap& m, bool encrypted) {
        printRoleLine(QByteArray("RECV ") + (encrypted ? "encrypted " : "plain ") +
                      QJsonDocument(QJsonObject::fromVariantMap(m)).toJson(QJsonDocument::Compact));
    });

    readRoleCommands(&app, kCommands, [&](const QByteArray& line) {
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
                std::fprintf(stderr, "phonesim mainchannel: unknown event \"%s\"\n",
                             shownLine(line).constData());
            } else {
                phone.sendMessage(event);
            }
        } else if (line == "close") {
            phone.closeClient();
        } else if (line == "quit") {
            QCoreApplication::quit();
        } else {
            std::fprintf(stderr, "phonesim mainchannel: unknown command \"%s\"\n",
                         shownLine(line).constData());
        }
    });

    printRoleLine("LISTENING " + QByteArray::number(phone.port()));
    return app.exec();
}

}  // namespace phonesim
