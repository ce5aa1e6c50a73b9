// The Wi-Fi connectivity's QR code (QRcodeGenerator) on the first-launch page, with its listener
// (FirstLauchPortConnection): the code tells the phone this computer's network and addresses, and
// the phone that scanned it connects to the listener, whose peer address the main window
// controller then connects to (willConnectByQRImage).
//
// The listener runs only while the code is shown for a computer with no phone (`show` to `hide`)
// and the page that holds it is on the screen (the main window stays hidden unless the user
// opens it: a listener on the network's addresses with no code to scan would take any host's
// connection for the phone), only on the addresses the code lists, and for one phone per code
// shown; the Wi-Fi connection it starts asks the user to confirm the pass key, as every Wi-Fi
// pairing does.
//
// While it is shown, a change of the computer's network ("NETWORK_CHANGED": another network, an
// address gained or lost) draws the code again when its text changes, and the listener moves to
// the new addresses: a code left as it was would send the phone to addresses this computer no
// longer has.
//
// Threads: main thread (the network change is taken over to it).
#pragma once

#include <QObject>
#include <memory>

#include "connectivity/QRcodeGenerator.h"
#include "connectivity/WifiConnectServices.h"
#include "foundation/NotificationCenter.h"

class FirstLauchPortConnection;
class FirstLaunchViewController;
class LoomWireMainWindowController;
class WifiInterface;

class FirstLaunchQRCode : public FirstLaunchServices {
public:
    FirstLaunchQRCode(FirstLaunchViewController& view, LoomWireMainWindowController& controller,
                      WifiInterface& wifi, FirstLauchPortConnection& listener,
                      LocalInterfaces& interfaces = LocalInterfaces::system());
    ~FirstLaunchQRCode() override;
    FirstLaunchQRCode(const FirstLaunchQRCode&) = delete;
    FirstLaunchQRCode& operator=(const FirstLaunchQRCode&) = delete;

    // Draws the code afresh and, while the page is on the screen, listens for one phone on the
    // addresses it lists.
    void show();
    // Stops listening (a phone is connected, or the page goes).
    void hide();

    // ---- FirstLaunchServices: the QR area and the connect request ----
    QString lastName() const override { return lastName_; }
    void setLastName(const QString& text) override { lastName_ = text; }
    void setQrCodeImage(const QImage& image) override;
    void setQrCodeImageAlpha(double alpha) override;
    void setQrCodeErrorImageHidden(bool hidden) override;
    void enableOtherContentOfConnectionTab() override;
    void dimOtherContentOfConnectionTab() override;
    void willConnectByQRImage(const QVariantMap& info) override;

private:
    class PageVisibility;
    void networkChanged();
    // Listens for one phone on the code's addresses when the code is wanted and on the screen.
    void armIfOnScreen();
    bool onScreen() const;

    FirstLaunchViewController& view_;
    LoomWireMainWindowController& controller_;
    FirstLauchPortConnection& listener_;
    LocalInterfaces& interfaces_;
    QRcodeGenerator generator_;
    QString lastName_;
    bool shown_ = false;
    QObject mainThread_;  // where a network change is handled
    std::unique_ptr<PageVisibility> pageVisibility_;
    NotificationObserverSet observers_;
};
