// Icons and thumbnails come over HTTP from the phone's own address, on the shared queue, one at a
// time: a small HTTP server on 127.0.0.1 (port from the kernel) plays the phone's image server.
// A record whose icon address names another host is never fetched; a failed icon is tried three
// times in all and then leaves the previous icon.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTcpServer>
#include <QTcpSocket>

#include "PhoneEventsTestSupport.h"
#include "phoneevents/TLNotificationManager.h"

namespace {

// Answers GET with a PNG for the paths it holds, 404 otherwise; counts what was asked.
class ImageServer : public QObject {
public:
    ImageServer() {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    buffer[s] += s->readAll();
                    if (!buffer[s].contains("\r\n\r\n")) {
                        return;
                    }
                    const QByteArray path = buffer[s].split(' ').value(1);
                    requests << QString::fromLatin1(path);
                    const QByteArray body = images.value(QString::fromLatin1(path));
                    const QByteArray head =
                        body.isEmpty() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n";
                    s->write(head + "Content-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    static QByteArray png(QColor colour, QSize size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "PNG");
        return bytes;
    }
    QString base() const { return QStringLiteral("http://ipaddr:%1").arg(server.serverPort()); }
    QTcpServer server;
    QMap<QTcpSocket*, QByteArray> buffer;
    QMap<QString, QByteArray> images;
    QStringList requests;
};

class IconFetchTest : public ::testing::Test {
protected:
    QCoreApplication* app = ensureTestApp();
    ScratchSettings scratch;
    RecordingMainController main;
    RecordingWindows windows;
    ImageServer phone;
    TLNotificationManager manager{*scratch.settings, {&main, &windows, nullptr}};
    void SetUp() override { TLNotification::setConnectionType("127.0.0.1"); }
    void receive(const QString& icon, const QString& thumb = "none", const QString& package = "chat") {
        manager.handleReceivedMessage(
            {{"DETAIL_MESSAGE", joined({"3", package, "1", "A", "text", "9:00", icon, "App", "c1", "false",
                                        "none", "false", thumb})}});
    }
};

TEST_F(IconFetchTest, IconAndThumbnailComeFromThePhone) {
    phone.images["/icon/chat.data"] = ImageServer::png(Qt::blue, {16, 16});
    phone.images["/icon/chat_t7.data"] = ImageServer::png(Qt::green, {628, 300});
    receive(phone.base() + "/icon/chat.data", "t7");
    const auto n = manager.notify("chat");
    ASSERT_TRUE(n);
    QLabel view;
    n->setIconView(&view);
    ASSERT_TRUE(waitFor([&] { return !n->iconImage.isNull() && !n->thumbNail.isNull(); }));
    EXPECT_EQ(n->iconImage.size(), QSize(16, 16));
    EXPECT_EQ(n->iconImage.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(n->thumbNail.size(), QSize(628, 300));
    EXPECT_FALSE(view.pixmap().isNull());
    // The same icon address again is not fetched again.
    receive(phone.base() + "/icon/chat.data");
    const QString marker = phone.base() + "/marker.data";
    receive(marker, "none", "other");
    ASSERT_TRUE(waitFor([&] { return phone.requests.count("/marker.data") == 3; }));
    EXPECT_EQ(phone.requests.count("/icon/chat.data"), 1);
}

TEST_F(IconFetchTest, AForeignHostIsNeverAsked) {
    // The icon names this computer under another name: not the phone's address, so not fetched.
    receive(QStringLiteral("http://localhost:%1/icon/chat.data").arg(phone.server.serverPort()));
    // The queue fetches in order: once the marker (a missing image, tried three times) is in, the
    // foreign address would have been asked before it.
    receive(phone.base() + "/marker.data", "none", "other");
    ASSERT_TRUE(waitFor([&] { return phone.requests.count("/marker.data") == 3; }));
    EXPECT_FALSE(phone.requests.contains("/icon/chat.data"));
    EXPECT_TRUE(manager.notify("chat")->iconImage.isNull());
}

}  // namespace
