#include "foundation/Localized.h"

#include "foundation/Bundle.h"

QString localized(const QString& key) {
    return Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(key, key);
}

QString localized(const QString& key, const QString& fallback, const QString& table) {
    return Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(key, fallback, table);
}
