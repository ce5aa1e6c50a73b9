// The module's text helpers: look-ups in the application bundle's string tables and the
// printf-like placeholders the tables use ("%@", "%s", "%d", positional "%1$s", "%%").
#pragma once

#include <QString>
#include <QStringList>

namespace DashboardText {
// The bundle's text of `key` in `table` ("" or "Localizable" for the default table), `fallback`
// when no table has it.
QString localized(const QString& key, const QString& fallback, const QString& table = {});
// The "TLK_" family: the key itself is the fallback.
QString tlk(const QString& key);
// Fills the placeholders of `format` with `args` in order (positional ones by number).
QString format(const QString& format, const QStringList& args);
}  // namespace DashboardText
