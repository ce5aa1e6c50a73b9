// The installation's expected files (tests/install/expected-files.txt) for this build: the
// GNUInstallDirs folders filled in, the lines of programs this build lacks left out.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace installtest {

inline QStringList expectedFiles(bool withTlmtp) {
    QFile f(QString::fromUtf8(TV_SOURCE_DIR) + QStringLiteral("/tests/install/expected-files.txt"));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return out;
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.endsWith(QLatin1String(" [tlmtp]"))) {
            if (!withTlmtp) {
                continue;
            }
            line.chop(8);
        }
        line.replace(QLatin1String("@BINDIR@"), QStringLiteral(TV_INSTALL_BINDIR))
            .replace(QLatin1String("@LIBDIR@"), QStringLiteral(TV_INSTALL_LIBDIR))
            .replace(QLatin1String("@INCLUDEDIR@"), QStringLiteral(TV_INSTALL_INCLUDEDIR))
            .replace(QLatin1String("@DATADIR@"), QStringLiteral(TV_INSTALL_DATADIR));
        out << line;
    }
    out.sort();
    return out;
}

}  // namespace installtest
