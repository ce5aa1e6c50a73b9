// `phonesim idc`: the phone's device event channel as a process. One line per
// event on standard output, commands on standard input (kCommands):
//
//   out: LISTENING <port> | RECV <plain|encrypted> <connection> <text> | UNDECODABLE <length>
//        | SENT <connected|failed>
//
// Options: --port N (default 7246), --announce-port N, --resolution WxH, --mac TEXT,
//          --session-key HEX (64 hex digits: bodies encrypted as after pairing).
#include <QCoreApplication>
#include <QHash>
#include <cstdio>
#include <cstdlib>

#include "phonesim/common/RoleProcess.h"
#include "phonesim/idc/PhoneIdc.h"

namespace phonesim {

namespace {

const char kUsage[] =
    "usage: phonesim idc [--port N] [--announce-port N] [--resolution WxH] [--mac TEXT]\n"
    "                    [--session-key HEX]\n";

const char kCommands[] =
    "commands: send MAIN SUB TYPE [PARAMETER...] | send-plain ... | send-undecryptable ... | send-zero ...\n"
    "          | send-close-after-length ... | send-twice ... | from ADDRESS\n"
    "          | reply answer|silent|zero|close | mac HOST PORT | quit | help\n";

}  // namespace

int runIdc(int argc, char** argv) {
    PhoneIdcOptions options;
    options.port = 7246;
    if (const auto exit = parseRoleOptions(
            argc, argv,
            {
                {"--port", true, [&](const char* v) { options.port = quint16(std::atoi(v)); }},
                {"--announce-port", true, [&](const char* v) { options.announcedPort = std::atoi(v); }},
                {"--resolution", true, [&](const char* v) { options.resolution = QString::fromLatin1(v); }},
                {"--mac", true, [&](const char* v) { options.macAddress = QString::fromLatin1(v); }},
                {"--session-key", true, [&](const char* v) { options.sessionKey = QByteArray::fromHex(v); }},
            },
            kUsage, kCommands)) {
        return *exit;
    }
    RoleApplication app;

    PhoneIdc phone(options);
    if (!phone.listen()) {
        std::fprintf(stderr, "phonesim idc: cannot listen on port %u\n", unsigned(options.port));
        return 1;
    }
    QObject::connect(&phone, &PhoneIdc::messageReceived, [](const PhoneIdcReceived& r) {
        printRoleLine(QByteArray("RECV ") + (r.encrypted ? "encrypted " : "plain ") +
                      QByteArray::number(r.connection) + ' ' + r.text.toUtf8());
    });
    QObject::connect(&phone, &PhoneIdc::undecodable,
                     [](int length) { printRoleLine("UNDECODABLE " + QByteArray::number(length)); });
    QObject::connect(&phone, &PhoneIdc::sendFinished,
                     [](bool connected) { printRoleLine(connected ? "SENT connected" : "SENT failed"); });

    QString from;
    readRoleCommands(&app, kCommands, [&](const QByteArray& bytes) {
        const QString line = QString::fromUtf8(bytes);
        const QString verb = line.section(' ', 0, 0);
        const QString main = line.section(' ', 1, 1);
        const QString sub = line.section(' ', 2, 2);
        const QString type = line.section(' ', 3, 3);
        const QString parameter = line.section(' ', 4);
        static const QHash<QString, PhoneIdcSendMode> sends{
            {"send", PhoneIdcSendMode::Normal},
            {"send-plain", PhoneIdcSendMode::ForgedPlain},
            {"send-undecryptable", PhoneIdcSendMode::Undecryptable},
            {"send-zero", PhoneIdcSendMode::ZeroLength},
            {"send-close-after-length", PhoneIdcSendMode::CloseAfterLength},
            {"send-twice", PhoneIdcSendMode::TwoPackets},
        };
        if (sends.contains(verb)) {
            phone.sendMessage(main, sub, type, parameter, sends.value(verb), from);
        } else if (verb == "from") {
            from = line.section(' ', 1, 1);
        } else if (verb == "mac") {
            phone.setMacAddress(main, quint16(sub.toUInt()));
        } else if (verb == "reply") {
            static const QHash<QString, PhoneIdcReplyMode> modes{
                {"answer", PhoneIdcReplyMode::Answer},
                {"silent", PhoneIdcReplyMode::Silent},
                {"zero", PhoneIdcReplyMode::ZeroLength},
                {"close", PhoneIdcReplyMode::CloseAfterLength}};
            phone.setReplyMode(modes.value(main, PhoneIdcReplyMode::Answer));
        } else if (verb == "quit") {
            QCoreApplication::quit();
        } else {
            std::fprintf(stderr, "phonesim idc: unknown command \"%s\"\n", shownLine(bytes).constData());
        }
    });

    printRoleLine("LISTENING " + QByteArray::number(phone.port()));
    return app.exec();
}

}  // namespace phonesim
