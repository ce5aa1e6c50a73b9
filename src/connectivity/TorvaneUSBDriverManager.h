// The "driver" the phone needs on this system: the project's udev rule, which lets the user at
// the seat open the phone's USB device. The check runs before the USB connectivity operator may
// start. When the installed rule is missing or foreign and the staged copy that came with the
// application is usable, the user is asked, and one fixed helper runs through pkexec (polkit
// action "com.torvane.vyn.install-udev-rule") to copy the staged rule into the system's rules
// folder and reload udev. No shell runs and no path comes from the caller.
//
// On the simulated USB bus (TV_USB_SIMBUS set) no driver is needed: the check answers YES.
//
// Folders (overridable for tests, like TV_SYSTEM_DIR):
//   TV_UDEV_RULES_DIR      the installed rule's folder, default /etc/udev/rules.d
//   TV_DRIVER_STAGING_DIR  the staged rule and the helper, default /usr/lib/torvane-vyn
//
// Threads: main thread. The helper runs as a separate process while the event loop turns.
#pragma once

#include <QString>
#include <functional>

// What the installation shows. Main thread.
class TorvaneUSBDriverUI {
public:
    virtual ~TorvaneUSBDriverUI() = default;
    virtual void setMainMenuEnabled(bool) {}
    // "A driver needs to be installed to use Torvane Vyn. Install it now?" — true for OK.
    virtual bool askToInstall() = 0;
    // The phone must be unplugged before the installation; returns when the alert is closed.
    virtual void showUnplugPhoneAlert() = 0;
    // The installation failed; `reason` says how (for the log and the alert).
    virtual void showInstallFailed(const QString& reason) = 0;
    virtual void showProgress() {}
    virtual void finishProgress() {}
    // The done popup for 2 s, then the application relaunches 2 s later.
    virtual void showInstallDoneAndRelaunch() {}
};

// The progress bar of the installation popup: 0 → 1, ×1.3 below 3, then a tenth of what is left
// to 10 per step; it never reaches 10 until finished.
class UpdateProgressModel {
public:
    double value() const { return value_; }
    void progress();
    void finishProgress() { value_ = 10.0; }

private:
    double value_ = 0.0;
};

class TorvaneUSBDriverManager {
public:
    // How an installation ended.
    enum InstallStatus : int {
        Installed = 0,
        Cancelled = 1,      // the user dismissed the authentication
        NotAuthorized = 2,  // no authorisation was obtained (or pkexec is missing)
        HelperFailed = 3,   // the helper ran and failed
    };

    static constexpr const char* kRuleFileName = "70-torvane-vyn.rules";
    static constexpr const char* kHelperName = "torvane-vyn-udev-helper";

    static QString rulesDir();
    static QString stagingDir();
    static QString installedRulePath();
    static QString stagedRulePath();
    static QString helperPath();

    // The whole check and installation; true when the rule is installed at the end.
    static bool checkDriver(TorvaneUSBDriverUI& ui);
    // The installed rule names the phones' vendor id (always true on the simulated bus).
    static bool isDriverInstalled();
    // The staged rule names the phones' vendor id and the helper is an executable file.
    static bool canInstallDriver();
    // A phone (the phones' vendor id) is attached. Replaceable for tests.
    static bool checkDevice();
    static void setCheckDeviceForTesting(std::function<bool()> check);
    // Runs the helper through pkexec and judges its end. `detail` receives what went wrong.
    static InstallStatus installDriver(TorvaneUSBDriverUI& ui, QString* detail = nullptr);
};

// The built-in dialogs (Qt Widgets).
class TorvaneUSBDriverDialogs : public TorvaneUSBDriverUI {
public:
    TorvaneUSBDriverDialogs() = default;
    ~TorvaneUSBDriverDialogs() override;
    TorvaneUSBDriverDialogs(const TorvaneUSBDriverDialogs&) = delete;
    TorvaneUSBDriverDialogs& operator=(const TorvaneUSBDriverDialogs&) = delete;
    bool askToInstall() override;
    void showUnplugPhoneAlert() override;
    void showInstallFailed(const QString& reason) override;
    void showProgress() override;
    void finishProgress() override;
    void showInstallDoneAndRelaunch() override;

private:
    class ProgressPopup;
    ProgressPopup* progress_ = nullptr;
};
