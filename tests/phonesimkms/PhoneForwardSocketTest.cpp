// The phone's end of a forwarded connection to its own services: the keyboard/mouse channel's
// pointer moves are small writes that must leave at once, so the socket sends without Nagle.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "phonesim/phone/SimPhone.h"
#include "support/TestSupport.h"

TEST(PhoneForwardSocketTest, SendsSmallWritesWithoutNagleOnceConnected) {
    ensureTestApp();
    QTcpServer service;
    ASSERT_TRUE(service.listen(QHostAddress::LocalHost, 0));
    QObject owner;
    QTcpSocket* socket = phonesim::phone::newLocalServiceSocket(&owner);
    ASSERT_EQ(socket->parent(), &owner);
    socket->connectToHost(QHostAddress::LocalHost, service.serverPort());
    ASSERT_TRUE(tvtest::waitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    // Read back from the kernel: what the peer's first moves actually meet.
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
    // Still an ordinary connection: bytes reach the service.
    ASSERT_TRUE(tvtest::waitFor([&] { return service.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> accepted(service.nextPendingConnection());
    socket->write("\x03\x14", 2);
    QByteArray got;
    ASSERT_TRUE(tvtest::waitFor([&] {
        got += accepted->readAll();
        return got.size() == 2;
    }));
    EXPECT_EQ(got, QByteArray("\x03\x14", 2));
}
