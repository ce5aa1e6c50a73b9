#include "phonesim/common/RoleProcess.h"

#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace phonesim {

std::optional<int> parseRoleOptions(int argc, char** argv, std::initializer_list<RoleOption> options,
                                    const char* usage, const char* commands) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            if (commands) {
                std::fputs(commands, stdout);
            }
            return 0;
        }
        const RoleOption* match = nullptr;
        for (const RoleOption& option : options) {
            if (option.name == arg) {
                match = &option;
                break;
            }
        }
        // One line that names what was wrong, and where the options are: the whole usage would
        // bury the one word that needs changing.
        const auto refuse = [&](const std::string& what) {
            std::fprintf(stderr, "phonesim %s: %s\nrun \"phonesim %s --help\" for its options\n", argv[0],
                         what.c_str(), argv[0]);
            return 2;
        };
        if (!match) {
            return refuse("unknown option \"" + std::string(arg) + '"');
        }
        if (match->takesValue && i + 1 >= argc) {
            return refuse(std::string(arg) + " needs a value");
        }
        const char* value = match->takesValue ? argv[++i] : nullptr;
        if (!match->apply(value)) {
            return refuse(value ? std::string(arg) + " does not take \"" + value + '"'
                                : std::string(arg) + " cannot be used here");
        }
    }
    return std::nullopt;
}

namespace {

// The length of the UTF-8 sequence that starts at `at`, or 0 when the bytes there are not one
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
int utf8SequenceLength(QByteArrayView text, qsizetype at) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    unsigned char low = 0x80;  // the bounds of the second byte
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf)
            return 0;
    }
    return length;
}

}  // namespace

QByteArray shownLine(QByteArrayView line) {
    QByteArray shown;
    int characters = 0;
    for (qsizetype at = 0; at < line.size(); ++characters) {
        if (characters == kShownLineChars) {
            shown += "\xe2\x80\xa6";  // …
            break;
        }
        const auto c = static_cast<unsigned char>(line[at]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f)
                shown += QByteArray("\\x") + QByteArray::number(c, 16).rightJustified(2, '0');
            else
                shown += char(c);
            ++at;
            continue;
        }
        const int length = utf8SequenceLength(line, at);
        if (length == 0) {
            shown += QByteArray("\\x") + QByteArray::number(c, 16).rightJustified(2, '0');
            ++at;
            continue;
        }
        // U+0080..U+009F, the C1 controls, are two bytes starting with 0xc2.
        const auto second = static_cast<unsigned char>(line[at + 1]);
        if (c == 0xc2 && second < 0xa0)
            shown += QByteArray("\\u00") + QByteArray::number(second, 16);
        else
            shown += QByteArray(line.data() + at, length);
        at += length;
    }
    return shown;
}

void printRoleLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool ownsTerminalInput(int fd) {
    if (!::isatty(fd))
        return true;
    const pid_t foreground = ::tcgetpgrp(fd);
    // A terminal that is not this process's controlling one (-1) is read like any other input.
    return foreground < 0 || foreground == ::getpgrp();
}

void keepRunningInTheBackground() {
    std::signal(SIGTTIN, SIG_IGN);
}

void readStandardInput(QObject* parent, std::function<void(QByteArrayView piece)> take) {
    keepRunningInTheBackground();
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, parent);
    // In the background the notifier rests; this looks now and then whether the role was brought
    // forward (no signal says so).
    auto* foreground = new QTimer(input);
    foreground->setInterval(500);
    QObject::connect(foreground, &QTimer::timeout, input, [input, foreground] {
        if (ownsTerminalInput(STDIN_FILENO)) {
            foreground->stop();
            input->setEnabled(true);
        }
    });
    auto rest = [input, foreground] {
        input->setEnabled(false);
        foreground->start();
    };
    if (!ownsTerminalInput(STDIN_FILENO))
        rest();
    QObject::connect(input, &QSocketNotifier::activated, input, [input, rest, take] {
        if (!ownsTerminalInput(STDIN_FILENO)) {
            rest();
            return;
        }
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && (errno == EIO || errno == EINTR || errno == EAGAIN)) {
            // Sent to the background between the look and the read.
            rest();
            return;
        }
        if (n <= 0) {
            // No more input (closed, or /dev/null): the role goes on until it is stopped.
            input->setEnabled(false);
            return;
        }
        take(QByteArrayView(chunk, n));
    });
}

bool readRoleLine(std::string& line) {
    keepRunningInTheBackground();
    for (;;) {
        while (!ownsTerminalInput(STDIN_FILENO))
            ::usleep(500 * 1000);
        errno = 0;
        if (std::getline(std::cin, line))
            return true;
        if (errno != EIO)
            return false;
        // Sent to the background between the look and the read: the input goes on.
        std::cin.clear();
    }
}

void readRoleCommands(QObject* parent, const char* help, std::function<void(const QByteArray& line)> handle) {
    auto pending = std::make_shared<QByteArray>();
    readStandardInput(parent, [pending, help, handle](QByteArrayView piece) {
        pending->append(piece);
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            const QByteArray line = pending->left(end).trimmed();
            pending->remove(0, end + 1);
            if (line.isEmpty()) {
                continue;
            }
            if (line == "help") {
                std::fputs(help, stdout);
                std::fflush(stdout);
                continue;
            }
            try {
                handle(line);
            } catch (const std::exception& e) {
                printRoleLine("error " + QByteArray(e.what()) + " in: " + shownLine(line));
            }
        }
    });
}

sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

}  // namespace phonesim
