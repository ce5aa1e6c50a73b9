#include "connectivity/WLanDiscoverManager.h"

#include <QHostInfo>

#include "connectivity/WLanSockets.h"
#include "foundation/VynDeskLogger.h"

namespace {

const QString kNodeMac = QStringLiteral("NodeMacAddress");
const QString kNodeIp = QStringLiteral("NodeIpAddress");
const QString kNodeStatus = QStringLiteral("NodeStatus");

bool samePhone(const QVariantMap& a, const QVariantMap& b) {
    return a.value(kNodeMac).toString() == b.value(kNodeMac).toString() &&
           a.value(kNodeIp).toString() == b.value(kNodeIp).toString();
}

}  // namespace

WLanDiscoverManager::WLanDiscoverManager(LocalInterfaces& interfaces, WLanDiscoveryConfig config,
                                         QObject* parent)
    : QObject(parent), interfaces_(interfaces), config_(config) {
    connect(&joinTimer_, &QTimer::timeout, this, [this] { broadcast(EVT_NODE_JOIN); });
    connect(&ageingTimer_, &QTimer::timeout, this, &WLanDiscoverManager::ageNodes);
}

WLanDiscoverManager::~WLanDiscoverManager() {
    closeSockets();
}

bool WLanDiscoverManager::StartDiscoverNetwork() {
    if (status_ == 1) {
        StopDiscovery();
    }
    nodes_.clear();
    pcName_ = QHostInfo::localHostName();
    aes128Key_ = makeWLanAESKey();
    udpReceiver_ = std::make_unique<WLanUdpReceiver>();
    udpSender_ = std::make_unique<WLanUdpSender>();
    tcpReceiver_ = std::make_unique<WLanTcpReceiver>();
    if (aes128Key_.isEmpty() || !udpReceiver_->StartWLanUdpReceiverWithPort(config_.receivePort) ||
        !udpSender_->StartWLanUdpSenderWithPort(config_.broadcastSourcePort) ||
        !tcpReceiver_->StartWLanTcpReceiverWithPort(config_.listenPort)) {
        VYN_LOG("Couldn't start Wlan Discovery service");
        closeSockets();
        aes128Key_.clear();
        return false;
    }
    connect(udpReceiver_.get(), &WLanUdpReceiver::didReceiveMessageData, this,
            &WLanDiscoverManager::didReceiveMessageData);
    connect(tcpReceiver_.get(), &WLanTcpReceiver::didReceiveMessage, this,
            &WLanDiscoverManager::didReceiveTcpMessage);
    active_ = true;
    broadcast(EVT_NODE_JOIN);
    joinTimer_.start(config_.joinIntervalMs);
    ageingTimer_.start(config_.ageingIntervalMs);
    status_ = 1;
    return true;
}

void WLanDiscoverManager::StopDiscovery() {
    active_ = false;
    joinTimer_.stop();
    nodes_.clear();
    ageingTimer_.stop();
    closeSockets();
    status_ = 2;
    pcName_.clear();
    aes128Key_.fill('\0');
    aes128Key_.clear();
}

void WLanDiscoverManager::closeSockets() {
    if (tcpReceiver_) {
        tcpReceiver_->StopWLanTcpReceiver();
    }
    if (udpReceiver_) {
        udpReceiver_->StopWLanUdpReceiver();
    }
    if (udpSender_) {
        udpSender_->StopWLanUdpSender();
    }
    if (tcpSender_) {
        tcpSender_->StopWLanTcpSender();
    }
    tcpReceiver_.reset();
    udpReceiver_.reset();
    udpSender_.reset();
    // The newest sender may be the one whose signal is being handled.
    if (tcpSender_) {
        tcpSender_.release()->deleteLater();
    }
}

quint16 WLanDiscoverManager::receivePort() const {
    return udpReceiver_ ? udpReceiver_->localPort() : 0;
}

quint16 WLanDiscoverManager::listenPort() const {
    return tcpReceiver_ ? tcpReceiver_->localPort() : 0;
}

QList<QVariantMap> WLanDiscoverManager::getNetworkInformations() const {
    QList<QVariantMap> out;
    for (const LocalInterfaceAddress& a : interfaces_.addresses()) {
        if (!a.isUp || !a.isRunning || a.isLoopback || !a.isIPv4() || a.macAddress.isEmpty()) {
            continue;
        }
        const QString ip = a.address.toString();
        if (ip.size() >= 16 || ip.split('.').size() != 4) {
            continue;
        }
        out.append({{QStringLiteral("InterfaceName"), a.interfaceName},
                    {QStringLiteral("IpAddress"), ip},
                    {QStringLiteral("MacAddress"), a.macAddress.toUpper()},
                    {QStringLiteral("PrefixLength"), a.prefixLength},
                    {QStringLiteral("BroadcastAddress"), a.subnetBroadcast().toString()}});
    }
    return out;
}

void WLanDiscoverManager::broadcast(DeviceEventCmd event) {
    if (!udpSender_ || aes128Key_.isEmpty()) {
        return;
    }
    for (const QVariantMap& iface : getNetworkInformations()) {
        const QHostAddress target(iface.value(QStringLiteral("BroadcastAddress")).toString());
        if (target.isNull()) {
            continue;
        }
        const QString text =
            WLanMessage::compose(deviceEventName(event), iface.value("MacAddress").toString(), pcName_,
                                 iface.value("IpAddress").toString(), QString::number(receivePort()));
        VYN_LOG("Send %s", qPrintable(text));
        const auto cipher = wlanEncrypt(text.toUtf8(), aes128Key_);
        if (cipher) {
            udpSender_->SendUdpMsgDataToHost(*cipher, target, config_.broadcastPort);
        }
    }
}

void WLanDiscoverManager::didReceiveMessageData(const QByteArray& data, const QHostAddress& sender) {
    if (!active_ || data.size() > WLanMessage::kMaxDatagram) {
        return;
    }
    const auto plain = wlanDecrypt(data, aes128Key_);
    if (!plain) {
        return;
    }
    const auto message = WLanMessage::parse(*plain, sender);
    if (!message) {
        VYN_LOG("Device node doesn't contain enough information");
        return;
    }
    VYN_LOG("WLanUdpReceiver msg: %s from %s", qPrintable(message->event), qPrintable(message->name));
    const QVariantMap node = message->nodeRecord();
    if (message->event == deviceEventName(EVT_NODE_JOIN)) {
        bool replaced = false;
        for (QVariant& listed : nodes_) {
            if (samePhone(listed.toMap(), node)) {
                listed = node;  // the counter starts again at 3
                replaced = true;
            }
        }
        if (replaced) {
            return;
        }
        if (nodes_.size() >= config_.maxNodes) {
            VYN_LOG("Node list is full; a phone is not listed");
            return;
        }
        nodes_.append(node);
        VYN_LOG("NewDeviceFound");
        emit newDeviceFound(node);
    } else if (message->event == deviceEventName(EVT_NODE_LEAVE)) {
        bool left = false;
        for (qsizetype i = nodes_.size() - 1; i >= 0; --i) {
            if (samePhone(nodes_.at(i).toMap(), node)) {
                nodes_.removeAt(i);
                left = true;
            }
        }
        if (left) {
            VYN_LOG("A Node leaves");
            emit deviceLost(node);
        }
    }
}

void WLanDiscoverManager::ageNodes() {
    QVariantList kept;
    QList<QVariantMap> lost;
    for (const QVariant& v : nodes_) {
        QVariantMap node = v.toMap();
        const int counter = node.value(kNodeStatus).toString().toInt();
        if (counter < 2) {
            lost.append(node);
            continue;
        }
        node.insert(kNodeStatus, QString::number(counter - 1));
        kept.append(node);
    }
    nodes_ = kept;
    for (const QVariantMap& node : lost) {
        emit deviceLost(node);
    }
}

bool WLanDiscoverManager::sendTcp(DeviceEventCmd event, const QString& address, const char* noInterfaceLog) {
    const QHostAddress phone(address);
    QVariantMap chosen;
    for (const QVariantMap& iface : getNetworkInformations()) {
        LocalInterfaceAddress a;
        a.address = QHostAddress(iface.value("IpAddress").toString());
        a.prefixLength = iface.value("PrefixLength").toInt();
        if (a.sameSubnet(phone)) {
            chosen = iface;
            break;
        }
    }
    if (chosen.isEmpty()) {
        VYN_LOG("%s", noInterfaceLog);
        return false;
    }
    const QString text =
        WLanMessage::compose(deviceEventName(event), chosen.value("MacAddress").toString(),
                             pcName_.isEmpty() ? QHostInfo::localHostName() : pcName_,
                             chosen.value("IpAddress").toString(), QString::number(config_.phonePort));
    VYN_LOG("Message send: %s", qPrintable(text));
    if (tcpSender_) {
        tcpSender_->StopWLanTcpSender();
        tcpSender_.release()->deleteLater();
    }
    tcpSender_ = std::make_unique<WLanTcpSender>();
    connect(tcpSender_.get(), &WLanTcpSender::didReceiveMessage, this,
            [this, phone](const QString& answer) { didReceiveAnswer(answer, phone); });
    return tcpSender_->StartWLanTcpSenderToHostOnPortWithMsg(phone, config_.phonePort, text);
}

bool WLanDiscoverManager::SendConnectRequest(const QVariantMap& node) {
    return sendTcp(LOOMWIRE_CONN_REQ, node.value(kNodeIp).toString(),
                   "Couldn't determine interface network to send request");
}

bool WLanDiscoverManager::SendRespOK(const QVariantMap& ip) {
    return sendTcp(LOOMWIRE_CONN_RESP_OK, ip.value(QStringLiteral("ip")).toString(),
                   "Couldn't determine interface network to send tcp msg");
}

bool WLanDiscoverManager::SendRespFail(const QVariantMap& ip) {
    return sendTcp(LOOMWIRE_CONN_RESP_FAIL, ip.value(QStringLiteral("ip")).toString(),
                   "Couldn't determine interface network to send tcp msg");
}

void WLanDiscoverManager::didReceiveTcpMessage(const QString& text, const QHostAddress& peer) {
    const auto message = WLanMessage::parse(text.toUtf8(), peer);
    if (!message || message->event != deviceEventName(LOOMWIRE_CONN_REQ)) {
        return;
    }
    // A phone asking to connect is shown to the user; it connects nothing by itself.
    emit deviceConnect(message->nodeRecord());
}

void WLanDiscoverManager::didReceiveAnswer(const QString& text, const QHostAddress& peer) {
    const auto message = WLanMessage::parse(text.toUtf8(), peer);
    if (!message) {
        return;
    }
    if (message->event == deviceEventName(LOOMWIRE_CONN_RESP_OK)) {
        broadcast(EVT_NODE_LEAVE);
        emit deviceConnect(message->nodeRecord());
    } else if (message->event == deviceEventName(LOOMWIRE_CONN_RESP_FAIL)) {
        emit deviceDeny(message->nodeRecord());
    }
}
