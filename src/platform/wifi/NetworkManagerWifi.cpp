#include "platform/wifi/NetworkManagerWifi.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kRootPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kRoot = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettings = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The reads are quick answers of the daemon; a daemon that does not answer within this bound is
// treated as absent rather than holding up the user interface.
constexpr int kReadTimeoutMs = 1000;

constexpr uint kDeviceTypeWifi = 2;
constexpr uint kActiveActivated = 2;
constexpr uint kActiveDeactivated = 4;

using SettingsMap = QMap<QString, QVariantMap>;

QString pathText(const QVariant& v) {
    if (v.canConvert<QDBusObjectPath>()) {
        return v.value<QDBusObjectPath>().path();
    }
    return v.toString();
}

QList<QDBusObjectPath> pathList(const QVariant& v) {
    if (v.canConvert<QDBusArgument>()) {
        return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    }
    return v.value<QList<QDBusObjectPath>>();
}

bool isObject(const QString& path) {
    return !path.isEmpty() && path != QLatin1String("/");
}

}  // namespace

NetworkManagerWifi::NetworkManagerWifi(QObject* parent) : WifiInterface(parent), bus_(bus()) {
    qDBusRegisterMetaType<SettingsMap>();
    bus_.connect(kService, QString(), kActive, QStringLiteral("StateChanged"), this,
                 SLOT(activeStateChanged(uint, uint, QDBusMessage)));
}

NetworkManagerWifi::~NetworkManagerWifi() {
    bus_.disconnect(kService, QString(), kActive, QStringLiteral("StateChanged"), this,
                    SLOT(activeStateChanged(uint, uint, QDBusMessage)));
}

QDBusConnection NetworkManagerWifi::bus() {
    return qgetenv("TV_NM_BUS") == "session" ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
}

QDBusMessage NetworkManagerWifi::call(const QString& path, const QString& interface, const QString& method,
                                      const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
    m.setArguments(args);
    return bus_.call(m, QDBus::Block, kReadTimeoutMs);
}

QVariant NetworkManagerWifi::property(const QString& path, const QString& interface, const QString& name) {
    const QDBusMessage reply = call(path, kProperties, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QString NetworkManagerWifi::wifiDevice() {
    // A device path once seen may be gone or reused (a USB adapter unplugged): it is checked
    // before it is used again. Only an answer drops it: a check that timed out (a busy daemon)
    // says nothing about the device, and dropping it then would skip the caller's work.
    if (!device_.isEmpty()) {
        const QDBusMessage reply =
            call(device_, kProperties, QStringLiteral("Get"), {kDevice, QStringLiteral("DeviceType")});
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply")) {
            return device_;
        }
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
            reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt() == kDeviceTypeWifi) {
            return device_;
        }
    }
    device_.clear();
    const QDBusMessage reply = call(kRootPath, kRoot, QStringLiteral("GetDevices"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    for (const QDBusObjectPath& p : pathList(reply.arguments().constFirst())) {
        if (property(p.path(), kDevice, QStringLiteral("DeviceType")).toUInt() == kDeviceTypeWifi) {
            device_ = p.path();
            break;
        }
    }
    return device_;
}

bool NetworkManagerWifi::isAvailable() {
    return !wifiDevice().isEmpty();
}

bool NetworkManagerWifi::isPowered() {
    return property(kRootPath, kRoot, QStringLiteral("WirelessEnabled")).toBool();
}

bool NetworkManagerWifi::setPowered(bool on) {
    const QDBusMessage reply =
        call(kRootPath, kProperties, QStringLiteral("Set"),
             {kRoot, QStringLiteral("WirelessEnabled"), QVariant::fromValue(QDBusVariant(on))});
    return reply.type() == QDBusMessage::ReplyMessage;
}

void NetworkManagerWifi::switchPowerOn(PowerDone done) {
    if (!bus_.isConnected()) {
        QTimer::singleShot(0, this,
                           [done] { done(false, QStringLiteral("NetworkManager cannot be reached")); });
        return;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kRootPath, kProperties, QStringLiteral("Set"));
    m << kRoot << QStringLiteral("WirelessEnabled") << QVariant::fromValue(QDBusVariant(true));
    // polkit may ask the user first: a longer bound than the reads'.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m, kReadTimeoutMs * 10), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            done(false, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
        } else {
            done(true, QString());
        }
    });
}

int NetworkManagerWifi::signalStrength() {
    if (!bus_.isConnected() || !isPowered()) {
        return -1;
    }
    const QString device = wifiDevice();
    if (device.isEmpty()) {
        return -1;
    }
    const QString ap = pathText(property(device, kWireless, QStringLiteral("ActiveAccessPoint")));
    if (!isObject(ap)) {
        return -1;
    }
    const QVariant strength = property(ap, kAccessPoint, QStringLiteral("Strength"));
    return strength.isValid() ? std::clamp(strength.toInt(), 0, 100) : -1;
}

QString NetworkManagerWifi::currentSsid() {
    const QString device = wifiDevice();
    if (device.isEmpty()) {
        return {};
    }
    const QString ap = pathText(property(device, kWireless, QStringLiteral("ActiveAccessPoint")));
    if (!isObject(ap)) {
        return {};
    }
    return QString::fromUtf8(property(ap, kAccessPoint, QStringLiteral("Ssid")).toByteArray());
}

QString NetworkManagerWifi::activeProfileUuid() {
    const QString device = wifiDevice();
    if (device.isEmpty()) {
        return {};
    }
    const QString active = pathText(property(device, kDevice, QStringLiteral("ActiveConnection")));
    if (!isObject(active)) {
        return {};
    }
    return property(active, kActive, QStringLiteral("Uuid")).toString();
}

void NetworkManagerWifi::scanForSsid(const QString& ssid, Done done) {
    const QString device = wifiDevice();
    if (device.isEmpty()) {
        QTimer::singleShot(0, this, [done] { done(false); });
        return;
    }
    QDBusMessage m =
        QDBusMessage::createMethodCall(kService, device, kWireless, QStringLiteral("RequestScan"));
    m << QVariant::fromValue(QVariantMap{});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, device, ssid, done] {
        watcher->deleteLater();
        // A refused scan request (the daemon limits how often one may be asked for) still leaves
        // the list of the last scan to look at.
        const QDBusMessage reply = call(device, kWireless, QStringLiteral("GetAllAccessPoints"));
        bool found = false;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            for (const QDBusObjectPath& ap : pathList(reply.arguments().constFirst())) {
                if (QString::fromUtf8(
                        property(ap.path(), kAccessPoint, QStringLiteral("Ssid")).toByteArray()) == ssid) {
                    found = true;
                    break;
                }
            }
        }
        done(found);
    });
}

void NetworkManagerWifi::joinNetwork(const QString& ssid, const QByteArray& psk, Done done) {
    const QString device = wifiDevice();
    if (device.isEmpty() || ssid.isEmpty()) {
        QTimer::singleShot(0, this, [done] { done(false); });
        return;
    }
    SettingsMap settings;
    settings.insert(QStringLiteral("connection"),
                    QVariantMap{{QStringLiteral("id"), ssid},
                                {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
                                {QStringLiteral("autoconnect"), false}});
    settings.insert(QStringLiteral("802-11-wireless"),
                    QVariantMap{{QStringLiteral("ssid"), ssid.toUtf8()},
                                {QStringLiteral("mode"), QStringLiteral("infrastructure")}});
    if (!psk.isEmpty()) {
        settings.insert(QStringLiteral("802-11-wireless-security"),
                        QVariantMap{{QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")},
                                    {QStringLiteral("psk"), QString::fromUtf8(psk)}});
    }
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kRootPath, kRoot,
                                                    QStringLiteral("AddAndActivateConnection2"));
    // "volatile": the profile lives in memory only and is removed once it is no longer active.
    m << QVariant::fromValue(settings) << QVariant::fromValue(QDBusObjectPath(device))
      << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
      << QVariant::fromValue(QVariantMap{{QStringLiteral("persist"), QStringLiteral("volatile")}});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, done] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
            done(false);
            return;
        }
        awaitActivation(pathText(reply.arguments().at(1)), done);
    });
}

void NetworkManagerWifi::activateProfile(const QString& uuid, Done done) {
    const QString device = wifiDevice();
    const QDBusMessage found = call(kSettingsPath, kSettings, QStringLiteral("GetConnectionByUuid"), {uuid});
    if (device.isEmpty() || uuid.isEmpty() || found.type() != QDBusMessage::ReplyMessage ||
        found.arguments().isEmpty()) {
        QTimer::singleShot(0, this, [done] { done(false); });
        return;
    }
    QDBusMessage m =
        QDBusMessage::createMethodCall(kService, kRootPath, kRoot, QStringLiteral("ActivateConnection"));
    m << QVariant::fromValue(QDBusObjectPath(pathText(found.arguments().constFirst())))
      << QVariant::fromValue(QDBusObjectPath(device))
      << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, done] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            done(false);
            return;
        }
        awaitActivation(pathText(reply.arguments().constFirst()), done);
    });
}

void NetworkManagerWifi::awaitActivation(const QString& activePath, Done done) {
    if (!isObject(activePath)) {
        done(false);
        return;
    }
    // The state may have moved on before the reply reached us: a state change seen for this
    // path settles it; otherwise the current state is read once, then signals decide.
    uint state = earlyStates_.take(activePath);
    if (state != kActiveActivated && state != kActiveDeactivated) {
        state = property(activePath, kActive, QStringLiteral("State")).toUInt();
    }
    if (state == kActiveActivated || state == kActiveDeactivated) {
        const bool ok = state == kActiveActivated;
        QTimer::singleShot(0, this, [done, ok] { done(ok); });
        return;
    }
    Pending p;
    p.done = std::move(done);
    p.timer = std::make_unique<QTimer>();
    p.timer->setSingleShot(true);
    connect(p.timer.get(), &QTimer::timeout, this,
            [this, activePath] { finishActivation(activePath, false); });
    p.timer->start(activationTimeoutMs_);
    pending_[activePath] = std::move(p);
}

void NetworkManagerWifi::activeStateChanged(uint state, uint, const QDBusMessage& message) {
    if (state != kActiveActivated && state != kActiveDeactivated) {
        return;
    }
    const QString path = message.path();
    if (pending_.count(path)) {
        finishActivation(path, state == kActiveActivated);
    } else {
        earlyStates_.insert(path, state);
        if (earlyStates_.size() > 64) {  // only activations of ours are ever looked up
            earlyStates_.clear();
        }
    }
}

void NetworkManagerWifi::finishActivation(const QString& activePath, bool ok) {
    auto it = pending_.find(activePath);
    if (it == pending_.end()) {
        return;
    }
    Done done = std::move(it->second.done);
    it->second.timer->stop();
    // The timer may be the caller of this function: release it after the call stack unwinds.
    it->second.timer.release()->deleteLater();
    pending_.erase(it);
    done(ok);
}
