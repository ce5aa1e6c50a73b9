#include "dashboard/NetworkManagerWifiSignal.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPointer>
#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kTimeoutMs = 1000;
constexpr uint kDeviceTypeWifi = 2;

QDBusConnection chooseBus() {
    return qgetenv("TV_NM_BUS") == "session" ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
}

// One property read; an invalid variant when the call fails.
QVariant nmProperty(QDBusConnection& bus, const QString& path, const QString& interface,
                    const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

}  // namespace

NetworkManagerWifiSignal::NetworkManagerWifiSignal(QObject* parent) : QObject(parent), bus_(chooseBus()) {}

int NetworkManagerWifiSignal::rssiValue() const {
    if (!bus_.isConnected()) {
        return 0;
    }
    if (!nmProperty(bus_, kPath, kService, QStringLiteral("WirelessEnabled")).toBool()) {
        return 0;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetDevices"));
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return 0;
    }
    const auto devices = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
    for (const QDBusObjectPath& device : devices) {
        const QString path = device.path();
        if (nmProperty(bus_, path, kService + QStringLiteral(".Device"), QStringLiteral("DeviceType"))
                .toUInt() != kDeviceTypeWifi) {
            continue;
        }
        const auto ap = nmProperty(bus_, path, kService + QStringLiteral(".Device.Wireless"),
                                   QStringLiteral("ActiveAccessPoint"))
                            .value<QDBusObjectPath>();
        if (ap.path().isEmpty() || ap.path() == QLatin1String("/")) {
            continue;
        }
        const QVariant strength = nmProperty(bus_, ap.path(), kService + QStringLiteral(".AccessPoint"),
                                             QStringLiteral("Strength"));
        if (strength.isValid()) {
            return percentToDbm(strength.toInt());
        }
    }
    return 0;
}

void NetworkManagerWifiSignal::setWifiPowerOn(Done done) {
    if (!bus_.isConnected()) {
        done(false, QStringLiteral("NetworkManager cannot be reached"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
    call << kService << QStringLiteral("WirelessEnabled") << QVariant::fromValue(QDBusVariant(true));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kTimeoutMs * 10), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                if (reply.type() == QDBusMessage::ErrorMessage) {
                    done(false, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
                } else {
                    done(true, QString());
                }
            });
}
