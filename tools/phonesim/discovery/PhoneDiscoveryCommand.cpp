// `phonesim discovery`: the phone's discovery announcer as a process. One line per event on
// standard output, commands on standard input (kCommands):
//
//   out: LISTENING <udp port> <tcp port> | HEARD <text> | REQUEST <text> | SENT-REQUEST
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "phonesim/common/RoleProcess.h"
#include "phonesim/discovery/PhoneDiscoveryAnnouncer.h"

namespace phonesim {

namespace {

const char kUsage[] =
    "usage: phonesim discovery [--broadcast ADDR] [--computer-port N] [--listen-port N]\n"
    "       [--tcp-port N] [--interval-ms MS] [--name T] [--mac M] [--ip A] [--refuse]\n";

const char kCommands[] =
    "commands: join | leave | forge wrong-channel|short|address|key | request HOST PORT | accept on|off\n"
    "          | quit | help\n";

}  // namespace

int runDiscovery(int argc, char** argv) {
    PhoneDiscoveryOptions o;
    auto port = [](const char* v) { return quint16(std::atoi(v)); };
    if (const auto exit = parseRoleOptions(
            argc, argv,
            {
                {"--broadcast", true,
                 [&](const char* v) { o.broadcastAddress = QHostAddress(QString::fromLatin1(v)); }},
                {"--computer-port", true, [&](const char* v) { o.computerPort = port(v); }},
                {"--listen-port", true, [&](const char* v) { o.listenPort = port(v); }},
                {"--tcp-port", true, [&](const char* v) { o.tcpPort = port(v); }},
                {"--interval-ms", true, [&](const char* v) { o.joinIntervalMs = std::atoi(v); }},
                {"--name", true, [&](const char* v) { o.name = QString::fromLocal8Bit(v); }},
                {"--mac", true, [&](const char* v) { o.macAddress = QString::fromLatin1(v); }},
                {"--ip", true, [&](const char* v) { o.ipAddress = QString::fromLatin1(v); }},
                {"--refuse", false, [&](const char*) { o.acceptRequests = false; }},
            },
            kUsage, kCommands)) {
        return *exit;
    }
    RoleApplication app;
    PhoneDiscoveryAnnouncer phone(o);
    if (!phone.start()) {
        std::fprintf(stderr, "phonesim discovery: cannot open its sockets\n");
        return 1;
    }
    printRoleLine("LISTENING " + QByteArray::number(phone.listenPort()) + " " +
                  QByteArray::number(phone.tcpPort()));
    QObject::connect(&phone, &PhoneDiscoveryAnnouncer::announcementHeard,
                     [](const QString& t) { printRoleLine("HEARD " + t.toUtf8()); });
    QObject::connect(&phone, &PhoneDiscoveryAnnouncer::requestReceived,
                     [](const QString& t) { printRoleLine("REQUEST " + t.toUtf8()); });
    QObject::connect(&phone, &PhoneDiscoveryAnnouncer::requestSent, [] { printRoleLine("SENT-REQUEST"); });

    readRoleCommands(&app, kCommands, [&](const QByteArray& line) {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray cmd = words.value(0);
        if (cmd == "join") {
            phone.join();
        } else if (cmd == "leave") {
            phone.leave();
        } else if (cmd == "forge") {
            const QByteArray kind = words.value(1);
            phone.sendForged(kind == "short"     ? PhoneDiscoveryAnnouncer::Forgery::Short
                             : kind == "address" ? PhoneDiscoveryAnnouncer::Forgery::AddressNotSource
                             : kind == "key"     ? PhoneDiscoveryAnnouncer::Forgery::WrongKey
                                                 : PhoneDiscoveryAnnouncer::Forgery::WrongChannel);
        } else if (cmd == "request") {
            phone.sendConnectRequest(QHostAddress(QString::fromLatin1(words.value(1))),
                                     quint16(words.value(2).toUInt()));
        } else if (cmd == "accept") {
            phone.setAcceptRequests(words.value(1) == "on");
        } else if (cmd == "quit") {
            QCoreApplication::quit();
        } else {
            std::fprintf(stderr, "phonesim discovery: unknown command \"%s\"\n", shownLine(line).constData());
        }
    });
    return app.exec();
}

}  // namespace phonesim
