// The PIN road of the first-launch page: the PIN is the phone's IPv4 address written as eight
// hexadecimal digits in two fields of four (C0A8 0105 is 192.168.1.5). `PinCodeChecker` keeps the
// two PIN connect buttons enabled exactly while both fields hold four characters, and turns a PIN
// into a connect request to the main window controller.
//
// A phone the system knows (the recent phone or one found by Wi-Fi discovery) is connected at
// once. A PIN that names no known phone still connects when its address is a unicast address
// (a phone on this host, 127.x, included): the main channel's pairing, with its pass-key
// confirmation, then decides whether the phone is the one the user meant. The unspecified
// address, multicast addresses and broadcast addresses are refused.
//
// Threads: main thread. The buttons follow each change of a field as the view reports it: no
// polling, no blocking loop.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "connectivity/WifiConnectServices.h"
#include "platform/wifi/LocalInterfaces.h"

class PinCodeChecker {
public:
    enum class Decision {
        ConnectKnownNode,  // the address is the recent phone's or a discovered phone's
        ConnectUnicast,    // an address no one knows yet, but one a phone can have
        Refuse,
    };

    explicit PinCodeChecker(FirstLaunchServices& view,
                            LocalInterfaces& interfaces = LocalInterfaces::system());

    // Sets the buttons from the fields at once, then keeps them following the fields
    // (`pinFieldsDidChange`) until the dashboard is shown; does nothing once it is.
    void checkPinCodePerTimer();
    // A PIN field changed: the buttons follow it, unless the dashboard has been shown since
    // (the following then ends for good).
    void pinFieldsDidChange();
    bool isFollowingFields() const { return following_; }
    // Enables both PIN connect buttons when both fields hold exactly four characters, else
    // disables them; a button is only touched when its state changes.
    void controlButtonWhenInputPin();
    // Decodes the fields and connects, or refuses with the failure text and empty fields.
    void decodePin();
    // True when the first field holds exactly eight characters.
    bool isPinCorrect() const;

    // The address text of a PIN ("%d.%d.%d.%d"), or nothing when a pair starts with no
    // hexadecimal digit. Characters 1-2 and 3-4 of each field are one octet each; a pair counts
    // its leading hexadecimal digits. Any input is safe.
    static std::optional<QString> addressFromPin(const QString& first, const QString& second);
    // What a decoded address leads to, given the known phones and this computer's addresses.
    static Decision decide(const QString& address, const QVariantMap& recentlyDeviceInfo,
                           const QVariantList& deviceLists, const QList<LocalInterfaceAddress>& local);

private:
    void refuse();

    FirstLaunchServices& view_;
    LocalInterfaces& interfaces_;
    bool following_ = false;
};
