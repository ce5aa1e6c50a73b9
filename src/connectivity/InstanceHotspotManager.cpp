#include "connectivity/InstanceHotspotManager.h"

#include <QHostInfo>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "connectivity/WifiCiphers.h"
#include "foundation/VynDeskLogger.h"
#include "platform/wifi/WifiInterface.h"

QString HotspotServices::hostName() const {
    return QHostInfo::localHostName();
}

namespace {
constexpr int kMainStatePTL = 1;
}

InstanceHotspotManager& InstanceHotspotManager::sharedInstance() {
    static InstanceHotspotManager* instance = new InstanceHotspotManager();
    return *instance;
}

InstanceHotspotManager::InstanceHotspotManager(HotspotServices* services, WifiInterface* wifi,
                                               QObject* parent)
    : QObject(parent), services_(services), wifi_(wifi) {}

std::shared_ptr<MCConnectionRecord> InstanceHotspotManager::record() const {
    return services_ ? services_->connectionRecord() : nullptr;
}

void InstanceHotspotManager::command(int c) {
    if (services_) {
        services_->controlMobileHotspotWithCommand(c);
    }
}

void InstanceHotspotManager::start() {
    const auto rec = record();
    if (rec && rec->connectionType() == LoomWireConnectionTypeUSB) {
        connectionType_ = 0;
        if (preWifiSSID_.isEmpty() || preWifiUuid_.isEmpty()) {
            getInfoPreWifi();
        }
        if (isDeny_) {
            return;
        }
        hotspotState_ = 1;
        awaitingAnswer_ = true;
        command(0);
        return;
    }
    if (services_ && services_->mainState() == kMainStatePTL) {
        isPTLClient_ = services_->isPTLWindowVisible();
    }
    connectionType_ = 1;
    getInfoPreWifi();
    if (preWifiUuid_.isEmpty()) {
        hotspotState_ = 0;
        VYN_LOG("VynDesk couldn't retrieve current wifi's information");
        VYN_LOG("=============== IGNORE ENABLE HOTSPOT ===============");
        return;
    }
    if (services_) {
        services_->hideMainWindow();
    }
    hotspotState_ = 1;
    awaitingAnswer_ = true;
    command(0);
}

void InstanceHotspotManager::resetStatusHotspot() {
    command(2);
}

void InstanceHotspotManager::stop() {
    hotspotState_ = 2;
    awaitingAnswer_ = false;
    const QString current = wifi_ ? wifi_->currentSsid() : QString();
    VYN_LOG("preWifi_______________________%s", qPrintable(current));
    if (connectionType_ == 0) {
        preWifiOn_ = !current.isEmpty();
        command(2);
        if (current.isEmpty()) {
            hotspotState_ = 0;
            emit disableHotspot();
            return;
        }
        scheduleJoin(Target::PreviousProfile, timing_.stopToRejoinMs);
        return;
    }
    if (services_ && services_->mainState() == kMainStatePTL) {
        isPTLClient_ = services_->isPTLWindowVisible();
    }
    if (services_) {
        services_->hideMainWindow();
    }
    command(2);
    setAutoConnectWifiMode(deviceMacAdd_);
    scheduleJoin(Target::PreviousProfile, timing_.stopToRejoinMs);
}

void InstanceHotspotManager::parseInstanceHotspotInfo(const QString& ssid, const QString& password,
                                                      const QString& macDevice) {
    if (!awaitingAnswer_ || hotspotState_ != 1) {
        VYN_LOG("Hotspot answer ignored: no enable request is outstanding");
        return;
    }
    awaitingAnswer_ = false;
    auto trim = [](QString t) { return t.remove('\r').remove('\n'); };
    const auto rec = record();
    QByteArray key = ((services_ ? services_->hostName() : QHostInfo::localHostName()) +
                      (rec ? rec->value(QStringLiteral("ourMacAddress")).toString() : QString()))
                         .toUtf8();
    const auto name = decryptStringWithKey(trim(ssid), key);
    const auto pwd = decryptStringWithKey(trim(password), key);
    const auto mac = decryptStringWithKey(trim(macDevice), key);
    key.fill('\0');
    forgetHotspotKey();
    hotspotSSID_ = name.value_or(QString());
    if (pwd) {
        hotspotPWD_ = pwd->toUtf8();
    }
    deviceMacAdd_ = mac.value_or(QString());
    if (name && pwd) {
        command(1);
    }
    if (connectionType_ != 0) {
        setAutoConnectWifiMode(deviceMacAdd_);
    }
    scheduleJoin(Target::Hotspot, timing_.credentialsToJoinMs);
}

void InstanceHotspotManager::getInfoPreWifi() {
    isDeny_ = false;
    if (!wifi_) {
        preWifiOn_ = false;
        return;
    }
    if (!wifi_->isPowered()) {
        VYN_LOG("The wifi is disabled. Cannot retrieve preWifiSSID and preWifiPWD");
        preWifiOn_ = false;
        if (wifi_->setPowered(true)) {
            VYN_LOG("Turn on wifi success!!!");
        } else {
            VYN_LOG("Cannot turn on wifi, err: %s", "refused");
        }
        return;
    }
    preWifiSSID_ = wifi_->currentSsid();
    if (preWifiSSID_.isEmpty()) {
        preWifiOn_ = false;
        preWifiUuid_.clear();
        VYN_LOG("couldnt get current wifi info. No need to join last wifi later");
        return;
    }
    preWifiOn_ = true;
    preWifiUuid_ = wifi_->activeProfileUuid();
}

bool InstanceHotspotManager::turnOnWifi() {
    return wifi_ && (wifi_->isPowered() || wifi_->setPowered(true));
}

void InstanceHotspotManager::setAutoConnectWifiMode(const QString& macAddress) {
    if (!services_) {
        return;
    }
    const auto rec = record();
    services_->setUserDefault(QStringLiteral("RegisterAutoConnectDeviceHotspotSettings"), true);
    services_->setUserDefault(
        QStringLiteral("RegisterDeivceName"),
        rec ? rec->value(QStringLiteral("userFriendlyDisplayName")) : QVariant(QString()));
    services_->setUserDefault(QStringLiteral("RegisterDeviceMacAddress"), macAddress);
}

void InstanceHotspotManager::removeAutoConnectWifiMode() {
    if (!services_) {
        return;
    }
    services_->setUserDefault(QStringLiteral("RegisterAutoConnectDeviceHotspotSettings"), false);
    services_->removeUserDefault(QStringLiteral("RegisterAutoConnectDeviceHotspotSettings"));
    services_->removeUserDefault(QStringLiteral("RegisterDeivceName"));
    services_->removeUserDefault(QStringLiteral("RegisterDeviceMacAddress"));
}

void InstanceHotspotManager::restartLoomWire() {
    QTimer::singleShot(10000, this, &InstanceHotspotManager::reScanChord);
}

void InstanceHotspotManager::reScanChord() {
    emit closeDashBoardWithError();
}

std::optional<QString> InstanceHotspotManager::decryptStringWithKey(const QString& text,
                                                                    const QByteArray& key) {
    VYN_LOG("Start decryptString (+)");
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    std::optional<QString> result;
    if (decoded && !decoded.decoded.isEmpty() && decoded.decoded.size() % 8 == 0 && text.size() < 4096) {
        QByteArray k(8, '\0');
        std::memcpy(k.data(), key.constData(), size_t(std::min<qsizetype>(8, key.size())));
        WifiCiphers* ciphers = WifiCiphers::get();
        std::optional<QByteArray> plain = ciphers ? ciphers->desEcbDecrypt(k, decoded.decoded) : std::nullopt;
        if (plain) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString t = utf8(*plain);
            if (!utf8.hasError()) {
                result = t;
            }
            plain->fill('\0');
        }
        k.fill('\0');
    }
    if (!result) {
        VYN_LOG("[not success]");
    }
    VYN_LOG("Finish decryptString (+)");
    return result;
}

void InstanceHotspotManager::forgetHotspotKey() {
    hotspotPWD_.fill('\0');
    hotspotPWD_.clear();
}

void InstanceHotspotManager::scheduleJoin(Target target, int delayMs) {
    const quint64 generation = ++generation_;
    joining_ = true;
    QTimer::singleShot(delayMs, this, [this, generation, target] {
        if (generation != generation_) {
            return;
        }
        const QString ssid = target == Target::Hotspot ? hotspotSSID_ : preWifiSSID_;
        if (!wifi_ || (target == Target::Hotspot ? ssid.isEmpty() : preWifiUuid_.isEmpty())) {
            VYN_LOG("Could not connect to: %s", qPrintable(ssid));
            finishJoin(generation, false);
            return;
        }
        if (wifi_->currentSsid().isEmpty()) {
            turnOnWifi();
        }
        joinRound(generation, target, 1);
    });
}

void InstanceHotspotManager::joinRound(quint64 generation, Target target, int round) {
    if (generation != generation_) {
        return;
    }
    if (target == Target::PreviousProfile) {
        VYN_LOG("connect to wifi ssid: %s", qPrintable(preWifiSSID_));
        wifi_->activateProfile(preWifiUuid_, [this, generation, target, round](bool ok) {
            VYN_LOG("isConnectAP: %d", ok ? 1 : 0);
            ok ? finishJoin(generation, true) : nextRound(generation, target, round);
        });
        return;
    }
    wifi_->scanForSsid(hotspotSSID_, [this, generation, target, round](bool found) {
        if (generation != generation_) {
            return;
        }
        if (!found) {
            VYN_LOG("network %s was not found", qPrintable(hotspotSSID_));
            nextRound(generation, target, round);
            return;
        }
        VYN_LOG("connect to wifi ssid: %s", qPrintable(hotspotSSID_));
        wifi_->joinNetwork(hotspotSSID_, hotspotPWD_, [this, generation, target, round](bool ok) {
            VYN_LOG("isConnectAP: %d", ok ? 1 : 0);
            ok ? finishJoin(generation, true) : nextRound(generation, target, round);
        });
    });
}

void InstanceHotspotManager::nextRound(quint64 generation, Target target, int round) {
    if (generation != generation_) {
        return;
    }
    if (round >= timing_.rounds) {
        VYN_LOG("Could not connect to: %s",
                qPrintable(target == Target::Hotspot ? hotspotSSID_ : preWifiSSID_));
        finishJoin(generation, false);
        return;
    }
    QTimer::singleShot(timing_.roundIntervalMs, this,
                       [this, generation, target, round] { joinRound(generation, target, round + 1); });
}

void InstanceHotspotManager::finishJoin(quint64 generation, bool success) {
    if (generation != generation_) {
        return;
    }
    joining_ = false;
    forgetHotspotKey();
    if (success) {
        if (hotspotState_ == 2) {
            hotspotState_ = 0;
            if (connectionType_ == 0) {
                emit disableHotspot();
            }
        } else if (hotspotState_ == 1) {
            hotspotState_ = 3;
            if (connectionType_ == 0) {
                emit enableHotspot();
            }
        }
    } else {
        hotspotState_ = 0;
    }
    if (connectionType_ == 1) {
        VYN_LOG("POST NOTI RESTART_LOOMWIRE_WIFI_MODE");
        emit restartLoomWireWifiMode();
    }
    emit joinFinished(success);
}
