// Warnings about applications that must not run beside this one: two other applications of
// the same maker and two carrier tools (process names from the settings "QPAProcessName" and
// "QPBProcessName"; no check while unset), and a running keyboard customiser.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>
#include <functional>

class TLMutexCheck {
public:
    using ProcessSource = std::function<QVector<QVariantMap>()>;

    // Each answers YES after showing its alert when its application runs.
    static bool needToShowQuelWarning();
    static bool needToShowHopbridgeWarning();
    static bool needToShowQPAWarning();
    static bool needToShowQPBWarning();
    // The four in launch order, stopping at the first YES.
    static bool anyConflictingApplication();

    static bool detectProhibitedService();
    static bool needToShowKarabinerWarning();

    // The process list the checks read (MTProcesses::getProcessList outside tests).
    static void setProcessSource(ProcessSource source);
    // Starts reading the process list on a thread of its own, so that the launch checks find it
    // read: the next anyConflictingApplication() takes it instead of reading the list itself.
    // Reading opens files of every process of the user, and the launch would wait for it.
    static void readProcessListAhead();

    static const QStringList& karabinerProcessNames();

private:
    static bool checkRow(const QString& processName, const QString& shownName);
};
