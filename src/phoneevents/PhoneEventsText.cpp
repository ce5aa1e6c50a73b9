#include "phoneevents/PhoneEventsText.h"

#include <QRegularExpression>
#include <QStringList>

#include "foundation/Localized.h"

namespace PhoneEventsText {

QString tlk(const QString& key) {
    return localized(key, key, QStringLiteral("PhoneEvents"));
}

QString tlkFormat(const QString& key, const QStringList& args) {
    const QString format = tlk(key);
    static const QRegularExpression placeholder(QStringLiteral("%(%|d|@|s)"));
    QString out;
    qsizetype last = 0;
    int next = 0;
    auto it = placeholder.globalMatch(format);
    while (it.hasNext()) {
        const auto m = it.next();
        out += format.mid(last, m.capturedStart() - last);
        if (m.captured(1) == QLatin1String("%")) {
            out += QLatin1Char('%');
        } else {
            out += next < args.size() ? args.at(next) : QString();
            ++next;
        }
        last = m.capturedEnd();
    }
    out += format.mid(last);
    return out;
}

}  // namespace PhoneEventsText
