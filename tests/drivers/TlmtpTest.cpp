// tlmtp against the real programs: phonesim plays the phone on a simulated bus, tluddrv serves
// it and its user clients' socket in a runtime folder of the test's own, and tlmtp lists, gets,
// puts, deletes and watches events through that socket.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "TvTestPath.h"
#include "support/TestSupport.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kEmojiName = "\xF0\x9F\x93\xB7photo.jpg";

class Tlmtp : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.filePath("files").toStdString();
        std::filesystem::create_directory(folder_);
        std::ofstream(folder_ + "/hello.txt") << "hello";
        std::mt19937 rng(3);
        std::string big(300000, '\0');
        for (auto& c : big) {
            c = char(rng());
        }
        std::ofstream(folder_ + "/big.bin", std::ios::binary) << big;
        // Names beyond the basic plane, and one that would drive a terminal if printed raw.
        std::ofstream(folder_ + "/" + kEmojiName) << "jpg";
        std::ofstream(folder_ + "/bell\x07\x1b[2J.txt") << "ctl";

        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_RUNTIME_DIR", dir_.path());
        env_.insert("TV_USB_SIMBUS", dir_.filePath("bus.sock"));
        phonesim_.setProcessEnvironment(env_);
        phonesim_.start(PHONESIM_PATH, {"mtp", "--socket", dir_.filePath("bus.sock"), "--folder",
                                        QString::fromStdString(folder_)});
        ASSERT_TRUE(waitFor([&] { return output(phonesim_).contains("mtp ready"); }));
        tluddrv_.setProcessEnvironment(env_);
        tluddrv_.start(TLUDDRV_PATH, {});
        ASSERT_TRUE(waitFor([&] { return output(tluddrv_).contains("user clients at"); }));
    }
    void TearDown() override {
        for (QProcess* p : {&tluddrv_, &phonesim_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                EXPECT_TRUE(waitFor([&] { return p->state() == QProcess::NotRunning; }));
            }
        }
    }
    // What the program printed so far.
    QString output(QProcess& p) {
        seen_[&p] += QString::fromUtf8(p.readAllStandardOutput());
        return seen_[&p];
    }
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run tlmtp(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(TLMTP_PATH, args);
        Run r;
        EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }))
            << args.join(' ').toStdString();
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // The handle that `tlmtp ls` shows for `name`, or 0.
    unsigned handleOf(const QString& listing, const QString& name) {
        for (const QString& line : listing.split('\n')) {
            const QStringList f = line.split(' ', Qt::SkipEmptyParts);
            if (f.size() == 3 && f[2] == name) {
                return f[0].toUInt();
            }
        }
        return 0;
    }

    QTemporaryDir dir_;
    std::string folder_;
    QProcessEnvironment env_;
    QProcess phonesim_;
    QProcess tluddrv_;
    std::map<QProcess*, QString> seen_;
};

TEST_F(Tlmtp, ListsGetsPutsAndDeletesThePhonesFiles) {
    const Run ls = tlmtp({"ls"});
    ASSERT_EQ(ls.exitCode, 0) << ls.err.toStdString();
    EXPECT_TRUE(ls.out.contains("storage 00010001 Internal storage")) << ls.out.toStdString();
    const unsigned big = handleOf(ls.out, "big.bin");
    ASSERT_NE(big, 0u) << ls.out.toStdString();
    EXPECT_TRUE(ls.out.contains(QRegularExpression("\\s300000 big.bin"))) << ls.out.toStdString();

    const std::string copy = dir_.filePath("copy.bin").toStdString();
    const Run get = tlmtp({"get", QString::number(big), QString::fromStdString(copy)});
    ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
    EXPECT_EQ(readFile(copy), readFile(folder_ + "/big.bin"));

    const std::string local = dir_.filePath("notes.txt").toStdString();
    std::ofstream(local) << "notes for the phone";
    const Run put = tlmtp({"put", QString::fromStdString(local)});
    ASSERT_EQ(put.exitCode, 0) << put.err.toStdString();
    EXPECT_EQ(readFile(folder_ + "/notes.txt"), "notes for the phone");
    const unsigned notes = handleOf(tlmtp({"ls"}).out, "notes.txt");
    ASSERT_NE(notes, 0u);

    const Run rm = tlmtp({"rm", QString::number(notes)});
    ASSERT_EQ(rm.exitCode, 0) << rm.err.toStdString();
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/notes.txt"));
    EXPECT_EQ(handleOf(tlmtp({"ls"}).out, "notes.txt"), 0u);
    // A handle the phone does not know: a failure with the phone's answer, not a success.
    const Run again = tlmtp({"rm", QString::number(notes)});
    EXPECT_NE(again.exitCode, 0);
    EXPECT_TRUE(
        again.err.contains("deleting the object failed: the phone has no such object (status 0xe00002bc, "
                           "response 0x2009)"))
        << again.err.toStdString();
}

TEST_F(Tlmtp, NamesBeyondTheBasicPlaneGoBothWaysAndControlCharactersAreShownEscaped) {
    const Run ls = tlmtp({"ls"});
    ASSERT_EQ(ls.exitCode, 0) << ls.err.toStdString();
    EXPECT_NE(handleOf(ls.out, QString::fromStdString(kEmojiName)), 0u) << ls.out.toStdString();
    EXPECT_NE(handleOf(ls.out, "bell\\x07\\x1b[2J.txt"), 0u) << ls.out.toStdString();
    EXPECT_FALSE(ls.out.contains('\x1b'));
    EXPECT_FALSE(ls.out.contains('?'));

    const std::string local = dir_.filePath("\xF0\x9F\x8E\x89party.txt").toStdString();
    std::ofstream(local) << "party";
    const Run put = tlmtp({"put", QString::fromStdString(local)});
    ASSERT_EQ(put.exitCode, 0) << put.err.toStdString();
    EXPECT_EQ(readFile(folder_ + "/\xF0\x9F\x8E\x89party.txt"), "party");
    EXPECT_NE(handleOf(tlmtp({"ls"}).out, "\xF0\x9F\x8E\x89party.txt"), 0u);

    // A name the phone's strings cannot hold is refused before anything is sent.
    const std::string longName = dir_.filePath(QString(255, 'n')).toStdString();
    std::ofstream(longName) << "long";
    const Run tooLong = tlmtp({"put", QString::fromStdString(longName)});
    EXPECT_NE(tooLong.exitCode, 0);
    EXPECT_TRUE(tooLong.err.contains("too long for the phone: 255 UTF-16 units, at most 254"))
        << tooLong.err.toStdString();
}

// A fetch goes into FILE.part, made by tlmtp alone, and takes FILE's place only when whole: a
// fetch that fails (the phone's answer included) leaves FILE as it was and no part behind.
TEST_F(Tlmtp, GetReplacesTheFileOnlyWithAWholeObject) {
    const Run ls = tlmtp({"ls"});
    const unsigned big = handleOf(ls.out, "big.bin");
    ASSERT_NE(big, 0u) << ls.out.toStdString();
    const std::string target = dir_.filePath("kept.bin").toStdString();
    const std::string part = target + ".part";
    struct Case {
        const char* name;
        QString handle;
        const char* fault;  // typed into phonesim first, or none
        const char* message;
    };
    const Case failures[] = {
        {"no such object", "999999", nullptr, "the phone has no such object"},
        {"the phone answers instead of sending", QString::number(big), "response",
         "the phone has no such object"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        std::ofstream(target) << "precious";
        if (c.fault) {
            phonesim_.write(QByteArray(c.fault) + "\n");
            ASSERT_TRUE(waitFor([&] { return output(phonesim_).contains(QString("ok ") + c.fault); }));
        }
        const Run get = tlmtp({"get", c.handle, QString::fromStdString(target)});
        EXPECT_NE(get.exitCode, 0);
        EXPECT_TRUE(get.err.contains(c.message)) << get.err.toStdString();
        EXPECT_EQ(readFile(target), "precious");
        EXPECT_FALSE(std::filesystem::exists(part));
    }

    // A part that is not this fetch's is left alone, and so is the file.
    std::ofstream(part) << "someone else's";
    const Run busy = tlmtp({"get", QString::number(big), QString::fromStdString(target)});
    EXPECT_NE(busy.exitCode, 0);
    EXPECT_TRUE(busy.err.contains(QString::fromStdString("cannot write " + part))) << busy.err.toStdString();
    EXPECT_EQ(readFile(part), "someone else's");
    EXPECT_EQ(readFile(target), "precious");
    std::filesystem::remove(part);

    const Run get = tlmtp({"get", QString::number(big), QString::fromStdString(target)});
    ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
    EXPECT_EQ(readFile(target), readFile(folder_ + "/big.bin"));
    EXPECT_FALSE(std::filesystem::exists(part));
}

// The driver's log level and type through its socket, and tluddrv's own options for them.
TEST_F(Tlmtp, SetsTheDriversLogAndTluddrvTakesItsLogOptions) {
    for (const auto& [command, key] :
         {std::pair{"log-level", "PXLogLevel"}, std::pair{"log-type", "PXLogType"}}) {
        SCOPED_TRACE(command);
        const Run set = tlmtp({command, "2"});
        EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
        EXPECT_EQ(set.out.trimmed(), QStringLiteral("%1 2").arg(key));
        EXPECT_EQ(tlmtp({command, "two"}).exitCode, 2);
    }
    struct Case {
        QStringList args;
        int exitCode;
    };
    const Case cases[] = {{{"--help"}, 0},
                          {{"--log-level"}, 2},
                          {{"--log-level", "seven"}, 2},
                          {{"--log-type", "-1"}, 2},
                          {{"--verbose"}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(TLUDDRV_PATH, c.args);
        ASSERT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        EXPECT_TRUE(QString::fromUtf8(c.exitCode ? p.readAllStandardError() : p.readAllStandardOutput())
                        .contains("--log-level LEVEL"));
    }
}

TEST_F(Tlmtp, PrintsThePhonesEvents) {
    QProcess events;
    events.setProcessEnvironment(env_);
    events.start(TLMTP_PATH, {"events", "1"});
    ASSERT_TRUE(waitFor([&] { return output(events).contains("listening"); }));
    phonesim_.write("event 4002 7\n");
    ASSERT_TRUE(waitFor([&] { return events.state() == QProcess::NotRunning; }));
    EXPECT_EQ(events.exitCode(), 0);
    EXPECT_TRUE(output(events).contains("event 0x4002 00000007")) << output(events).toStdString();
}

}  // namespace
