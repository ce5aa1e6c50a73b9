// The simulated phone's notifications, read the way the desktop reads them: a raw socket on the
// phone's main channel (not paired, so the phone's messages travel as plain JSON frames: length
// and sequence number, big-endian, then the text), commands typed at `phonesim phone`, and plain
// HTTP requests to its image server.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include "support/TestSupport.h"

namespace {

const QString kSeparator = QStringLiteral("/&%");

QString phonesimPath() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../../tools/phonesim/phonesim");
}

// One `phonesim phone` on a simulated bus of its own, with a raw socket on its main channel.
class PhoneNotificationsTest : public testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(phonesimPath(), {"phone", "--socket", dir.filePath("bus.sock"), "--unplugged"});
        const QRegularExpression ready(QStringLiteral("ready .* main=(\\d+) .* images=(\\d+)"));
        QRegularExpressionMatch m;
        ASSERT_TRUE(waitFor([&] {
            m = ready.match(QString::fromUtf8(output()));
            return m.hasMatch();
        })) << output().constData();
        mainPort = quint16(m.captured(1).toUInt());
        imagePort = quint16(m.captured(2).toUInt());
        main.connectToHost(QHostAddress::LocalHost, mainPort);
        ASSERT_TRUE(shows("main-channel connected"));
    }
    void TearDown() override {
        process.write("quit\n");
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    const QByteArray& output() {
        output_ += process.readAllStandardOutput();
        return output_;
    }
    bool shows(const QByteArray& text) {
        return waitFor([&] { return output().contains(text); });
    }
    void type(const QByteArray& line) { process.write(line + "\n"); }
    // The next frame from the phone, as JSON.
    QVariantMap nextMessage() {
        QVariantMap message;
        waitFor([&] {
            received += main.readAll();
            if (received.size() < 8) {
                return false;
            }
            const quint32 length =
                qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(received.constData()));
            if (quint32(received.size()) < 8 + length) {
                return false;
            }
            message = QJsonDocument::fromJson(received.mid(8, qsizetype(length))).toVariant().toMap();
            received.remove(0, 8 + qsizetype(length));
            return true;
        });
        return message;
    }
    void sendPlain(const QVariantMap& message) {
        const QByteArray text = QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact);
        QByteArray head(8, '\0');
        qToBigEndian<quint32>(quint32(text.size()), reinterpret_cast<uchar*>(head.data()));
        qToBigEndian<quint32>(1, reinterpret_cast<uchar*>(head.data()) + 4);
        main.write(head + text);
    }
    // One GET to the image server: status code and body.
    std::pair<int, QByteArray> get(const QByteArray& path) {
        QTcpSocket http;
        http.connectToHost(QHostAddress::LocalHost, imagePort);
        http.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        waitFor([&] {
            answer += http.readAll();
            return http.state() == QAbstractSocket::UnconnectedState;
        });
        answer += http.readAll();
        const int status = answer.split(' ').value(1).toInt();
        return {status, answer.mid(answer.indexOf("\r\n\r\n") + 4)};
    }

    QTemporaryDir dir;
    QProcess process;
    QByteArray output_;
    QTcpSocket main;
    QByteArray received;
    quint16 mainPort = 0;
    quint16 imagePort = 0;
};

TEST_F(PhoneNotificationsTest, EachKindOfNotificationArrivesAsItsDetailRecord) {
    struct Case {
        const char* kind;
        const char* type;
        int fields;
        const char* package;
    };
    const std::vector<Case> cases = {
        {"call", "0", 9, "com.android.dialer"},
        {"message", "1", 13, "com.android.mms"},
        {"alarm", "2", 9, "com.tvn.android.app.clockpackage"},
        {"app", "3", 13, "org.example.chat"},
        {"other", "4", 8, "org.example.other"},
        {"alarm2", "9", 9, "com.tvn.android.app.clockpackage"},
        {"message2", "22", 13, "com.android.mms"},
        {"call2", "24", 9, "com.android.dialer"},
        {"remove", "99", 9, "org.example.chat"},
        {"long", "3", 13, "org.example.chat"},
        {"emoji", "3", 13, "org.example.chat"},
        {"short", "3", 3, "org.example.chat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        type(QByteArray("notify ") + c.kind);
        const QVariantMap m = nextMessage();
        EXPECT_EQ(m.value("TYPE").toString(), "NOTI");
        EXPECT_EQ(m.value("MSG").toString(), "DEVICE_NOTIFICATION_EVENT");
        const QVariantMap param = m.value("PARAM").toMap();
        EXPECT_EQ(param.value("NotiInitial").toInt(), 1);
        const QStringList fields = param.value("NotiInfo").toString().split(kSeparator);
        EXPECT_EQ(fields.size(), c.fields);
        EXPECT_EQ(fields.value(0), c.type);
        EXPECT_EQ(fields.value(1), c.package);
        if (QByteArray(c.kind) == "app") {
            // The icon on the phone's image server, and a thumbnail beside it.
            EXPECT_EQ(fields.value(6), QStringLiteral("http://ipaddr:8080/icon/org.example.chat.data"));
            EXPECT_EQ(fields.value(12), "t1");
        } else if (QByteArray(c.kind) == "long") {
            EXPECT_GT(fields.value(3).size() + fields.value(4).size(), 4000);
        } else if (QByteArray(c.kind) == "emoji") {
            // Characters beyond the basic plane survive the channel's UTF-8.
            EXPECT_TRUE(fields.value(3).contains(QStringLiteral("\U0001F389")));
            EXPECT_TRUE(fields.value(4).contains(QStringLiteral("\U0001F44D\U0001F3FD")));
        }
    }
    type("notify-changed app");
    const QVariantMap changed = nextMessage();
    EXPECT_EQ(changed.value("MSG").toString(), "DEVICE_NOTIFICATION_CHANGED_EVENT");
    EXPECT_FALSE(changed.value("PARAM").toMap().contains("NotiInitial"));

    type("notify nonsense");
    EXPECT_TRUE(shows("error unknown command: notify nonsense"));
}

TEST_F(PhoneNotificationsTest, BatteryLevelIsReportedWithinItsRange) {
    type("battery 42");
    const QVariantMap m = nextMessage();
    EXPECT_EQ(m.value("MSG").toString(), "Battery_Info");
    EXPECT_EQ(m.value("PARAM").toMap().value("Level").toInt(), 42);
    type("battery 101");
    EXPECT_TRUE(shows("error unknown command: battery 101"));
    // Unplugged, the phone does not charge.
    type("status");
    EXPECT_TRUE(shows(" charging=0"));
}

TEST_F(PhoneNotificationsTest, OpenAndReplyRequestsAreRecorded) {
    struct Case {
        QVariantMap message;
        QByteArray line;
    };
    const std::vector<Case> cases = {
        {{{"TYPE", "REQ"},
          {"MSG", "DEVICE_LAUNCH_APP_EVENT"},
          {"PARAM", QVariantMap{{"NotiInfo", "12/&%org.example.chat/&%c-1"}}}},
         "open 12/&%org.example.chat/&%c-1"},
        {{{"TYPE", "REQ"},
          {"MSG", "DEVICE_LAUNCH_APP_EVENT"},
          {"PARAM", QVariantMap{{"NotiInfo", "19/&%org.example.chat/&%c-1/&%On my way \xF0\x9F\x9A\x97"}}}},
         "reply 19/&%org.example.chat/&%c-1/&%On my way \xF0\x9F\x9A\x97"},
        {{{"TYPE", "REQ"},
          {"MSG", "CallForward"},
          {"PARAM",
           QVariantMap{{"Action", "MESSAGE"},
                       {"JSONObject", QVariantMap{{"Recipient", "+15550100"}, {"Message", "Yes"}}}}}},
         "call-forward MESSAGE {\"Message\":\"Yes\",\"Recipient\":\"+15550100\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.constData());
        sendPlain(c.message);
        EXPECT_TRUE(shows(c.line + "\n"));
    }
}

TEST_F(PhoneNotificationsTest, ImageServerAnswersIconsAndThumbnailsOnly) {
    const auto [iconStatus, icon] = get("/icon/org.example.chat.data");
    EXPECT_EQ(iconStatus, 200);
    EXPECT_EQ(QImage::fromData(icon, "PNG").size(), QSize(48, 48));
    const auto [thumbStatus, thumb] = get("/icon/org.example.chat_t1.data");
    EXPECT_EQ(thumbStatus, 200);
    EXPECT_EQ(QImage::fromData(thumb, "PNG").size(), QSize(320, 160));
    for (const QByteArray& path :
         {QByteArray("/etc/passwd"), QByteArray("/icon/../x.data"), QByteArray("/icon/.data")}) {
        SCOPED_TRACE(path.constData());
        EXPECT_EQ(get(path).first, 404);
    }
    EXPECT_TRUE(shows("image /icon/org.example.chat.data 200"));
    EXPECT_TRUE(shows("image /etc/passwd 404"));
}

}  // namespace
