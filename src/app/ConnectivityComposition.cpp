#include "app/ConnectivityComposition.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/MTAppDelegate.h"
#include "connectivity/ConnectionInfo.h"
#include "connectivity/InstanceHotspotManager.h"
#include "connectivity/NetworkChangeWatcher.h"
#include "connectivity/USBDeviceWatcher.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/VynDeskLogger.h"

namespace {

// The address of this machine on the route to `peer` (what a datagram socket connected to it is
// bound to; nothing is sent), or empty.
QString localAddressTowards(const QString& peer) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(15000);
    if (inet_pton(AF_INET, peer.toLatin1().constData(), &to.sin_addr) != 1) {
        return {};
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    QString address;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) {
        address = QString::fromLatin1(text);
    }
    close(fd);
    return address;
}

LoomWireUSBDeviceInfo deviceInfo(const USBDevice& d) {
    return {d.suid(), d.modelName(), d.serialNumber(), d.devicePath(), d.deviceId(), d.locationId()};
}

}  // namespace

namespace appcomposition {

DeviceWatchersDelegate::DeviceWatchersDelegate(MTAppDelegate& d, LoomWireMainWindowController*& mwc)
    : d_(d), mwc_(mwc) {}

DeviceWatchersDelegate::~DeviceWatchersDelegate() {
    if (usbWatcher_) {
        usbWatcher_->removeUSBNotifier();
    }
    if (networkWatcher_) {
        networkWatcher_->RemoveNetworkChangeNotifier();
    }
}

void DeviceWatchersDelegate::willBeStartDeviceNotify() {
    if (!d_.isStartedScanDevice()) {
        observers_.add(QStringLiteral("DEVICE_CHANGED"), [this](const Notification& n) {
            if (mwc_) {
                mwc_->deviceChanged(n.userInfo);
            }
        });
        usbWatcher_ = std::make_unique<USBDeviceWatcher>();
        QObject::connect(usbWatcher_.get(), &USBDeviceWatcher::deviceChanged, usbWatcher_.get(),
                         [](const QVariantMap& info) {
                             NotificationCenter::defaultCenter().post(QStringLiteral("DEVICE_CHANGED"), {},
                                                                      info);
                         });
        QObject::connect(usbWatcher_.get(), &USBDeviceWatcher::fileTransferBlock, usbWatcher_.get(), [] {
            NotificationCenter::defaultCenter().post(QStringLiteral("FILE_TRANSFER_BLOCK"));
        });
        if (!usbWatcher_->addUSBNotifier()) {
            VYN_LOG("The USB bus cannot be watched");
        }
        networkWatcher_ = std::make_unique<NetworkChangeWatcher>();
        QObject::connect(networkWatcher_.get(), &NetworkChangeWatcher::networkChanged, networkWatcher_.get(),
                         [] { NotificationCenter::defaultCenter().post(QStringLiteral("NETWORK_CHANGED")); });
        networkWatcher_->CreateNetworkChangeNotifier();
    }
    d_.willBeStartDeviceNotify();
}

void DeviceWatchersDelegate::terminateLoomWire() {
    d_.terminate();
}

ConnectivityOfDashboard::ConnectivityOfDashboard(LoomWireMainWindowController*& mwc)
    : op_(MTLConnectivityOperator::sharedInstance()), mwc_(mwc) {
    // The operator lives for the process: its notifications are carried while this
    // composition lasts, so that a later one carries each of them once.
    posting_ = QObject::connect(op_.get(), &MTLConnectivityOperator::notificationPosted, op_.get(),
                                [](const QString& name, const QVariantMap& info) {
                                    NotificationCenter::defaultCenter().post(name, {}, info);
                                });
}

ConnectivityOfDashboard::~ConnectivityOfDashboard() {
    QObject::disconnect(posting_);
    op_->setDelegate(nullptr);
}

void ConnectivityOfDashboard::parseInstanceHotspotInfo(const QString& ssid, const QString& password,
                                                       const QString& mac) {
    InstanceHotspotManager::sharedInstance().parseInstanceHotspotInfo(ssid, password, mac);
}

void ConnectivityOfDashboard::start() {
    op_->setDelegate(this);
    op_->start();
}

std::vector<LoomWireUSBDeviceInfo> ConnectivityOfDashboard::devices() const {
    std::vector<LoomWireUSBDeviceInfo> out;
    for (const auto& d : op_->devices()) {
        out.push_back(deviceInfo(*d));
    }
    return out;
}

void ConnectivityOfDashboard::setIsRunConnect(const QString& suid, bool v) {
    if (auto d = device(suid)) {
        d->setIsRunConnect(v);
    }
}

void ConnectivityOfDashboard::checkDriver(std::function<void(bool)> done) {
    TorvaneUSBDriverManager::checkDriver(dialogs_, std::move(done));
}

std::shared_ptr<MCConnectionRecord> ConnectivityOfDashboard::makeConnectionRecord(
    LoomWireConnectionType type, const QString& suid, const QString& peerIpAddress) {
    if (type == LoomWireConnectionTypeWifi) {
        auto record = ConnectionInfo::wifiConnection(peerIpAddress);
        // The device event channel listens on our own address towards that phone.
        record->setValue(QStringLiteral("ourIpAddress"), localAddressTowards(peerIpAddress));
        return record;
    }
    auto d = device(suid);
    return d ? ConnectionInfo::usbConnection(d) : nullptr;
}

void ConnectivityOfDashboard::openDevice(MCConnectionRecord& record) {
    if (auto* info = dynamic_cast<ConnectionInfo*>(&record); info && info->usbDevice()) {
        op_->openDevice(info->usbDevice());
    }
}

void ConnectivityOfDashboard::closeDevice(MCConnectionRecord& record) {
    if (auto* info = dynamic_cast<ConnectionInfo*>(&record); info && info->usbDevice()) {
        op_->closeDevice(info->usbDevice());
    }
}

void ConnectivityOfDashboard::connectivityOperatorStarted(MTLConnectivityOperator*) {
    if (mwc_) {
        mwc_->connectivityOperatorStarted();
    }
}

void ConnectivityOfDashboard::connectivityOperatorDidAddDevice(MTLConnectivityOperator*,
                                                               const std::shared_ptr<USBDevice>& d) {
    if (mwc_ && d) {
        mwc_->connectivityOperatorDidAddDevice(deviceInfo(*d));
    }
}

void ConnectivityOfDashboard::connectivityOperatorDidRemoveDevice(MTLConnectivityOperator*,
                                                                  const std::shared_ptr<USBDevice>& d) {
    if (mwc_ && d) {
        mwc_->connectivityOperatorDidRemoveDevice(deviceInfo(*d));
    }
}

std::shared_ptr<USBDevice> ConnectivityOfDashboard::device(const QString& suid) const {
    for (const auto& d : op_->devices()) {
        if (d->suid() == suid) {
            return d;
        }
    }
    return nullptr;
}

}  // namespace appcomposition
