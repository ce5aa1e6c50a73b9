// The processes of the current user, read from /proc (in place of the session's application
// list). Names come from the command line's first word (the name the program was started as),
// falling back to the kernel's short name, which is cut at 15 characters.
#pragma once

#include <QString>
#include <QVector>

struct ProcessEntry {
    QString name;            // basename of argv[0], else /proc/<pid>/comm
    QString executableName;  // basename of /proc/<pid>/exe, else `name`
    qint64 pid = 0;
    uint uid = 0;
};

namespace ProcessList {

// Every process of the calling user; `procRoot` is "/proc" outside tests.
QVector<ProcessEntry> currentUserProcesses(const QString& procRoot = QStringLiteral("/proc"));

}  // namespace ProcessList
