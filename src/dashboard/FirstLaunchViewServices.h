// What the first-launch view needs beyond the main window controller: the PIN checker of the
// Wi-Fi connectivity, the computer's Wi-Fi (signal and power), the main window controller's
// dashboard actions, and the delays. Narrow interfaces with do-nothing defaults; the application
// composes the real ones, tests plug in fakes.
//
// Threads: every call comes and answers on the main thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include "dashboard/WifiSignalSource.h"

class FirstLaunchViewController;
class LoomWireMainWindowController;
class LoomWireTimer;
class Settings;

// The PIN checker as the first-launch view drives it. The checker reaches the PIN controls
// through the view's PIN accessors (FirstLaunchViewController's "PIN page" section).
class FirstLaunchPinChecker {
public:
    virtual ~FirstLaunchPinChecker() = default;
    // Starts keeping both PIN connect buttons enabled exactly while both fields hold four
    // characters: the buttons are set at once, then at each change the view reports, until the
    // dashboard is shown.
    virtual void checkPinCodePerTimer() {}
    // The text of a PIN field changed.
    virtual void pinFieldsDidChange() {}
    // Decodes the two fields into an address and connects, or refuses with the failure text.
    virtual void decodePin() {}
};

// The received signal strength of the computer's Wi-Fi network.

// Turning the computer's Wi-Fi radio on.
class WifiPowerSwitch {
public:
    using Done = std::function<void(bool ok, const QString& error)>;
    virtual ~WifiPowerSwitch() = default;
    // Asks for the radio to be turned on; `done` answers later, with the system's error text
    // on failure. Never blocks.
    virtual void setWifiPowerOn(Done done) { done(false, QStringLiteral("No Wi-Fi here")); }
};

// The main window controller's dashboard actions and windows that the first-launch view calls.
class FirstLaunchActions {
public:
    virtual ~FirstLaunchActions() = default;
    // Starts the connection to the device of that row of the device table.
    virtual void didSelectedDevice(int /*row*/) {}
    virtual void sendRequestConnectToRecentlyDevice() {}
    virtual void openFAQsandTips() {}
    virtual void openSettingsClick() {}
    virtual void openInformationClick() {}
    virtual void openHelpClick() {}
    virtual void faqsandtipsShow() {}
    // Closes (false) the main window's more drop-down.
    virtual void showMoreDrop(bool /*show*/) {}
    // The help window (the help address in the browser).
    virtual void showHelpPopup() {}
    // True while the dashboard, not this view, is the main window's content.
    virtual bool isDashBoardAppear() const { return false; }
};

struct FirstLaunchViewServices {
    // Required: the connection road (willConnectDevice, the recent device and state, the PIN
    // connection) and its delays (LoomWireTimer: the checker's delayed start).
    LoomWireMainWindowController* mainWindowController = nullptr;
    LoomWireTimer* timer = nullptr;
    Settings* settings = nullptr;
    FirstLaunchActions* actions = nullptr;
    WifiSignalSource* wifiSignal = nullptr;
    WifiPowerSwitch* wifiPower = nullptr;
    // Makes the view's PIN checker (none: PIN fields without a checker).
    std::function<std::unique_ptr<FirstLaunchPinChecker>(FirstLaunchViewController&)> makePinChecker;
};
