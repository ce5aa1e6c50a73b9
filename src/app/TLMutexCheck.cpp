#include "app/TLMutexCheck.h"

#include <QCoreApplication>
#include <future>

#include "app/AppAlert.h"
#include "app/MTProcesses.h"
#include "foundation/Bundle.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"

namespace {
TLMutexCheck::ProcessSource& source() {
    static TLMutexCheck::ProcessSource s = [] { return MTProcesses::getProcessList(); };
    return s;
}

// While the launch checks run, the one process list they all read. Reading the list opens three
// files of each of the user's processes, and the launch is waiting for it.
const QVector<QVariantMap>*& launchSnapshot() {
    static const QVector<QVariantMap>* snapshot = nullptr;
    return snapshot;
}

std::future<QVector<QVariantMap>>& listReadAhead() {
    static std::future<QVector<QVariantMap>> list;
    return list;
}

bool isRunning(const QString& processName) {
    if (processName.isEmpty()) {
        return false;
    }
    const QVector<QVariantMap> processes = launchSnapshot() ? *launchSnapshot() : source()();
    for (const QVariantMap& p : processes) {
        if (p.value(QStringLiteral("pname")).toString() == processName ||
            p.value(QStringLiteral("pname_executable")).toString() == processName) {
            return true;
        }
    }
    return false;
}
}  // namespace

void TLMutexCheck::setProcessSource(ProcessSource s) {
    if (listReadAhead().valid()) {
        listReadAhead().get();  // read from the old source: not the list asked for now
    }
    source() = std::move(s);
}

void TLMutexCheck::readProcessListAhead() {
    if (!listReadAhead().valid()) {
        listReadAhead() = std::async(std::launch::async, source());
    }
}

bool TLMutexCheck::checkRow(const QString& processName, const QString& shownName) {
    if (!isRunning(processName)) {
        return false;
    }
    AppAlert::show(
        QStringLiteral("Notification"),
        QStringLiteral("%1 is running. Please close %1, and then run Torvane Vyn again.").arg(shownName));
    return true;
}

bool TLMutexCheck::needToShowQuelWarning() {
    return checkRow(QStringLiteral("torvane-quel"), QStringLiteral("Torvane Quel"));
}

bool TLMutexCheck::needToShowHopbridgeWarning() {
    return checkRow(QStringLiteral("torvane-hopbridge"), QStringLiteral("Torvane Hop Bridge"));
}

bool TLMutexCheck::needToShowQPAWarning() {
    return checkRow(Settings::standardUserDefaults().stringForKey(QStringLiteral("QPAProcessName")),
                    QStringLiteral("QPA"));
}

bool TLMutexCheck::needToShowQPBWarning() {
    return checkRow(Settings::standardUserDefaults().stringForKey(QStringLiteral("QPBProcessName")),
                    QStringLiteral("QPB"));
}

bool TLMutexCheck::anyConflictingApplication() {
    const QVector<QVariantMap> processes = listReadAhead().valid() ? listReadAhead().get() : source()();
    launchSnapshot() = &processes;
    const bool any = needToShowQuelWarning() || needToShowHopbridgeWarning() || needToShowQPAWarning() ||
                     needToShowQPBWarning();
    launchSnapshot() = nullptr;
    return any;
}

const QStringList& TLMutexCheck::karabinerProcessNames() {
    static const QStringList names{QStringLiteral("Karabiner-NotificationWindow"),
                                   QStringLiteral("karabiner_console_user_server"),
                                   QStringLiteral("Karabiner-Menu"), QStringLiteral("Karabiner-Elements")};
    return names;
}

bool TLMutexCheck::detectProhibitedService() {
    VYN_LOG("%s", "detectProhibitedService");
    for (const QVariantMap& p : source()()) {
        const QString name = p.value(QStringLiteral("pname")).toString();
        if (name.contains(QLatin1String("Karabiner"), Qt::CaseInsensitive)) {
            VYN_LOG("Running App (which maybe karabiner) Name: %s", qPrintable(name));
        }
        if (karabinerProcessNames().contains(name)) {
            return true;
        }
    }
    return false;
}

bool TLMutexCheck::needToShowKarabinerWarning() {
    if (!detectProhibitedService()) {
        return false;
    }
    Bundle& bundle = Bundle::mainBundleEx();
    AppAlert::show(
        bundle.safeLocalizedStringForKeyValueTable(QStringLiteral("WINTRA_SETTINGS_NOTIFICATIONS"),
                                                   QStringLiteral("Notifications")),
        bundle.safeLocalizedStringForKeyValueTable(
            QStringLiteral(
                "ZEPH_IME_BODY_TO_USE_YOUR_KEYBOARD_WITH_TORVANE_VYN_CLOSE_ANY_PROGRAM_ON_YOUR_COMPUTER_THAT_"
                "CUSTOMIZES_YOUR_KEYBOARD_LAYOUT_THEN_RESTART_TORVANE_VYN"),
            QStringLiteral(
                "To use your keyboard with Torvane Vyn, close any program on your computer that customizes "
                "your keyboard layout, then restart Torvane Vyn.")),
        bundle.safeLocalizedStringForKeyValueTable(QStringLiteral("WINTRA_OOBE_OK"), QStringLiteral("OK")));
    return true;
}
