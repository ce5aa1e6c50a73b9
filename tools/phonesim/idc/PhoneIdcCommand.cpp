// `phonesim idc`: the phone's device event channel as a process. One line per
// event on standard output, commands on standard input:
//
//   out: LISTENING <port> | RECV <plain|encrypted> <connection> <text> | UNDECODABLE <length>
//        | SENT <connected|failed>
//   in:  send MAIN SUB TYPE [PARAMETER...] | send-plain ... | send-undecryptable ... | send-zero ...
//        | send-close-after-length ... | send-twice ... | from ADDRESS | reply answer|silent|zero|close
//        | mac HOST PORT | quit
//
// Options: --port N (default 7246), --announce-port N, --resolution WxH, --mac TEXT,
//          --session-key HEX (64 hex digits: bodies encrypted as after pairing).
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>

#include "idc/PhoneIdc.h"

namespace phonesim {

namespace {

void out(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void usage() {
    std::fprintf(stderr,
                 "usage: phonesim idc [--port N] [--announce-port N] [--resolution WxH] [--mac TEXT]\n"
                 "                    [--session-key HEX]\n");
}

}  // namespace

int runIdc(int argc, char** argv) {
    PhoneIdcOptions options;
    options.port = 7246;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--port") && hasValue) {
            options.port = quint16(std::atoi(argv[++i]));
        } else if (!std::strcmp(a, "--announce-port") && hasValue) {
            options.announcedPort = std::atoi(argv[++i]);
        } else if (!std::strcmp(a, "--resolution") && hasValue) {
            options.resolution = QString::fromLatin1(argv[++i]);
        } else if (!std::strcmp(a, "--mac") && hasValue) {
            options.macAddress = QString::fromLatin1(argv[++i]);
        } else if (!std::strcmp(a, "--session-key") && hasValue) {
            options.sessionKey = QByteArray::fromHex(argv[++i]);
        } else {
            usage();
            return 2;
        }
    }
    int qtArgc = 1;
    char name[] = "phonesim";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    PhoneIdc phone(options);
    if (!phone.listen()) {
        std::fprintf(stderr, "phonesim idc: cannot listen on port %u\n", unsigned(options.port));
        return 1;
    }
    QObject::connect(&phone, &PhoneIdc::messageReceived, [](const PhoneIdcReceived& r) {
        out(QByteArray("RECV ") + (r.encrypted ? "encrypted " : "plain ") + QByteArray::number(r.connection) +
            ' ' + r.text.toUtf8());
    });
    QObject::connect(&phone, &PhoneIdc::undecodable,
                     [](int length) { out("UNDECODABLE " + QByteArray::number(length)); });
    QObject::connect(&phone, &PhoneIdc::sendFinished,
                     [](bool connected) { out(connected ? "SENT connected" : "SENT failed"); });

    QString from;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(chunk, qsizetype(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end).trimmed());
            pending.remove(0, end + 1);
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
                app.quit();
            } else if (!line.isEmpty()) {
                std::fprintf(stderr, "phonesim idc: unknown command \"%s\"\n", qPrintable(line));
            }
        }
    });

    out("LISTENING " + QByteArray::number(phone.port()));
    return app.exec();
}

}  // namespace phonesim
