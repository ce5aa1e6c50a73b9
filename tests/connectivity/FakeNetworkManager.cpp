// fake-networkmanager: plays NetworkManager on the session bus for the Wi-Fi tests. It owns
// "org.freedesktop.NetworkManager" and serves one Wi-Fi device, the access points, saved and
// volatile profiles and active connections that the test sets up, with scripted outcomes.
//
// Standard output (one line each): READY | DONE <n> after the n-th command | CALL <member> <path>
//   for every method call | SETTINGS <json> and OPTIONS <json> of each AddAndActivateConnection2
//   | ACTIVATED <uuid> <ssid> | FAILED <ssid> | SECRETS-REQUESTED <path> (a test fails on it).
// Standard input:  wifi on|off | ap SSID [K] (visible once K scans were asked for)
//   | profile UUID SSID | activate UUID (current without a call) | fail SSID | unfail SSID
//   | disconnect | quit
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>
#include <cstdio>
#include <map>

namespace {

using SettingsMap = QMap<QString, QVariantMap>;

const QString kBase = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kRootIf = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDevicePath = kBase + "/Devices/1";
const QString kSettingsPath = kBase + "/Settings";
const QString kActiveIf = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");

void out(const QString& line) {
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QJsonObject jsonOf(const QVariantMap& map) {
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant& v = it.value();
        if (v.typeId() == QMetaType::QByteArray) {
            o.insert(it.key(), QString::fromUtf8(v.toByteArray()));
        } else if (v.canConvert<QDBusArgument>()) {
            o.insert(it.key(), QStringLiteral("<argument>"));
        } else {
            o.insert(it.key(), QJsonValue::fromVariant(v));
        }
    }
    return o;
}

struct AccessPoint {
    QString ssid;
    int visibleAfterScans = 0;
};
struct Profile {
    QString ssid;
    bool isVolatile = false;
};
struct Active {
    QString uuid;
    uint state = 1;
};

class FakeNetworkManager : public QDBusVirtualObject {
public:
    explicit FakeNetworkManager(QDBusConnection bus) : bus_(bus) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
        out("CALL " + m.member() + " " + m.path());
        const QString path = m.path();
        const QString member = m.member();
        const QVariantList args = m.arguments();
        if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            if (member == "Get") {
                const QVariant v = property(path, args.value(1).toString());
                if (!v.isValid()) {
                    return error(m, "org.freedesktop.DBus.Error.UnknownProperty");
                }
                return reply(m, {QVariant::fromValue(QDBusVariant(v))});
            }
            if (member == "Set" && args.value(1).toString() == "WirelessEnabled") {
                wifiOn_ = args.value(2).value<QDBusVariant>().variant().toBool();
                if (!wifiOn_) {
                    deactivateCurrent();
                }
                return reply(m, {});
            }
            return error(m, "org.freedesktop.DBus.Error.NotSupported");
        }
        if (path == kBase && member == "GetDevices") {
            return reply(m, {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kDevicePath)})});
        }
        if (path == kDevicePath && member == "RequestScan") {
            ++scans_;
            return reply(m, {});
        }
        if (path == kDevicePath && member == "GetAllAccessPoints") {
            QList<QDBusObjectPath> list;
            for (const auto& [n, ap] : aps_) {
                if (scans_ >= ap.visibleAfterScans) {
                    list.append(QDBusObjectPath(apPath(n)));
                }
            }
            return reply(m, {QVariant::fromValue(list)});
        }
        if (path == kSettingsPath && member == "GetConnectionByUuid") {
            const QString uuid = args.value(0).toString();
            if (!profiles_.count(uuid)) {
                return error(m, "org.freedesktop.NetworkManager.Settings.InvalidConnection");
            }
            return reply(m, {QVariant::fromValue(QDBusObjectPath(kSettingsPath + "/" + uuidPath(uuid)))});
        }
        if (member == "GetSecrets") {
            out("SECRETS-REQUESTED " + path);
            return error(m, "org.freedesktop.NetworkManager.AgentManager.NoSecrets");
        }
        if (path == kBase && member == "ActivateConnection") {
            const QString profilePath = args.value(0).value<QDBusObjectPath>().path();
            QString uuid;
            for (const auto& [u, p] : profiles_) {
                if (kSettingsPath + "/" + uuidPath(u) == profilePath) {
                    uuid = u;
                }
            }
            if (uuid.isEmpty()) {
                return error(m, "org.freedesktop.NetworkManager.UnknownConnection");
            }
            const QString active = startActivation(uuid);
            return reply(m, {QVariant::fromValue(QDBusObjectPath(active))});
        }
        if (path == kBase && member == "AddAndActivateConnection2") {
            const SettingsMap settings = qdbus_cast<SettingsMap>(args.value(0).value<QDBusArgument>());
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(3).value<QDBusArgument>());
            QJsonObject s;
            for (auto it = settings.begin(); it != settings.end(); ++it) {
                s.insert(it.key(), jsonOf(it.value()));
            }
            out("SETTINGS " + QString::fromUtf8(QJsonDocument(s).toJson(QJsonDocument::Compact)));
            out("OPTIONS " +
                QString::fromUtf8(QJsonDocument(jsonOf(options)).toJson(QJsonDocument::Compact)));
            const QString ssid =
                QString::fromUtf8(settings.value("802-11-wireless").value("ssid").toByteArray());
            const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            profiles_[uuid] = {ssid, options.value("persist").toString() == "volatile"};
            const QString active = startActivation(uuid);
            return reply(m,
                         {QVariant::fromValue(QDBusObjectPath(kSettingsPath + "/" + uuidPath(uuid))),
                          QVariant::fromValue(QDBusObjectPath(active)), QVariant::fromValue(QVariantMap{})});
        }
        return error(m, "org.freedesktop.DBus.Error.UnknownMethod");
    }

    void command(const QStringList& w) {
        const QString c = w.value(0);
        if (c == "wifi") {
            wifiOn_ = w.value(1) == "on";
        } else if (c == "ap") {
            aps_[nextAp_++] = {w.value(1), w.value(2, "0").toInt()};
        } else if (c == "profile") {
            profiles_[w.value(1)] = {w.value(2), false};
        } else if (c == "activate") {
            const QString path = kBase + "/ActiveConnection/" + QString::number(nextActive_++);
            actives_[path] = {w.value(1), 2};
            current_ = path;
        } else if (c == "fail") {
            failing_.insert(w.value(1));
        } else if (c == "unfail") {
            failing_.remove(w.value(1));
        } else if (c == "disconnect") {
            deactivateCurrent();
        }
    }

private:
    static QString uuidPath(QString uuid) { return uuid.replace('-', '_'); }
    static QString apPath(int n) { return kBase + "/AccessPoint/" + QString::number(n); }

    QVariant property(const QString& path, const QString& name) {
        if (path == kBase && name == "WirelessEnabled") {
            return wifiOn_;
        }
        if (path == kDevicePath) {
            if (name == "DeviceType") {
                return uint(2);
            }
            if (name == "ActiveConnection") {
                return QVariant::fromValue(
                    QDBusObjectPath(current_.isEmpty() ? QStringLiteral("/") : current_));
            }
            if (name == "ActiveAccessPoint") {
                return QVariant::fromValue(QDBusObjectPath(currentAp()));
            }
        }
        if (path.startsWith(kBase + "/AccessPoint/") && name == "Ssid") {
            auto it = aps_.find(path.section('/', -1).toInt());
            return it == aps_.end() ? QVariant() : QVariant(it->second.ssid.toUtf8());
        }
        auto a = actives_.find(path);
        if (a != actives_.end()) {
            if (name == "Uuid") {
                return a->second.uuid;
            }
            if (name == "State") {
                return a->second.state;
            }
        }
        return {};
    }

    QString currentAp() {
        auto a = actives_.find(current_);
        if (current_.isEmpty() || a == actives_.end()) {
            return QStringLiteral("/");
        }
        const QString ssid = profiles_[a->second.uuid].ssid;
        for (const auto& [n, ap] : aps_) {
            if (ap.ssid == ssid) {
                return apPath(n);
            }
        }
        aps_[nextAp_] = {ssid, 0};
        return apPath(nextAp_++);
    }

    QString startActivation(const QString& uuid) {
        const QString path = kBase + "/ActiveConnection/" + QString::number(nextActive_++);
        actives_[path] = {uuid, 1};
        // The outcome comes after the reply, as the daemon's does.
        QTimer::singleShot(0, [this, path, uuid] {
            const QString ssid = profiles_[uuid].ssid;
            bool visible = false;
            for (const auto& [n, ap] : aps_) {
                visible = visible || (ap.ssid == ssid && scans_ >= ap.visibleAfterScans);
            }
            const bool ok = wifiOn_ && !failing_.contains(ssid) && (visible || !profiles_[uuid].isVolatile);
            if (!ok) {
                actives_[path].state = 4;
                emitState(path, 4);
                out("FAILED " + ssid);
                if (profiles_[uuid].isVolatile) {
                    profiles_.erase(uuid);
                }
                return;
            }
            deactivateCurrent();
            actives_[path].state = 2;
            current_ = path;
            emitState(path, 2);
            out("ACTIVATED " + uuid + " " + ssid);
        });
        return path;
    }

    void deactivateCurrent() {
        if (current_.isEmpty()) {
            return;
        }
        const QString uuid = actives_[current_].uuid;
        actives_[current_].state = 4;
        emitState(current_, 4);
        if (profiles_[uuid].isVolatile) {
            profiles_.erase(uuid);  // a volatile profile goes with its activation
        }
        current_.clear();
    }

    void emitState(const QString& path, uint state) {
        QDBusMessage s = QDBusMessage::createSignal(path, kActiveIf, "StateChanged");
        s << state << uint(0);
        bus_.send(s);
    }

    bool reply(const QDBusMessage& m, const QVariantList& args) {
        QDBusMessage r = m.createReply(args);
        bus_.send(r);
        return true;
    }
    bool error(const QDBusMessage& m, const QString& name) {
        bus_.send(m.createErrorReply(name, name));
        return true;
    }

    QDBusConnection bus_;
    bool wifiOn_ = true;
    int scans_ = 0;
    int nextAp_ = 1;
    int nextActive_ = 1;
    std::map<int, AccessPoint> aps_;
    std::map<QString, Profile> profiles_;
    std::map<QString, Active> actives_;
    QString current_;
    QSet<QString> failing_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<SettingsMap>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeNetworkManager nm(bus);
    if (!bus.registerVirtualObject(kBase, &nm, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"))) {
        std::fprintf(stderr, "fake-networkmanager: cannot own the name on the session bus\n");
        return 1;
    }
    int done = 0;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, qsizetype(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QStringList words =
                QString::fromUtf8(pending.left(end).trimmed()).split(' ', Qt::SkipEmptyParts);
            pending.remove(0, end + 1);
            if (words.value(0) == "quit") {
                app.quit();
                return;
            }
            nm.command(words);
            out("DONE " + QString::number(++done));
        }
    });
    out("READY");
    return app.exec();
}
