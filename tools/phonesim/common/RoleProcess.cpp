#include "phonesim/common/RoleProcess.h"

#include <unistd.h>

#include <QSocketNotifier>
#include <cstdio>
#include <exception>
#include <memory>

namespace phonesim {

bool parseRoleOptions(int argc, char** argv, std::initializer_list<RoleOption> options, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const RoleOption* match = nullptr;
        for (const RoleOption& option : options) {
            if (option.name == arg && (!option.takesValue || i + 1 < argc)) {
                match = &option;
                break;
            }
        }
        if (!match) {
            std::fputs(usage, stderr);
            return false;
        }
        match->apply(match->takesValue ? argv[++i] : nullptr);
    }
    return true;
}

void printRoleLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void readRoleCommands(QObject* parent, const char* help, std::function<void(const QByteArray& line)> handle) {
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, parent);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(input, &QSocketNotifier::activated, input, [input, pending, help, handle] {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            // No more commands (input closed or /dev/null): the role goes on until it is stopped.
            input->setEnabled(false);
            return;
        }
        pending->append(chunk, qsizetype(n));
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
                printRoleLine("error " + QByteArray(e.what()) + " in: " + line);
            }
        }
    });
}

}  // namespace phonesim
