#include "connectivity/PinCodeChecker.h"

#include "foundation/Localized.h"
#include "foundation/VynDeskLogger.h"

namespace {

const QString kNodeIpAddress = QStringLiteral("NodeIpAddress");

int hexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// One octet from a two-character pair: its leading hexadecimal digits, or -1 when it starts with
// none (an empty pair included).
int pairValue(const QString& field, int from) {
    int value = -1;
    for (int i = from; i < from + 2 && i < field.size(); ++i) {
        const int d = hexValue(field.at(i));
        if (d < 0) {
            break;
        }
        value = (value < 0 ? 0 : value * 16) + d;
    }
    return value;
}

bool hasNode(const QVariantMap& node, const QString& address) {
    const QVariant v = node.value(kNodeIpAddress);
    return v.isValid() && v.toString() == address;
}

}  // namespace

PinCodeChecker::PinCodeChecker(FirstLaunchServices& view, LocalInterfaces& interfaces)
    : view_(view), interfaces_(interfaces) {}

void PinCodeChecker::checkPinCodePerTimer() {
    if (view_.isDashBoardAppear()) {
        return;
    }
    following_ = true;
    controlButtonWhenInputPin();
}

void PinCodeChecker::pinFieldsDidChange() {
    if (!following_) {
        return;
    }
    if (view_.isDashBoardAppear()) {
        following_ = false;
        return;
    }
    controlButtonWhenInputPin();
}

void PinCodeChecker::controlButtonWhenInputPin() {
    const bool complete = view_.editPinText().size() == 4 && view_.editSecondPinText().size() == 4;
    if (view_.btnPinConnectEnabled() != complete) {
        view_.setBtnPinConnectEnabled(complete);
    }
    if (view_.btnPinConnectInFindDevicePopUpEnabled() != complete) {
        view_.setBtnPinConnectInFindDevicePopUpEnabled(complete);
    }
}

bool PinCodeChecker::isPinCorrect() const {
    return view_.editPinText().size() == 8;
}

std::optional<QString> PinCodeChecker::addressFromPin(const QString& first, const QString& second) {
    const int octets[4] = {pairValue(first, 0), pairValue(first, 2), pairValue(second, 0),
                           pairValue(second, 2)};
    for (int o : octets) {
        if (o < 0) {
            return std::nullopt;
        }
    }
    return QString::asprintf("%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
}

PinCodeChecker::Decision PinCodeChecker::decide(const QString& address, const QVariantMap& recentlyDeviceInfo,
                                                const QVariantList& deviceLists,
                                                const QList<LocalInterfaceAddress>& local) {
    if (hasNode(recentlyDeviceInfo, address)) {
        return Decision::ConnectKnownNode;
    }
    for (const QVariant& node : deviceLists) {
        if (hasNode(node.toMap(), address)) {
            return Decision::ConnectKnownNode;
        }
    }
    const QHostAddress host(address);
    if (host.protocol() != QAbstractSocket::IPv4Protocol) {
        return Decision::Refuse;
    }
    const quint32 v4 = host.toIPv4Address();
    // 0.0.0.0/8 names no peer; 224.0.0.0/4 is multicast; 255.255.255.255 the limited broadcast.
    if ((v4 >> 24) == 0 || host.isMulticast() || v4 == 0xFFFFFFFFu) {
        return Decision::Refuse;
    }
    for (const LocalInterfaceAddress& a : local) {
        if (a.isIPv4() && a.prefixLength < 31 && a.subnetBroadcast() == host) {
            return Decision::Refuse;  // a local subnet's broadcast address
        }
    }
    return Decision::ConnectUnicast;
}

void PinCodeChecker::decodePin() {
    const auto address = addressFromPin(view_.editPinText(), view_.editSecondPinText());
    if (!address) {
        VYN_LOG("PIN has no address");
        refuse();
        return;
    }
    switch (decide(*address, view_.recentlyDeviceInfo(), view_.deviceLists(), interfaces_.addresses())) {
        case Decision::ConnectKnownNode:
            VYN_LOG("PIN names a known phone");
            view_.willConnectByPinCode({{QStringLiteral("ip"), *address}});
            return;
        case Decision::ConnectUnicast:
            VYN_LOG("PIN names a phone not found on Wi-Fi; the pairing decides");
            view_.willConnectByPinCode({{QStringLiteral("ip"), *address}});
            return;
        case Decision::Refuse:
            VYN_LOG("PIN names no phone address");
            refuse();
            return;
    }
}

void PinCodeChecker::refuse() {
    const QString key = QStringLiteral("TLK_SCAN_CONNECTING_OTHER_WAY_PIN_FAIL");
    view_.setPinCodeDescription(localized(key), QColor(Qt::black));
    view_.setEditPinText({});
    view_.setEditSecondPinText({});
    view_.clearFirstResponder();
}
