#include "phonesim/phone/PhoneNotifications.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTcpSocket>

namespace phonesim::phone {

namespace {

const QString kSeparator = QStringLiteral("/&%");
constexpr int kIconSide = 48;
constexpr int kThumbWidth = 320, kThumbHeight = 160;
// An HTTP request head larger than this is no request of the desktop's.
constexpr qsizetype kMaxHead = 8192;

QString joined(const QStringList& fields) {
    return fields.join(kSeparator);
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

PhoneImageServer::PhoneImageServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &PhoneImageServer::onConnection);
}

bool PhoneImageServer::listen() {
    return server_.listen(QHostAddress::LocalHost, 0);
}

QByteArray PhoneImageServer::imageFor(const QString& path) {
    static const QString prefix = QStringLiteral("/icon/"), suffix = QStringLiteral(".data");
    if (!path.startsWith(prefix) || !path.endsWith(suffix) || path.contains(QLatin1String(".."))) {
        return {};
    }
    const QString name = path.mid(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (name.isEmpty()) {
        return {};
    }
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    const QColor colour(int(quint8(hash.at(0))), int(quint8(hash.at(1))), int(quint8(hash.at(2))));
    const bool thumbnail = name.contains(QLatin1Char('_'));
    QImage image(thumbnail ? QSize(kThumbWidth, kThumbHeight) : QSize(kIconSide, kIconSide),
                 QImage::Format_ARGB32);
    image.fill(colour);
    return png(image);
}

void PhoneImageServer::onConnection() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QObject::destroyed, this, [this, s] { pending_.remove(s); });
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            QByteArray& head = pending_[s];
            head += s->readAll();
            if (!head.contains("\r\n\r\n")) {
                if (head.size() > kMaxHead) {
                    s->abort();
                }
                return;
            }
            const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
            const QString path = QString::fromLatin1(line.value(1));
            const QByteArray body = line.value(0) == "GET" ? imageFor(path) : QByteArray();
            emit requested(path, !body.isEmpty());
            const QByteArray status = body.isEmpty() ? "404 Not Found" : "200 OK";
            s->write("HTTP/1.1 " + status +
                     "\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
            s->disconnectFromHost();
        });
    }
}

QStringList notificationKinds() {
    return {QStringLiteral("call"),     QStringLiteral("message"), QStringLiteral("alarm"),
            QStringLiteral("app"),      QStringLiteral("other"),   QStringLiteral("alarm2"),
            QStringLiteral("message2"), QStringLiteral("call2"),   QStringLiteral("remove"),
            QStringLiteral("long"),     QStringLiteral("emoji"),   QStringLiteral("short")};
}

QString notificationRecord(const QString& kind, const QString& imageBase) {
    const QString chatIcon = imageBase + QStringLiteral("/icon/org.example.chat.data");
    const QString number = QStringLiteral("+15550100,Mobile");
    if (kind == QLatin1String("call") || kind == QLatin1String("call2")) {
        // A missed call: the number and its label in the description, and again as the identifier.
        return joined({kind == QLatin1String("call") ? QStringLiteral("0") : QStringLiteral("24"),
                       QStringLiteral("com.android.dialer"), kind == QLatin1String("call") ? "1" : "2",
                       QStringLiteral("Alice"), number, QStringLiteral("9:41"), QStringLiteral("none"),
                       QStringLiteral("Phone"), number});
    }
    if (kind == QLatin1String("message") || kind == QLatin1String("message2")) {
        // A message: sender's number and name in the title, the message id in field 7.
        return joined({kind == QLatin1String("message") ? QStringLiteral("1") : QStringLiteral("22"),
                       QStringLiteral("com.android.mms"), kind == QLatin1String("message") ? "1" : "2",
                       QStringLiteral("+15550100,Alice"), QStringLiteral("See you at eight"),
                       QStringLiteral("9:42"), QStringLiteral("none"), QStringLiteral("m-1"),
                       QStringLiteral("+15550100,Alice"), QStringLiteral("false"), QStringLiteral("none"),
                       QStringLiteral("true"), QStringLiteral("none")});
    }
    if (kind == QLatin1String("alarm") || kind == QLatin1String("alarm2")) {
        return joined({kind == QLatin1String("alarm") ? QStringLiteral("2") : QStringLiteral("9"),
                       QStringLiteral("com.tvn.android.app.clockpackage"), QStringLiteral("1"),
                       QStringLiteral("Alarm"), QStringLiteral("Wake up"), QStringLiteral("7:00"),
                       QStringLiteral("true"), QStringLiteral("Clock"), QStringLiteral("a-1")});
    }
    auto app = [&](const QString& title, const QString& text, const QString& thumb) {
        return joined({QStringLiteral("3"), QStringLiteral("org.example.chat"), QStringLiteral("1"), title,
                       text, QStringLiteral("9:43"), chatIcon, QStringLiteral("Chat"), QStringLiteral("c-1"),
                       QStringLiteral("false"), QStringLiteral("none"), QStringLiteral("true"), thumb});
    };
    if (kind == QLatin1String("app")) {
        return app(QStringLiteral("Bob"), QStringLiteral("Lunch tomorrow?"), QStringLiteral("t1"));
    }
    if (kind == QLatin1String("long")) {
        return app(QStringLiteral("A long title ").repeated(20),
                   QStringLiteral("A long message text. ").repeated(200), QStringLiteral("none"));
    }
    if (kind == QLatin1String("emoji")) {
        return app(QStringLiteral("Party \U0001F389"),
                   QStringLiteral("\U0001F600 See you there \U0001F44D\U0001F3FD \u2764\uFE0F"),
                   QStringLiteral("none"));
    }
    if (kind == QLatin1String("other")) {
        // Types 4 to 8 carry no content the desktop takes.
        return joined({QStringLiteral("4"), QStringLiteral("org.example.other"), QStringLiteral("1"),
                       QStringLiteral("Other"), QStringLiteral("text"), QStringLiteral("9:44"),
                       QStringLiteral("none"), QStringLiteral("Other")});
    }
    if (kind == QLatin1String("remove")) {
        // The removal of the app notification above.
        return joined({QStringLiteral("99"),
                       QStringLiteral("org.example.chat"),
                       QStringLiteral("0"),
                       {},
                       {},
                       QStringLiteral("9:45"),
                       chatIcon,
                       QStringLiteral("Chat"),
                       QStringLiteral("c-1")});
    }
    if (kind == QLatin1String("short")) {
        // Fewer fields than any type needs.
        return joined({QStringLiteral("3"), QStringLiteral("org.example.chat"), QStringLiteral("1")});
    }
    return {};
}

QVariantMap notificationMessage(const QString& record, bool changed) {
    QVariantMap param{{QStringLiteral("NotiInfo"), record}};
    if (!changed) {
        param.insert(QStringLiteral("NotiInitial"), 1);
    }
    return {{QStringLiteral("TYPE"), QStringLiteral("NOTI")},
            {QStringLiteral("MSG"), changed ? QStringLiteral("DEVICE_NOTIFICATION_CHANGED_EVENT")
                                            : QStringLiteral("DEVICE_NOTIFICATION_EVENT")},
            {QStringLiteral("PARAM"), param}};
}

QVariantMap batteryMessage(int level) {
    return {{QStringLiteral("TYPE"), QStringLiteral("NOTI")},
            {QStringLiteral("MSG"), QStringLiteral("Battery_Info")},
            {QStringLiteral("PARAM"), QVariantMap{{QStringLiteral("Level"), level}}}};
}

QString notificationRequestLine(const QVariantMap& message) {
    const QString name = message.value(QStringLiteral("MSG")).toString();
    const QVariantMap param = message.value(QStringLiteral("PARAM")).toMap();
    if (name == QLatin1String("DEVICE_LAUNCH_APP_EVENT")) {
        const QString info = param.value(QStringLiteral("NotiInfo")).toString();
        // Kind 19 answers a notification; every other kind opens something on the phone.
        const bool reply = info.section(kSeparator, 0, 0) == QLatin1String("19");
        return (reply ? QStringLiteral("reply ") : QStringLiteral("open ")) + info;
    }
    if (name == QLatin1String("CallForward")) {
        const QJsonObject object =
            QJsonObject::fromVariantMap(param.value(QStringLiteral("JSONObject")).toMap());
        return QStringLiteral("call-forward ") + param.value(QStringLiteral("Action")).toString() +
               QLatin1Char(' ') + QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    return {};
}

}  // namespace phonesim::phone
