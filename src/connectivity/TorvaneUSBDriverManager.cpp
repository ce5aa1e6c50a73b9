#include "connectivity/TorvaneUSBDriverManager.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/Localized.h"
#include "foundation/VynDeskLogger.h"
#include "platform/usb/UsbBus.h"
#include "platform/usb/UsbIds.h"

namespace {

constexpr qint64 kMaxRuleSize = 64 * 1024;
// pkexec's own exit statuses: the authentication was dismissed, or not obtained.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

std::function<bool()> g_checkDeviceOverride;

QString fromEnvironment(const char* name, const char* fallback) {
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

// The rule at `path` is ours when it matches the phones' vendor id.
bool isOurRule(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRuleSize) {
        return false;
    }
    const QByteArray match = QByteArray("ATTR{idVendor}==\"") +
                             QByteArray::number(CONN_USB_VENDOR_ID, 16).rightJustified(4, '0') + "\"";
    return file.read(kMaxRuleSize).contains(match);
}

// Used only to list the devices once: arrivals and removals are not wanted.
class ListOnly : public usb::UsbBusDelegate {};

}  // namespace

void UpdateProgressModel::progress() {
    if (value_ == 0.0) {
        value_ = 1.0;
    } else if (value_ < 3.0) {
        value_ *= 1.3;
    } else {
        value_ += (10.0 - value_) * 0.1;
    }
}

QString TorvaneUSBDriverManager::rulesDir() {
    return fromEnvironment("TV_UDEV_RULES_DIR", "/etc/udev/rules.d");
}

QString TorvaneUSBDriverManager::packageRulesDir() {
    return fromEnvironment("TV_UDEV_PACKAGE_RULES_DIR", TV_UDEV_RULES_DIR_FULL);
}

QString TorvaneUSBDriverManager::stagingDir() {
    return fromEnvironment("TV_DRIVER_STAGING_DIR", TV_PRIVATE_DIR_FULL);
}

QString TorvaneUSBDriverManager::installedRulePath() {
    return rulesDir() + '/' + QLatin1String(kRuleFileName);
}

QString TorvaneUSBDriverManager::stagedRulePath() {
    return stagingDir() + '/' + QLatin1String(kRuleFileName);
}

QString TorvaneUSBDriverManager::helperPath() {
    return stagingDir() + '/' + QLatin1String(kHelperName);
}

bool TorvaneUSBDriverManager::isDriverInstalled() {
    if (!qEnvironmentVariable("TV_USB_SIMBUS").isEmpty()) {
        VYN_LOG("The simulated USB bus needs no driver: %s",
                qPrintable(qEnvironmentVariable("TV_USB_SIMBUS")));
        return true;
    }
    // udev takes a rule of one name from the first folder that holds it: a file (or a link to
    // /dev/null) of ours in /etc masks the installation's copy, whatever it says.
    const QFileInfo admin(installedRulePath());
    if (admin.exists() || admin.isSymLink()) {
        return isOurRule(admin.filePath());
    }
    return isOurRule(packageRulesDir() + '/' + QLatin1String(kRuleFileName));
}

bool TorvaneUSBDriverManager::canInstallDriver() {
    const QFileInfo helper(helperPath());
    return isOurRule(stagedRulePath()) && helper.isFile() && helper.isExecutable();
}

bool TorvaneUSBDriverManager::driversHostHoldsPhoneStorage() {
    const QFileInfo host(stagingDir() + QStringLiteral("/tluddrv"));
    if (!host.isFile() || !host.isExecutable()) {
        return false;
    }
    QStringList rules{installedRulePath()};
    if (qEnvironmentVariable("TV_UDEV_RULES_DIR").isEmpty()) {
        rules << QStringLiteral("/usr/lib/udev/rules.d/") + QLatin1String(kRuleFileName);
    }
    for (const QString& path : rules) {
        QFile file(path);
        if (isOurRule(path) && file.open(QIODevice::ReadOnly) &&
            file.read(kMaxRuleSize).contains("tluddrv")) {
            return true;
        }
    }
    return false;
}

void TorvaneUSBDriverManager::setCheckDeviceForTesting(std::function<bool()> check) {
    g_checkDeviceOverride = std::move(check);
}

bool TorvaneUSBDriverManager::checkDevice() {
    if (g_checkDeviceOverride) {
        return g_checkDeviceOverride();
    }
    auto bus = usb::UsbBus::createDefault();
    ListOnly delegate;
    if (!bus || bus->start(&delegate, [](std::function<void()>) {}) != 0) {
        return false;
    }
    bool attached = false;
    for (const usb::UsbDeviceInfo& d : bus->devices()) {
        attached = attached || d.descriptor.idVendor == CONN_USB_VENDOR_ID;
    }
    bus->stop();
    return attached;
}

namespace {

// Runs `step` only while the UI that the installation was asked for lives.
template <class... Args>
std::function<void(Args...)> whileAlive(const TorvaneUSBDriverUI& ui, std::function<void(Args...)> step) {
    return [alive = ui.lifetime(), step = std::move(step)](Args... args) {
        if (!alive.expired()) {
            step(args...);
        }
    };
}

// The end of the helper, judged.
TorvaneUSBDriverManager::InstallStatus judge(QProcess& helper, bool failedToStart, QString* why) {
    using M = TorvaneUSBDriverManager;
    if (failedToStart) {
        *why = QStringLiteral("pkexec could not be started");
        return M::NotAuthorized;
    }
    if (helper.exitStatus() != QProcess::NormalExit) {
        *why = QStringLiteral("the helper ended abnormally");
        return M::HelperFailed;
    }
    if (helper.exitCode() == 0) {
        return M::Installed;
    }
    if (helper.exitCode() == kPkexecDismissed) {
        *why = QStringLiteral("the authentication was dismissed");
        return M::Cancelled;
    }
    if (helper.exitCode() == kPkexecNotAuthorized) {
        *why = QStringLiteral("not authorised");
        return M::NotAuthorized;
    }
    *why = QStringLiteral("the helper failed with status %1").arg(helper.exitCode());
    return M::HelperFailed;
}

void runHelper(TorvaneUSBDriverUI& ui,
               std::function<void(TorvaneUSBDriverManager::InstallStatus, QString)> done) {
    ui.showProgress();
    // The popup keeps animating while the user authenticates and the helper works; the end
    // arrives through the event loop.
    auto* helper = new QProcess;
    helper->setProgram(QStringLiteral("pkexec"));
    helper->setArguments({TorvaneUSBDriverManager::helperPath()});
    auto finish = whileAlive<>(ui, std::function<void()>([&ui, helper, done] {
                                   ui.finishProgress();
                                   QString why;
                                   const bool failedToStart = helper->error() == QProcess::FailedToStart;
                                   const auto status = judge(*helper, failedToStart, &why);
                                   const QString output =
                                       QString::fromUtf8(helper->readAllStandardError()).trimmed();
                                   VYN_LOG("udev rule installation: status %d exit %d %s %s", int(status),
                                           helper->exitCode(), qPrintable(why), qPrintable(output));
                                   done(status, output.isEmpty() ? why : why + QStringLiteral(": ") + output);
                               }));
    auto ended = std::make_shared<bool>(false);
    auto end = [helper, finish, ended] {
        if (*ended) {
            return;
        }
        *ended = true;
        finish();
        helper->deleteLater();
    };
    QObject::connect(helper, &QProcess::finished, helper, end);
    QObject::connect(helper, &QProcess::errorOccurred, helper, [helper, end](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || helper->state() == QProcess::NotRunning) {
            end();
        }
    });
    helper->start();
}

}  // namespace

void TorvaneUSBDriverManager::installDriver(TorvaneUSBDriverUI& ui,
                                            std::function<void(InstallStatus, QString)> done) {
    // The rule takes effect for devices that arrive after it: the phone must be unplugged. The
    // alert comes again as long as one is attached.
    if (checkDevice()) {
        ui.showUnplugPhoneAlert(
            whileAlive<>(ui, std::function<void()>([&ui, done] { installDriver(ui, done); })));
        return;
    }
    runHelper(ui, std::move(done));
}

void TorvaneUSBDriverManager::checkDriver(TorvaneUSBDriverUI& ui, std::function<void(bool)> done) {
    if (isDriverInstalled()) {
        done(true);
        return;
    }
    if (!canInstallDriver()) {
        VYN_LOG("No usable staged udev rule in %s", qPrintable(stagingDir()));
        done(false);
        return;
    }
    ui.setMainMenuEnabled(false);
    auto installed = [&ui, done](InstallStatus status, QString detail) {
        ui.setMainMenuEnabled(true);
        // Both must hold: the helper's own word and the rule in place.
        if (status == Installed && isDriverInstalled()) {
            ui.showInstallDoneAndRelaunch();
            done(true);
            return;
        }
        if (status == Cancelled) {
            done(false);  // the user's own choice: the question comes again at the next check
            return;
        }
        // Whatever went wrong, the user hears that the driver is still missing.
        if (status == Installed) {
            detail = QStringLiteral("the rule is still not in place");
        }
        ui.showInstallFailed(detail);
        done(false);
    };
    ui.askToInstall(whileAlive<bool>(ui, std::function<void(bool)>([&ui, done, installed](bool yes) {
                                         if (!yes) {
                                             ui.setMainMenuEnabled(true);
                                             done(false);
                                             return;
                                         }
                                         installDriver(ui, installed);
                                     })));
}

// ---- the built-in dialogs ----

class TorvaneUSBDriverDialogs::ProgressPopup : public QDialog {
public:
    ProgressPopup() {
        setWindowTitle(QStringLiteral("Torvane Vyn"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(localized("WP7_LOCALAPPHUB_INSTALLING", "WP7_LOCALAPPHUB_INSTALLING")));
        bar_ = new QProgressBar;
        bar_->setRange(0, 1000);
        layout->addWidget(bar_);
        timer_.setInterval(200);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            model_.progress();
            bar_->setValue(int(model_.value() * 100));
        });
    }
    void start() {
        model_ = {};
        bar_->setValue(0);
        show();
        raise();
        activateWindow();
        timer_.start();
    }
    void finish() {
        model_.finishProgress();
        bar_->setValue(1000);
        timer_.stop();
    }

private:
    QProgressBar* bar_ = nullptr;
    QTimer timer_;
    UpdateProgressModel model_;
};

TorvaneUSBDriverDialogs::TorvaneUSBDriverDialogs() : answers_(std::make_unique<QObject>()) {}

TorvaneUSBDriverDialogs::~TorvaneUSBDriverDialogs() {
    answers_.reset();
    delete box_.data();
    delete progress_;
}

void TorvaneUSBDriverDialogs::openBox(QMessageBox* box, std::function<void(QMessageBox*)> finished) {
    if (box_) {
        // At most one of them up. The old one may be the one whose answer led here: it goes
        // from the event loop, and its answer is no longer heard.
        QObject::disconnect(box_, nullptr, answers_.get(), nullptr);
        box_->hide();
        box_->deleteLater();
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box_ = box;
    QObject::connect(box, &QMessageBox::finished, answers_.get(),
                     [box, finished = std::move(finished)] { finished(box); });
    box->open();
    box->raise();
    box->activateWindow();
}

void TorvaneUSBDriverDialogs::askToInstall(std::function<void(bool)> answer) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Torvane Vyn"), QString());
    box->setInformativeText(localized("PC_VYN_BODY_A_DRIVER_NEEDS_TO_BE_INSTALLED_TO_USE_PS_INSTALL_IT_NOW",
                                      "A driver needs to be installed to use %s. Install it now?")
                                .replace(QStringLiteral("%s"), QStringLiteral("Torvane Vyn")));
    QPushButton* ok = box->addButton(localized("WINTRA_OOBE_OK", "OK"), QMessageBox::AcceptRole);
    box->addButton(localized("WINTRA_OOBE_CANCEL", "Cancel"), QMessageBox::RejectRole);
    openBox(box, [ok, answer = std::move(answer)](QMessageBox* b) {
        answer(b->clickedButton() == static_cast<QAbstractButton*>(ok));
    });
}

void TorvaneUSBDriverDialogs::showUnplugPhoneAlert(std::function<void()> closed) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Torvane Vyn"), QString());
    box->setInformativeText(localized("TLK_UPDATE_RETRY", "TLK_UPDATE_RETRY"));
    box->addButton(localized("TLK_LAUNCHER_RETRY", "TLK_LAUNCHER_RETRY"), QMessageBox::AcceptRole);
    openBox(box, [closed = std::move(closed)](QMessageBox*) { closed(); });
}

void TorvaneUSBDriverDialogs::showInstallFailed(const QString& reason) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Torvane Vyn"), QString());
    box->setInformativeText(localized("TLK_RETRY", "TLK_RETRY"));
    box->setDetailedText(reason);
    box->addButton(localized("TLK_OK", "TLK_OK"), QMessageBox::AcceptRole);
    openBox(box, [](QMessageBox*) {});
}

void TorvaneUSBDriverDialogs::showProgress() {
    if (!progress_) {
        progress_ = new ProgressPopup;
    }
    progress_->start();
}

void TorvaneUSBDriverDialogs::finishProgress() {
    if (progress_) {
        progress_->finish();
        progress_->hide();
    }
}

void TorvaneUSBDriverDialogs::showInstallDoneAndRelaunch() {
    auto* done = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Torvane Vyn"),
                                 localized("PC_VYN_BODY_THE_DRIVER_INSTALLATION_IS_COMPLETE",
                                           "PC_VYN_BODY_THE_DRIVER_INSTALLATION_IS_COMPLETE"),
                                 QMessageBox::NoButton);
    QTimer::singleShot(2000, done, &QDialog::accept);
    openBox(done, [](QMessageBox*) {
        // The new rule applies to a fresh start of the application.
        QTimer::singleShot(2000, qApp, [] {
            QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                    QCoreApplication::arguments().mid(1));
            QCoreApplication::quit();
        });
    });
}
