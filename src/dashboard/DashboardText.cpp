#include "dashboard/DashboardText.h"

namespace DashboardText {

QString format(const QString& format, const QStringList& args) {
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        int j = i + 1;
        if (format[j] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        int index = -1;
        int k = j;
        while (k < format.size() && format[k].isDigit()) {
            ++k;
        }
        if (k > j && k < format.size() && format[k] == QLatin1Char('$')) {
            index = format.mid(j, k - j).toInt() - 1;
            j = k + 1;
        }
        if (j < format.size() && (format[j] == QLatin1Char('@') || format[j] == QLatin1Char('s') ||
                                  format[j] == QLatin1Char('d'))) {
            const int n = index >= 0 ? index : next++;
            out += args.value(n);
            i = j;
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace DashboardText
