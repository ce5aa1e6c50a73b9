// The phone's notifications as the desktop receives them: the detail records the phone sends on
// the main channel (one per kind of notification, plus long, emoji and short ones), the battery
// report, the phone's image server that answers the records' icon and thumbnail addresses, and
// the lines that tell what the desktop asked of a notification (open it, answer it).
//
// Detail records are texts of fields joined by "/&%": type, package, quantity, title,
// description, time "H:MM", snooze flag or icon address, application name or message id,
// identifier, summary flag, child type, reply flag, thumbnail id. Icon addresses carry "ipaddr"
// where the phone's address belongs; a thumbnail is the icon's address with "_<id>" before
// ".data".
//
// Threads: the owner's thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QVariantMap>

namespace phonesim::phone {

// The phone port of the image server in icon addresses over USB (reached through a forward).
inline constexpr quint16 kImagePort = 8080;

// Serves "/icon/<name>.data" as a PNG picture (an icon, or a thumbnail for "<package>_<id>"),
// drawn from the name so that each package has a colour of its own; anything else is 404.
class PhoneImageServer : public QObject {
    Q_OBJECT
public:
    explicit PhoneImageServer(QObject* parent = nullptr);
    bool listen();
    quint16 port() const { return server_.serverPort(); }
    // The picture served at `path`, or empty.
    static QByteArray imageFor(const QString& path);

signals:
    // One GET, with its path and whether it was answered with a picture.
    void requested(const QString& path, bool found);

private:
    void onConnection();

    // Before the server: the server's sockets, going with it, still remove themselves from it.
    QHash<QObject*, QByteArray> pending_;
    QTcpServer server_;
};

// The kinds `notificationRecord` knows, in the order `--help` lists them.
QStringList notificationKinds();
// The detail record of `kind`, its icon addresses on `imageBase` ("http://ipaddr:PORT"); empty
// for an unknown kind.
QString notificationRecord(const QString& kind, const QString& imageBase);
// The main-channel message that carries a record: the list notification ("NotiInitial" set), or
// the changed notification.
QVariantMap notificationMessage(const QString& record, bool changed);
// The battery report: level in percent.
QVariantMap batteryMessage(int level);
// What the desktop asked of a notification, as one output line ("open FIELDS", "reply FIELDS",
// "call-forward ACTION JSON"), or empty for another message.
QString notificationRequestLine(const QVariantMap& message);

}  // namespace phonesim::phone
