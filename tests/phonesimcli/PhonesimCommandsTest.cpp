// phonesim's roles read commands typed at a terminal: `help` lists them, and a command that cannot
// be carried out gets an error line while the role goes on answering.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "support/TestSupport.h"

namespace {

// The phonesim executable of this build (tests/phonesim -> tools/phonesim).
QString phonesimPath() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../../tools/phonesim/phonesim");
}

// A phonesim role whose standard output is collected.
class Role {
public:
    explicit Role(const QStringList& arguments) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(phonesimPath(), arguments);
    }
    ~Role() {
        process_.write("quit\n");
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    void type(const QByteArray& line) { process_.write(line + "\n"); }
    // Waits until the output holds `text`.
    bool shows(const QByteArray& text) {
        return waitFor([&] {
            output_ += process_.readAllStandardOutput();
            return output_.contains(text);
        });
    }
    bool running() const { return process_.state() == QProcess::Running; }
    const QByteArray& output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
};

TEST(PhonesimCommands, HelpListsTheCommandsAndBadCommandsGetAnErrorLine) {
    ensureTestApp();
    QTemporaryDir dir;
    const QString bus = dir.filePath("bus.sock");
    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray ready;
        QByteArray helpShows;
        QList<std::pair<QByteArray, QByteArray>> typedAndShown;  // each command and the line it gets
    };
    const std::vector<Case> cases = {
        {"conn",
         {"conn", "--socket", bus},
         "ready ",
         "raw I HEX",
         {{"raw 0 zz", "error bad hex in: raw 0 zz"},
          {"raw 0 abc", "error bad hex in: raw 0 abc"},
          {"udp 0 1 2 3 999999999999999999", "error "},
          {"raw 0 0a0b", "ok raw"}}},
        {"mainchannel", {"mainchannel", "--port", "0"}, "LISTENING ", "heartbeat on|off", {}},
        {"idc", {"idc", "--port", "0"}, "LISTENING ", "reply answer|silent|zero|close", {}},
        {"kms",
         {"kms", "--port", "0", "--file-port", "0", "--pointer-port", "0"},
         "LISTENING ",
         "kex answer|wrong-proof|wrong-ack|silent",
         {{"kex bogus", "error kex answer|wrong-proof|wrong-ack|silent in: kex bogus"},
          {"clipboard hi", "error no connection from the computer in: clipboard hi"},
          {"frobnicate", "error unknown command in: frobnicate"}}},
        {"discovery",
         {"discovery", "--listen-port", "0", "--tcp-port", "0", "--computer-port", "0"},
         "LISTENING ",
         "forge wrong-channel",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Role role(c.arguments);
        ASSERT_TRUE(role.shows(c.ready));
        for (const auto& [command, answer] : c.typedAndShown) {
            role.type(command);
            EXPECT_TRUE(role.shows(answer)) << command.constData();
        }
        // After all of that the role still answers.
        role.type("help");
        EXPECT_TRUE(role.shows(c.helpShows));
        EXPECT_TRUE(role.running());
    }
}

// A line pasted by mistake, or bytes a terminal sends for a key, come back as one short, plain
// line: never the whole line, never escapes the terminal would act on.
TEST(PhonesimCommands, TypedLinesComeBackBoundedWithControlCharactersEscaped) {
    ensureTestApp();
    QTemporaryDir dir;
    const QByteArray eighty(80, 'x');
    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray ready;
        QByteArray answer;  // what the role answers a line it cannot carry out with
    };
    const std::vector<Case> cases = {
        {"phone", {"phone", "--socket", dir.filePath("phone.sock")}, "ready ", "error unknown command: "},
        {"conn", {"conn", "--socket", dir.filePath("conn.sock")}, "ready ", "error bad phone in: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Role role(c.arguments);
        ASSERT_TRUE(role.shows(c.ready));
        role.type(QByteArray(100000, 'x'));
        EXPECT_TRUE(role.shows(c.answer + eighty + "\xe2\x80\xa6\n"));
        role.type("\x1b[2J\x1b[31mred");
        EXPECT_TRUE(role.shows(c.answer + "\\x1b[2J\\x1b[31mred\n"));
        EXPECT_FALSE(role.output().contains(QByteArray(81, 'x')));
        EXPECT_FALSE(role.output().contains('\x1b'));
    }
}

// Every role reads its command line alike: `--help` shows its usage and ends well; an option it
// does not know is named on standard error and ends with status 2, before the role starts.
TEST(PhonesimCommands, EveryRoleAnswersHelpAndRefusesAnUnknownOption) {
    ensureTestApp();
    const char* const roles[] = {"usb-bus",   "conn", "wfd-source", "mainchannel", "framed",
                                 "discovery", "idc",  "kms",        "mtp",         "phone"};
    struct Run {
        QStringList arguments;
        int exitCode;
        bool usageOnStdout;
    };
    for (const char* role : roles) {
        SCOPED_TRACE(role);
        const QByteArray usage = QByteArray("usage: phonesim ") + role + ' ';
        const QByteArray refusal = QByteArray("phonesim ") + role + ": unknown option \"--bogus\"\n";
        for (const Run& run : {Run{{role, "--help"}, 0, true}, Run{{role, "--bogus", "1"}, 2, false}}) {
            SCOPED_TRACE(run.arguments.join(' ').toStdString());
            QProcess process;
            process.start(phonesimPath(), run.arguments);
            ASSERT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), run.exitCode);
            const QByteArray out = process.readAllStandardOutput();
            const QByteArray err = process.readAllStandardError();
            EXPECT_TRUE(run.usageOnStdout ? out.startsWith(usage) : err.startsWith(refusal))
                << out.constData() << err.constData();
        }
    }
}

// The phone's help speaks of the desktop it is plugged into.
TEST(PhonesimCommands, PhoneHelpSpeaksOfTheDesktop) {
    ensureTestApp();
    QTemporaryDir dir;
    Role role({"phone", "--socket", dir.filePath("bus.sock")});
    ASSERT_TRUE(role.shows("ready "));
    role.type("help");
    ASSERT_TRUE(role.shows("  quit "));
    EXPECT_TRUE(role.output().contains("message to the desktop"));
    EXPECT_FALSE(role.output().contains("Mac"));
}

}  // namespace
