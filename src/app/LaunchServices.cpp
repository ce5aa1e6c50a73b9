#include "app/LaunchServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "platform/AutostartEntry.h"
#include "platform/Paths.h"
#include "platform/X11Accessibility.h"

bool AccessibilityChecker::checkAccessibility(QString* why) {
    const X11Accessibility::Result result = X11Accessibility::check();
    if (why != nullptr) {
        *why = result.reason;
    }
    return result.allowed;
}

QString CrashReporterSettingUpOperator::helperPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/VynDeskCrashReporter");
}

void CrashReporterSettingUpOperator::startCrashReporter() {
    // Started directly, never through a shell; the helper is not part of this system.
    if (!QFileInfo(helperPath()).isExecutable() || !QProcess::startDetached(helperPath(), {})) {
        VYN_LOG("[CrashReport] startCrashRepoter Fail!");
        return;
    }
    registerToCrashReporter();
}

void CrashReporterSettingUpOperator::registerToCrashReporter() {
    // The helper's published object ("VynDeskCrashReporter_1.0") has no counterpart on this
    // platform, so the look-up finds nothing.
    VYN_LOG("[CrashReport] CrashReporter connectionWithRegisteredName Fail!");
}

StartAtLoginController& StartAtLoginController::sharedInstance() {
    static StartAtLoginController instance;
    return instance;
}

QString StartAtLoginController::appURL() {
    return QCoreApplication::applicationFilePath();
}

bool StartAtLoginController::isInBuildTree(const QString& program) {
    for (QDir dir = QFileInfo(program).absoluteDir();;) {
        if (dir.exists(QStringLiteral("CMakeCache.txt"))) {
            return true;
        }
        if (!dir.cdUp()) {
            return false;
        }
    }
}

bool StartAtLoginController::willStartAtLogin(const QString& program) const {
    return !program.isEmpty() && AutostartEntry::entryProgram() == program;
}

void StartAtLoginController::setStartAtLoginEnabled(const QString& program, bool enabled) {
    VYN_LOG("Enter with itemURK = %s enabled = %d", qPrintable(program), enabled ? 1 : 0);
    const QString current = AutostartEntry::entryProgram();
    if (!current.isEmpty()) {
        VYN_LOG("URL = %s  itemURL = %s", qPrintable(program), qPrintable(current));
    }
    const bool match = !program.isEmpty() && current == program;
    if (match) {
        VYN_LOG("Found the match");
    }
    if (enabled && !match) {
        if (isInBuildTree(program) && qEnvironmentVariableIntValue("TV_AUTOSTART_FROM_BUILD") != 1) {
            VYN_LOG("Item not added: %s runs from its build tree (TV_AUTOSTART_FROM_BUILD=1 adds it)",
                    qPrintable(program));
            return;
        }
        VYN_LOG("Item Added");
        AutostartEntry::write(program);
    } else if (!enabled && match) {
        VYN_LOG("Item removed");
        AutostartEntry::remove();
    }
}

QString FirstRunMarker::path() {
    return Paths::appDataDir(QStringLiteral("TorvaneVyn")) + QStringLiteral("/TorvaneVynInitilizer.vynforpc");
}

bool FirstRunMarker::writeIfMissing() {
    const QString full = path();
    if (QFileInfo::exists(full)) {
        return false;
    }
    VYN_LOG("#### App is running after install at the first time ####");
    VYN_LOG("#### File not exist #### FullPath: %s", qPrintable(full));
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    f.open(QIODevice::WriteOnly);
    Settings& settings = Settings::standardUserDefaults();
    settings.setValue(QStringLiteral("AFT_NOTICE"), true);
    settings.setValue(QStringLiteral("VXH_EXECUTION_COUNT"), 0);
    return true;
}
