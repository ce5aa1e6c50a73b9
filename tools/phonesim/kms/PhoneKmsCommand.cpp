// `phonesim kms`: the phone's keyboard/mouse channel as a process (see PhoneKms.h). One line per
// event on standard output, commands on standard input (`help` lists them):
//
//   LISTENING <main port> <file port> <pointer port>
//   connected main|file | closed main|file
//   recv <ns> <main|file|udp> <plain|encrypted> <type> <packet length> [detail]
//        detail: mouse <event> <x> <y> | keyboard down|up <encoding> [<code> with --show-input]
//        | working-device phone|pc | display-resolution <w> <h> portrait|landscape
//        | key-exchange packet <type byte> | request-start|response-start id=<n> length=<bytes>
//        | clipboard-start length=<bytes> | malformed (a payload short of its fixed fields)
//   text <ns> request|response <TYPE> <MSG> <bytes> [json with --show-input]
//   clipboard <ns> <bytes> [sha1=<hex> <text> with --show-input]
//   underflow|overflow request|response|clipboard
//   undecryptable <ns> <channel> <packet length> | bad-length <ns> <channel> <length field>
//   bad-datagram <ns> <bytes>
//   kex hello-answered | kex done | kex refused <why> | channel up
//   sent confirm-connected | sent display-resolution <w> <h> | sent request|response|clipboard <bytes>
//   upload accepted <n> | upload refused <code> | file-start <name> <length> (in a recv line)
//   file-received|folder-received <name> <bytes> sha256=<hex, or - with --no-file-hash>
//   | refused-name <name>
//   sent receive-canceled in <name> | offered <n> transfer=<id> | send-refused <id>
//   offered drag <n> transfer=<id> | refused next-file <name>
//   sent file <name> <bytes> | sent send-canceled|file-failed in <name> after <bytes>
//   sent-files done <n> | sending stopped by the computer
//   status ... | error <why> in: <command>
//
// <ns> is std::chrono::steady_clock (CLOCK_MONOTONIC) in nanoseconds when the message was complete.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "phonesim/common/RoleProcess.h"
#include "phonesim/kms/PhoneKms.h"

namespace phonesim {

namespace {

const char kUsage[] =
    "usage: phonesim kms [--port N] [--file-port N] [--pointer-port N] [--no-pointer]\n"
    "                    [--computer-mac TEXT] [--size WxH] [--features A,B,...]\n"
    "                    [--heartbeat-ms MS] [--show-input] [--receive-dir DIR] [--no-file-hash]\n"
    "Ports default to the phone's own (30830, 30831, UDP 30829) on 127.0.0.1; 0 takes free ones.\n"
    "--computer-mac names the computer's MAC address text the Wi-Fi pass code comes from (default:\n"
    "the hardware address of the local interface that holds the computer's address).\n"
    "--show-input shows key codes and clipboard and JSON texts in the records.\n"
    "--receive-dir writes the files the computer sends into DIR (by their relative names).\n"
    "--no-file-hash records no SHA-256 of the files the computer sends (sha256=-): sizes only.\n";

}  // namespace

int runKms(int argc, char** argv) {
    kms::PhoneKmsOptions options;
    options.mainPort = kms::kMainPort;
    options.filePort = kms::kFilePort;
    options.pointerPort = kms::kPointerPort;
    if (const auto exit = parseRoleOptions(
            argc, argv,
            {
                {"--port", true, [&](const char* v) { options.mainPort = quint16(std::atoi(v)); }},
                {"--file-port", true, [&](const char* v) { options.filePort = quint16(std::atoi(v)); }},
                {"--pointer-port", true, [&](const char* v) { options.pointerPort = quint16(std::atoi(v)); }},
                {"--no-pointer", false, [&](const char*) { options.pointerSocket = false; }},
                {"--computer-mac", true,
                 [&](const char* v) { options.computerMac = QString::fromLatin1(v); }},
                {"--size", true,
                 [&](const char* v) {
                     return std::sscanf(v, "%dx%d", &options.width, &options.height) == 2 &&
                            options.width >= 1 && options.height >= 1;
                 }},
                {"--features", true,
                 [&](const char* v) {
                     options.features = QString::fromUtf8(v).split(',', Qt::SkipEmptyParts);
                 }},
                {"--heartbeat-ms", true, [&](const char* v) { options.heartbeatMs = std::atoi(v); }},
                {"--show-input", false, [&](const char*) { options.showInput = true; }},
                {"--receive-dir", true,
                 [&](const char* v) { options.receiveDir = QString::fromLocal8Bit(v); }},
                {"--no-file-hash", false, [&](const char*) { options.hashFiles = false; }},
            },
            kUsage, kms::PhoneKms::commandHelp())) {
        return *exit;
    }
    RoleApplication app;

    kms::PhoneKms phone(options);
    if (!phone.listen()) {
        std::fprintf(stderr, "phonesim kms: cannot listen: %s\n", qPrintable(phone.listenError()));
        return 1;
    }
    QObject::connect(&phone, &kms::PhoneKms::recordLine, [](const QByteArray& line) { printRoleLine(line); });
    readRoleCommands(&app, kms::PhoneKms::commandHelp(), [&](const QByteArray& line) {
        if (line == "quit") {
            QCoreApplication::quit();
            return;
        }
        const QString error = phone.command(line);
        if (!error.isEmpty()) {
            printRoleLine("error " + error.toUtf8() + " in: " + shownLine(line));
        }
    });
    printRoleLine("LISTENING " + QByteArray::number(phone.mainPort()) + ' ' +
                  QByteArray::number(phone.filePort()) + ' ' + QByteArray::number(phone.pointerPort()));
    const int status = app.exec();
    phone.stop();
    return status;
}

}  // namespace phonesim
