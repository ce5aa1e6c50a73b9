// `phonesim discovery`: the phone's discovery announcer as a process. One line per event on
// standard output, commands on standard input:
//
//   out: LISTENING <udp port> <tcp port> | HEARD <text> | REQUEST <text> | SENT-REQUEST
//   in:  join | leave | forge wrong-channel|short|address|key | request HOST PORT | accept on|off | quit
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>

#include "discovery/PhoneDiscoveryAnnouncer.h"

namespace phonesim {

namespace {
void line(const QByteArray& text) {
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}  // namespace

int runDiscovery(int argc, char** argv) {
    PhoneDiscoveryOptions o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool v = i + 1 < argc;
        if (!std::strcmp(a, "--broadcast") && v) {
            o.broadcastAddress = QHostAddress(QString::fromLatin1(argv[++i]));
        } else if (!std::strcmp(a, "--computer-port") && v) {
            o.computerPort = quint16(std::atoi(argv[++i]));
        } else if (!std::strcmp(a, "--listen-port") && v) {
            o.listenPort = quint16(std::atoi(argv[++i]));
        } else if (!std::strcmp(a, "--tcp-port") && v) {
            o.tcpPort = quint16(std::atoi(argv[++i]));
        } else if (!std::strcmp(a, "--interval-ms") && v) {
            o.joinIntervalMs = std::atoi(argv[++i]);
        } else if (!std::strcmp(a, "--name") && v) {
            o.name = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(a, "--mac") && v) {
            o.macAddress = QString::fromLatin1(argv[++i]);
        } else if (!std::strcmp(a, "--ip") && v) {
            o.ipAddress = QString::fromLatin1(argv[++i]);
        } else if (!std::strcmp(a, "--refuse")) {
            o.acceptRequests = false;
        } else {
            std::fprintf(
                stderr,
                "usage: phonesim discovery [--broadcast ADDR] [--computer-port N] [--listen-port N]\n"
                "       [--tcp-port N] [--interval-ms MS] [--name T] [--mac M] [--ip A] [--refuse]\n");
            return 2;
        }
    }
    int qtArgc = 1;
    char name[] = "phonesim";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    PhoneDiscoveryAnnouncer phone(o);
    if (!phone.start()) {
        std::fprintf(stderr, "phonesim discovery: cannot open its sockets\n");
        return 1;
    }
    line("LISTENING " + QByteArray::number(phone.listenPort()) + " " + QByteArray::number(phone.tcpPort()));
    QObject::connect(&phone, &PhoneDiscoveryAnnouncer::announcementHeard,
                     [](const QString& t) { line("HEARD " + t.toUtf8()); });
    QObject::connect(&phone, &PhoneDiscoveryAnnouncer::requestReceived,
                     [](const QString& t) { line("REQUEST " + t.toUtf8()); });
    QObject::connect(&phone, &PhoneDiscoveryAnnouncer::requestSent, [] { line("SENT-REQUEST"); });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(chunk, qsizetype(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
            pending.remove(0, end + 1);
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
                app.quit();
            }
        }
    });
    return app.exec();
}

}  // namespace phonesim
