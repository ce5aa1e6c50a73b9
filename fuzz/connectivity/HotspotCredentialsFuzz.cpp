// The phone's hotspot credentials: the name, key and MAC address texts of its answer to the enable
// request (Base64 of DES under the computer's host name and MAC), decoded, decrypted and read as
// UTF-8, and the join that follows, against a Wi-Fi layer that answers at once.
//
// Input: one flag byte, then the three texts separated by NUL bytes.
//   bit 0  the texts are plain: the target encrypts them as the phone would first, so that runs
//          reach past the decryption; the name and key must then reach the Wi-Fi layer unchanged
//   bit 1  the phone is reached over Wi-Fi (else USB)
//   bit 2  the Wi-Fi scan finds the network
//   bit 3  the join succeeds
#include <QCoreApplication>
#include <QEventLoop>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "connectivity/InstanceHotspotManager.h"
#include "mainchannel/MCServices.h"
#include "phonesim/mainchannel/PhoneHotspot.h"
#include "platform/wifi/WifiInterface.h"

namespace {

const QString kHostName = QStringLiteral("fuzz-host");
const QString kOurMac = QStringLiteral("02:00:5E:00:00:01");

struct Record : MCConnectionRecord {
    LoomWireConnectionType type = LoomWireConnectionTypeUSB;
    LoomWireConnectionType connectionType() const override { return type; }
    QVariant value(const QString& field) const override {
        return field == QLatin1String("ourMacAddress") ? QVariant(kOurMac) : QVariant();
    }
    void setValue(const QString&, const QVariant&) override {}
    ServiceInfo connectionInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo listeningInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int p, int) override { return {"127.0.0.1", p}; }
};

struct Services : HotspotServices {
    std::shared_ptr<Record> record = std::make_shared<Record>();
    std::shared_ptr<MCConnectionRecord> connectionRecord() const override { return record; }
    QString hostName() const override { return kHostName; }
};

// A Wi-Fi layer that answers every request at once, as the flags say, and keeps what it was given.
struct Wifi : WifiInterface {
    bool found = false;
    bool joins = false;
    bool joined = false;
    QString ssid;
    QByteArray psk;
    bool isAvailable() override { return true; }
    bool isPowered() override { return true; }
    bool setPowered(bool) override { return true; }
    QString currentSsid() override { return QStringLiteral("Home"); }
    QString activeProfileUuid() override { return QStringLiteral("11111111-2222-3333-4444-555555555555"); }
    void scanForSsid(const QString&, Done done) override { done(found); }
    void joinNetwork(const QString& name, const QByteArray& key, Done done) override {
        joined = true;
        ssid = name;
        psk = key;
        done(joins);
    }
    void activateProfile(const QString&, Done done) override { done(true); }
};

void ensureApp() {
    static int argc = 1;
    static char name[] = "hotspot_credentials_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    (void)app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApp();
    if (size == 0) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)).split('\0');
    QString texts[3];
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        texts[i] = QString::fromUtf8(parts.at(i));
    }
    const bool plain = flags & 1;
    if (plain) {
        const QByteArray key = (kHostName + kOurMac).toUtf8();
        for (QString& text : texts) {
            text = phonesim::phoneHotspotEncrypt(text, key);
        }
    }

    Services services;
    services.record->type = (flags & 2) ? LoomWireConnectionTypeWifi : LoomWireConnectionTypeUSB;
    Wifi wifi;
    wifi.found = flags & 4;
    wifi.joins = flags & 8;
    InstanceHotspotManager manager(&services, &wifi);
    manager.setTiming({0, 0, 0, 2});
    manager.setConnectionType((flags & 2) ? 1 : 0);
    // Only an answer to our own request is taken: ask first.
    manager.start();
    manager.setHotspotState(1);

    QEventLoop loop;
    bool finished = false;
    QObject::connect(&manager, &InstanceHotspotManager::joinFinished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    const QString ssid = plain ? QString::fromUtf8(parts.value(0)) : QString();
    const QString password = plain ? QString::fromUtf8(parts.value(1)) : QString();
    manager.parseInstanceHotspotInfo(texts[0], texts[1], texts[2]);
    // An answer the manager did not take starts no join, and nothing will end the loop.
    if (!finished && manager.isJoining()) {
        loop.exec();
    }
    if (manager.isJoining()) {
        std::abort();  // a join that never ends holds the hotspot's key
    }
    // What the phone encrypted is what the Wi-Fi layer is given, byte for byte.
    if (plain && wifi.joined && (wifi.ssid != ssid || wifi.psk != password.toUtf8())) {
        std::abort();
    }
    return 0;
}
