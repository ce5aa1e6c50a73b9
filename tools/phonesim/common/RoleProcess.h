// What every role process of phonesim does alike: read its options, print its event lines, and
// take commands on standard input one line at a time (`help` lists them; a command that cannot be
// carried out gets an error line and the role goes on).
#pragma once

#include <signal.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

class QObject;

namespace phonesim {

// The arguments a role's Qt application is made with: the role's own options were read before.
struct RoleApplicationArguments {
    int argc = 1;
    char name[9] = "phonesim";
    char* argv[2] = {name, nullptr};
};

// The Qt application of a role that runs on an event loop.
class RoleApplication : private RoleApplicationArguments, public QCoreApplication {
public:
    RoleApplication() : QCoreApplication(RoleApplicationArguments::argc, RoleApplicationArguments::argv) {}
};

// Blocks SIGINT and SIGTERM in this thread and the threads it starts from now on, so that only the
// role's own wait for them (sigwait, signalfd) sees them; the set it blocked.
sigset_t blockStopSignals();

// One command-line option of a role: a flag (`apply` gets nullptr) or, with `takesValue`, an option
// whose value is the next argument. `apply` returns nothing, or false for a value the option does
// not take (the role then stops as for an option that is not listed).
struct RoleOption {
    template <typename Apply>
    RoleOption(std::string_view name, bool takesValue, Apply apply) : name(name), takesValue(takesValue) {
        if constexpr (std::is_void_v<std::invoke_result_t<Apply, const char*>>) {
            this->apply = [apply](const char* value) {
                apply(value);
                return true;
            };
        } else {
            this->apply = std::move(apply);
        }
    }
    std::string_view name;
    bool takesValue;
    std::function<bool(const char* value)> apply;
};

// Applies argv[1..argc-1] to `options`. Answers nothing when the role is to run, else the status
// it exits with: 0 after `--help` (`usage`, then `commands` when given, printed on standard
// output), 2 after naming on standard error an option that is not listed, that lacks its value or
// whose value it refuses (with a pointer to `--help`, not the whole usage).
std::optional<int> parseRoleOptions(int argc, char** argv, std::initializer_list<RoleOption> options,
                                    const char* usage, const char* commands = nullptr);

// How much of a typed line a role's answer shows: a line of any length is answered in one short
// line.
inline constexpr int kShownLineChars = 80;

// A typed line as the role's answers show it: at most kShownLineChars characters, then "…" when
// there was more; control characters (a terminal's escape sequences among them) and bytes that
// are not UTF-8 as \xHH (C1 controls as \u0080..\u009f), so that an answer never drives the
// terminal it is printed on.
QByteArray shownLine(QByteArrayView line);

// One event line on standard output, flushed at once: tests read the output line by line.
void printRoleLine(const QByteArray& line);

// Whether this process may read `fd` now: false while `fd` is a terminal whose foreground job is
// another one (phonesim started with `&` from an interactive shell). Reading a terminal one does
// not own stops the whole process (SIGTTIN), and with it every device it plays; a role in the
// background leaves the terminal to the shell and reads its commands once it is brought forward.
bool ownsTerminalInput(int fd);
// Makes a read of a terminal owned by another job fail (EIO) instead of stopping the process, for
// the moment between the check above and the read.
void keepRunningInTheBackground();

// Calls `take` on the event loop with each piece read from standard input, through a notifier that
// `parent` owns; nothing after the end of input. In the background it reads nothing until the
// role is brought forward.
void readStandardInput(QObject* parent, std::function<void(QByteArrayView piece)> take);
// For a role that reads its commands in a loop of its own: the next line of standard input,
// waiting while the role is in the background; false at the end of input.
bool readRoleLine(std::string& line);

// Calls `handle` on the event loop for each non-empty command line typed on standard input,
// trimmed. "help" prints `help` on standard output instead. An exception out of `handle` becomes an
// "error ..." line on standard output. At the end of input the role goes on without commands. In
// the background (ownsTerminalInput false) it reads nothing until it is brought forward.
// Reads through a notifier that `parent` owns.
void readRoleCommands(QObject* parent, const char* help, std::function<void(const QByteArray& line)> handle);

}  // namespace phonesim
