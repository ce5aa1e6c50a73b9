// The one look-up of the application's localised texts: the main bundle's string tables (see
// Bundle), each call with the text to show when no table has the key, so a missing translation
// never shows an empty string.
//
// Threads: any (the bundle guards its tables).
#pragma once

#include <QString>

// The text of `key` in the default table; the key itself when no table has it.
QString localized(const QString& key);

// The text of `key` in `table` (empty or "Localizable": the default table), then in the default
// table; `fallback` (which may be empty) when neither has it.
QString localized(const QString& key, const QString& fallback, const QString& table = {});
