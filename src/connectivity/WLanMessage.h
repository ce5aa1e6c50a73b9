// Wi-Fi discovery's message and its protection.
//
// A message is nine UTF-8 text fields joined with "/&%", with one more "/&%" after the ninth:
//   1 channel name "COM.TVN.ANDROID.VYNDESK"   4 host or phone name        7 "2"
//   2 event ("EVT_NODE_JOIN", ...)              5 IPv4 address of the sender 8 "1"
//   3 MAC address, "AA:BB:CC:DD:EE:FF"          6 a port number              9 device type ("PC")
// Anything after the ninth separator (an announcement keeps its block padding there) is not read.
//
// UDP announcements travel AES-128-CBC encrypted (zero IV, PKCS#7 padding added, none removed)
// under a key derived at run time from the phone app's package name. The phone needs this very
// key, so it stays as the phones have it: it hides the announcements from a casual look, it is
// not secrecy (README, Wi-Fi discovery). TCP messages travel in plain text.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QVariantMap>
#include <optional>

inline const QString WLanChannelName = QStringLiteral("COM.TVN.ANDROID.VYNDESK");
inline const QString WLanFieldSeparator = QStringLiteral("/&%");

// `DeviceEventCmd`, indexed by the broadcast operation.
enum DeviceEventCmd : int {
    EVT_NODE_JOIN = 0,
    EVT_NODE_LEAVE = 1,
    LOOMWIRE_CONN_REQ = 2,
    LOOMWIRE_CONN_RESP_OK = 3,
    LOOMWIRE_CONN_RESP_FAIL = 4,
};
QString deviceEventName(DeviceEventCmd cmd);

struct WLanMessage {
    static constexpr int kMaxDatagram = 2048;  // larger announcements are not read
    static constexpr int kMaxField = 128;      // characters of one text field

    QString event;
    QString macAddress;
    QString name;
    QString ipAddress;
    QString port;
    QString deviceType;

    // The message text of the computer's own fields (fields 7 and 8 fixed).
    static QString compose(const QString& event, const QString& macAddress, const QString& name,
                           const QString& ipAddress, const QString& port, const QString& deviceType = "PC");

    // Reads a message. Nothing when: it is not UTF-8, has fewer than nine fields, names another
    // channel, has an empty event, name, address or device type, a field longer than kMaxField,
    // a MAC address not of the form above, or an address that is not a dotted IPv4 address equal
    // to `source` (the datagram's or the connection's sender; a null `source` is not compared).
    static std::optional<WLanMessage> parse(const QByteArray& text, const QHostAddress& source);

    // The node record: "NodeMacAddress" (hash of the upper-case MAC), "NodeFriendlyName",
    // "NodeIpAddress", "NodeDeviceType", "NodeStatus" "3".
    QVariantMap nodeRecord() const;
};

// AES-128-CBC as the announcements use it: the key is the first 16 bytes of `key`, zero-filled
// when shorter; the IV 16 zero bytes unless given. Encryption pads (PKCS#7); decryption removes
// no padding and needs whole blocks. Nothing on failure.
std::optional<QByteArray> wlanEncrypt(const QByteArray& data, const QByteArray& key,
                                      const QByteArray& iv = {});
std::optional<QByteArray> wlanDecrypt(const QByteArray& data, const QByteArray& key,
                                      const QByteArray& iv = {});

// The discovery key: the phone app's package name encrypted under its own first 16 characters,
// in Base64, cut to 16 characters.
QByteArray makeWLanAESKey();
