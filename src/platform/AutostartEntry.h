// The login item: the XDG autostart entry $XDG_CONFIG_HOME/autostart/torvane-vyn.desktop.
// The entry "matches" an application path when its Exec line starts that program.
#pragma once

#include <QString>

namespace AutostartEntry {

QString entryPath();
// The program the entry starts, or an empty text when there is no readable entry.
QString entryProgram();
// Writes the entry for `program` (replacing one that starts another program); false on failure.
bool write(const QString& program);
// Removes the entry; false when there was none or it could not be removed.
bool remove();

}  // namespace AutostartEntry
