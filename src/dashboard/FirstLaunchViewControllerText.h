// The first-launch view's texts: the "TLK_" family looked up in the view's own table (then the
// default one), the key itself serving as the fallback text.
#pragma once

#include <QString>

#include "foundation/Localized.h"

namespace firstlaunch {

// The view's own texts live in this table; texts it shares with the rest of the application
// fall through to the default one.
inline const QString kTable = QStringLiteral("FirstLaunchViewController");

inline QString tlk(const char* key) {
    const QString k = QString::fromLatin1(key);
    return localized(k, k, kTable);
}

}  // namespace firstlaunch
