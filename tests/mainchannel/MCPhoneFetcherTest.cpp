// The built-in fetcher of the phone's HTTP resources against a loopback server: the body up to
// its bound and not a byte past it, whether or not the length is announced, and no redirect or
// error status taken for a body.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "mainchannel/MCPhoneFetcher.h"
#include "support/TestSupport.h"

namespace {

// Answers every request with `head` followed by `body`, then closes.
class OneAnswerServer {
public:
    OneAnswerServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    requests << QString::fromLatin1(request.left(request.indexOf("\r\n")));
                    s->write(head + "\r\n" + body);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const char* path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    QByteArray head;
    QByteArray body;
    QStringList requests;

private:
    QTcpServer server_;
};

QByteArray sized(const QByteArray& status, qsizetype length) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(length) +
           "\r\nConnection: close\r\n";
}

TEST(MCPhoneFetcher, BodyUpToItsBoundAndNoRedirect) {
    ensureTestApp();
    constexpr qint64 kBound = 64 * 1024;
    const QByteArray atBound(kBound, 'x');
    const QByteArray pastBound(kBound + 1, 'y');
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray body;
        bool read;
    };
    const std::vector<Case> cases = {
        {"at the bound", sized("200 OK", kBound), atBound, true},
        {"one byte past, announced", sized("200 OK", kBound + 1), pastBound, false},
        {"one byte past, unannounced", "HTTP/1.1 200 OK\r\nConnection: close\r\n", pastBound, false},
        {"empty", sized("200 OK", 0), "", true},
        {"redirect elsewhere", "HTTP/1.1 302 Found\r\nLocation: http://192.0.2.1/x\r\nContent-Length: 0\r\n",
         "", false},
        {"not found", sized("404 Not Found", 4), "gone", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneAnswerServer server;
        server.head = c.head;
        server.body = c.body;
        QObject context;
        MCHttpPhoneFetcher fetcher(&context);
        int calls = 0;
        std::optional<QByteArray> got;
        fetcher.fetch(server.url("/list"), kBound, &context, [&](std::optional<QByteArray> body) {
            ++calls;
            got = std::move(body);
        });
        ASSERT_TRUE(waitFor([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got.has_value(), c.read);
        if (got) {
            EXPECT_EQ(*got, c.body);
        }
        EXPECT_EQ(server.requests, QStringList{"GET /list HTTP/1.1"});
    }
}

}  // namespace
