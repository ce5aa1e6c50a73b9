// The pairing text, its QR image (read back with libzbar) and the QR listener.
#include <gtest/gtest.h>
#include <zbar.h>

#include <QTcpSocket>

#include "WifiTestSupport.h"
#include "connectivity/FirstLauchPortConnection.h"
#include "connectivity/GenerateQRImageFromLib.h"
#include "connectivity/QRcodeGenerator.h"

namespace {

// The text of the one QR code in `image`, or empty.
QString decodeQr(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    for (int y = 0; y < grey.height(); ++y) {
        pixels.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
    }
    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::Image z(unsigned(grey.width()), unsigned(grey.height()), "Y800", pixels.constData(),
                  static_cast<unsigned long>(pixels.size()));
    if (scanner.scan(z) <= 0) {
        return {};
    }
    return QString::fromStdString(z.symbol_begin()->get_data());
}

struct TextCase {
    const char* name;
    const char* ssid;
    std::vector<LocalInterfaceAddress> rows;
    const char* text;
};

TEST(PairingText, FromNetworkAndAddresses) {
    using T = TableInterfaces;
    LocalInterfaceAddress v6;
    v6.interfaceName = "wlan0";
    v6.address = QHostAddress("fe80::1");
    const TextCase cases[] = {
        {"office",
         "Office",
         {T::v4("wlan0", "192.168.1.20", 24, "02:00:00:00:00:01")},
         "TL0/&%1/&%Office/&%1/&%192.168.1.20"},
        {"no Wi-Fi",
         "",
         {T::v4("eth0", "192.168.1.20", 24, "02:00:00:00:00:01")},
         "TL0/&%0/&%1/&%192.168.1.20"},
        {"loopback only", "Office", {T::v4("lo", "127.0.0.1", 8, "", true)}, "TL0"},
        {"two addresses reversed",
         "Office",
         {T::v4("lo", "127.0.0.1", 8, "", true), T::v4("eth0", "10.0.0.2", 8, "02:00:00:00:00:02"), v6,
          T::v4("wlan0", "192.168.1.20", 24, "02:00:00:00:00:01")},
         "TL0/&%1/&%Office/&%2/&%192.168.1.20/&%10.0.0.2"},
        {"nothing at all", "Office", {}, "TL0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<LocalInterfaceAddress> rows(c.rows.begin(), c.rows.end());
        EXPECT_EQ(QRcodeGenerator::pairingText(c.ssid, QRcodeGenerator::pairingAddresses(rows)),
                  QString::fromUtf8(c.text));
    }
}

TEST(PairingText, Base64LinesOf64WithCrLf) {
    const QString text =
        "TL0/&%1/&%A Network With A Long Name/&%3/&%192.168.100.200/&%10.10.10.10/&%172.16.0.1";
    const QString payload = QRcodeGenerator::qrPayload(text);
    const QStringList lines = payload.split("\r\n");
    ASSERT_GE(lines.size(), 2);
    for (int i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), 64);
    }
    EXPECT_LE(lines.last().size(), 64);
    EXPECT_FALSE(payload.endsWith("\r\n"));
    EXPECT_EQ(QByteArray::fromBase64(lines.join("").toLatin1()), text.toUtf8());
    // Exactly 48 bytes give one line of 64 characters and no line end.
    EXPECT_EQ(QRcodeGenerator::qrPayload(QString(48, 'x')).size(), 64);
}

TEST(QrImage, DrawnAt250PixelsAndReadBack) {
    const QString payload = QRcodeGenerator::qrPayload("TL0/&%1/&%Office/&%1/&%192.168.1.20");
    const QImage image = GenerateQRImageFromLib::generateImageFromString(payload);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(250, 250));
    // Version 7 at least: 45 modules, 5 pixels each, 12 + 13 pixels of border.
    EXPECT_EQ(image.pixel(11, 125), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(12, 12), qRgb(0, 0, 0));  // the finder pattern's corner
    EXPECT_EQ(image.pixel(236, 12), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(237, 12), qRgb(255, 255, 255));
    EXPECT_EQ(decodeQr(image), payload);
}

class QrGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        wifi.ssid = "Office";
        interfaces.rows = {TableInterfaces::v4("wlan0", "192.168.1.20", 24, "02:00:00:00:00:01")};
    }
    FakeFirstLaunch view;
    TableInterfaces interfaces;
    FixedWifi wifi;
};

TEST_F(QrGeneratorTest, RedrawsOnlyWhenTheTextChanges) {
    QRcodeGenerator generator(view, &wifi, interfaces);
    generator.getStringAndUpdateQRImage();
    generator.getStringAndUpdateQRImage();
    EXPECT_EQ(view.redraws, 1);
    EXPECT_EQ(view.last, "TL0/&%1/&%Office/&%1/&%192.168.1.20");
    EXPECT_TRUE(view.errorHidden);
    EXPECT_EQ(view.alpha, 1.0);
    EXPECT_EQ(decodeQr(view.qrImage), QRcodeGenerator::qrPayload(view.last));

    wifi.ssid = "Home";
    generator.getStringAndUpdateQRImage();
    EXPECT_EQ(view.redraws, 2);
    // The forced form always redraws.
    generator.updateQRImageForEachEvent();
    EXPECT_EQ(view.redraws, 3);

    // The main window empties lastName when it changes its content: the next call redraws.
    view.last.clear();
    generator.getStringAndUpdateQRImage();
    EXPECT_EQ(view.redraws, 4);
}

TEST_F(QrGeneratorTest, LoopbackOnlyShowsTheErrorImage) {
    interfaces.rows = {TableInterfaces::v4("lo", "127.0.0.1", 8, "", true)};
    QRcodeGenerator generator(view, &wifi, interfaces);
    generator.getStringAndUpdateQRImage();
    EXPECT_EQ(view.last, "TL0");
    EXPECT_FALSE(view.errorHidden);
    EXPECT_DOUBLE_EQ(view.alpha, 0.15);
    EXPECT_EQ(view.dims, 1);
    EXPECT_EQ(view.enables, 0);
}

// Connects to the listener and waits until the connection is settled one way or the other:
// true when it was accepted and then closed by the computer, false when it was refused.
bool phoneConnects(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    bool refused = false;
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        refused = refused || e == QAbstractSocket::ConnectionRefusedError;
    });
    waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || refused; });
    return !refused;
}

TEST_F(QrGeneratorTest, ListenerTakesOnePhonePerCode) {
    FirstLauchPortConnection listener(&view, 0);
    // Nothing listens until the user asks.
    EXPECT_FALSE(listener.isListening());
    QRcodeGenerator generator(view, &wifi, interfaces, &listener);
    generator.getStringAndUpdateQRImage();
    EXPECT_FALSE(listener.isListening());

    ASSERT_TRUE(listener.startBroadcast({QHostAddress::LocalHost}));
    const quint16 port = listener.port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(phoneConnects(port));
    ASSERT_TRUE(waitUntil([&] { return view.qrConnects.size() == 1; }));
    EXPECT_EQ(view.qrConnects[0], "127.0.0.1");

    // A second phone on the same code is refused.
    EXPECT_FALSE(phoneConnects(port));
    EXPECT_EQ(view.qrConnects.size(), 1u);
    EXPECT_FALSE(listener.isListening());

    // A new code re-arms the listener on that code's addresses (here the one table address,
    // which this host does not have: nothing can be listened on), and stop ends it.
    wifi.ssid = "Home";
    generator.getStringAndUpdateQRImage();
    EXPECT_FALSE(listener.isListening());
    listener.codeShown({QHostAddress::LocalHost});
    EXPECT_TRUE(listener.isListening());
    listener.stop();
    EXPECT_FALSE(listener.isListening());
    listener.codeShown({QHostAddress::LocalHost});
    EXPECT_FALSE(listener.isListening());
}

}  // namespace
