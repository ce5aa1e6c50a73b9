// The module's texts: the "TLK_" family looked up with the localisation helper in the module's
// table (then the default tables), the key itself serving as the fallback text.
#pragma once

#include <QString>

namespace PhoneEventsText {
QString tlk(const QString& key);
// `format` of a "TLK_" key with its "%d"/"%@"/"%s" placeholders filled in order.
QString tlkFormat(const QString& key, const QStringList& args);
}  // namespace PhoneEventsText
