// The printf-like placeholders the string tables use ("%@", "%s", "%d", positional "%1$s", "%%");
// the texts themselves come from foundation/Localized.h.
#pragma once

#include <QString>
#include <QStringList>

namespace DashboardText {
// Fills the placeholders of `format` with `args` in order (positional ones by number).
QString format(const QString& format, const QStringList& args);
}  // namespace DashboardText
