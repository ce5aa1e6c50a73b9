// The "driver" the phone needs on this system: the project's udev rule, which lets the user at
// the seat open the phone's USB device. The check runs before the USB connectivity operator may
// start. When the installed rule is missing or foreign and the staged copy that came with the
// application is usable, the user is asked, and one fixed helper runs through pkexec (polkit
// action "com.torvane.vyn.install-udev-rule") to copy the staged rule into the system's rules
// folder and reload udev. No shell runs and no path comes from the caller.
//
// On the simulated USB bus (TV_USB_SIMBUS set) no driver is needed: the check answers YES.
//
// The rule counts as installed in the administrator's folder or in the one the installation
// fills (a package puts it there), as udev reads them: a file of the same name in /etc wins.
//
// Folders (overridable for tests, like TV_SYSTEM_DIR):
//   TV_UDEV_RULES_DIR          the administrator's rules folder, default /etc/udev/rules.d
//   TV_UDEV_PACKAGE_RULES_DIR  the installation's rules folder, default /usr/lib/udev/rules.d
//   TV_DRIVER_STAGING_DIR      the staged rule and the helper, default /usr/lib/torvane-vyn
// (the last two are the folders of the configured install prefix)
//
// Threads: main thread. Questions are answered and the helper ends through the one event loop
// (no loop of their own), so a quit or the end of the owner while one is up takes it from there.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QObject;

// What the installation shows. Main thread. Answers come later, from the event loop; once the
// UI is destroyed no answer comes and the installation it was asked for goes no further.
class TorvaneUSBDriverUI {
public:
    TorvaneUSBDriverUI() = default;
    virtual ~TorvaneUSBDriverUI() = default;
    TorvaneUSBDriverUI(const TorvaneUSBDriverUI&) = delete;
    TorvaneUSBDriverUI& operator=(const TorvaneUSBDriverUI&) = delete;

    virtual void setMainMenuEnabled(bool) {}
    // "A driver needs to be installed to use Torvane Vyn. Install it now?" — true for OK.
    virtual void askToInstall(std::function<void(bool)> answer) = 0;
    // The phone must be unplugged before the installation; `closed` when the alert is closed.
    virtual void showUnplugPhoneAlert(std::function<void()> closed) = 0;
    // The installation failed; `reason` says how (for the log and the alert).
    virtual void showInstallFailed(const QString& reason) = 0;
    virtual void showProgress() {}
    virtual void finishProgress() {}
    // The done popup for 2 s, then the application relaunches 2 s later.
    virtual void showInstallDoneAndRelaunch() {}

    // Expires with the UI: what the installation runs later checks it first.
    std::weak_ptr<void> lifetime() const { return lifetime_; }

private:
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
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
    static QString packageRulesDir();
    static QString stagingDir();
    static QString installedRulePath();
    static QString stagedRulePath();
    static QString helperPath();

    // The whole check and installation; `done` (main thread, later or at once) with true when
    // the rule is installed at the end. Never called when `ui` is destroyed first.
    static void checkDriver(TorvaneUSBDriverUI& ui, std::function<void(bool)> done);
    // The rule udev reads names the phones' vendor id (always true on the simulated bus).
    static bool isDriverInstalled();
    // The staged rule names the phones' vendor id and the helper is an executable file.
    static bool canInstallDriver();
    // The drivers' host is installed (tluddrv, an executable in the staging folder) and an
    // installed rule (ours, or the package's under /usr/lib/udev/rules.d) starts it for the
    // phones: only then does it take the phone's storage interface away from other programs.
    static bool driversHostHoldsPhoneStorage();
    // A phone (the phones' vendor id) is attached. Replaceable for tests.
    static bool checkDevice();
    static void setCheckDeviceForTesting(std::function<bool()> check);
    // Runs the helper through pkexec and judges its end; `done` receives the status and what
    // went wrong. Never called when `ui` is destroyed first.
    static void installDriver(TorvaneUSBDriverUI& ui, std::function<void(InstallStatus, QString)> done);
};

// The built-in dialogs (Qt Widgets): message boxes on the heap, opened with `open()`, each
// answering through its `finished`; the ones still up go with the dialogs object.
class TorvaneUSBDriverDialogs : public TorvaneUSBDriverUI {
public:
    TorvaneUSBDriverDialogs();
    ~TorvaneUSBDriverDialogs() override;
    void askToInstall(std::function<void(bool)> answer) override;
    void showUnplugPhoneAlert(std::function<void()> closed) override;
    void showInstallFailed(const QString& reason) override;
    void showProgress() override;
    void finishProgress() override;
    void showInstallDoneAndRelaunch() override;
    // The message box up now, if any.
    QMessageBox* currentBox() const { return box_; }

private:
    class ProgressPopup;
    // Opens `box` in place of any box still up; `finished` gets the box when it is answered.
    void openBox(QMessageBox* box, std::function<void(QMessageBox*)> finished);

    ProgressPopup* progress_ = nullptr;
    // Receives the boxes' answers; goes first, so no answer arrives while the boxes go.
    std::unique_ptr<QObject> answers_;
    QPointer<QMessageBox> box_;
};
