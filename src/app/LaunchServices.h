// The small launch services: the accessibility check, the crash-reporter helper, the login
// item, the first-run marker and the relaunch.
#pragma once

#include <QString>

class AccessibilityChecker {
public:
    // YES when this session lets the process see and post input globally (an X11 server with
    // XTest and XInput 2.2). `why` gets the reason of a NO.
    static bool checkAccessibility(QString* why = nullptr);
};

// Starts the crash-reporter helper and registers this process with it. No helper ships with
// this system: the launch fails, is logged, and the launch of the application goes on.
class CrashReporterSettingUpOperator {
public:
    void startCrashReporter();
    static QString helperPath();

private:
    void registerToCrashReporter();
};

// The login item: the XDG autostart entry that starts `appURL()`. A program run from its build
// tree writes no entry unless TV_AUTOSTART_FROM_BUILD=1 asks for one: the setting is kept all the
// same, and the installed program writes the entry when it runs (a login item pointing into a
// build tree breaks with the next build or the tree's removal).
class StartAtLoginController {
public:
    static StartAtLoginController& sharedInstance();

    bool startAtLogin() const { return willStartAtLogin(appURL()); }
    void setStartAtLogin(bool enabled) { setStartAtLoginEnabled(appURL(), enabled); }
    bool willStartAtLogin(const QString& program) const;
    void setStartAtLoginEnabled(const QString& program, bool enabled);
    // The running executable's path (the program the entry starts).
    static QString appURL();
    // True when `program` lies in a CMake build tree (a CMakeCache.txt in one of its folders).
    static bool isInBuildTree(const QString& program);
};

namespace FirstRunMarker {
QString path();
// Writes the marker and the first-run defaults when the marker is missing; true when it did.
bool writeIfMissing();
}  // namespace FirstRunMarker
