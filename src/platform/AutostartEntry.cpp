#include "platform/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include "platform/Paths.h"

QString AutostartEntry::entryPath() {
    return Paths::configHome() + QStringLiteral("/autostart/torvane-vyn.desktop");
}

QString AutostartEntry::entryProgram() {
    QFile f(entryPath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1String("Exec="))) {
            QString exec = line.mid(5).trimmed();
            // A quoted program path, as written below, or the first word of a plain one.
            if (exec.startsWith(QLatin1Char('"'))) {
                QString program;
                for (int i = 1; i < exec.size(); ++i) {
                    const QChar c = exec.at(i);
                    if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                        program += exec.at(++i);
                    } else if (c == QLatin1Char('"')) {
                        return program;
                    } else {
                        program += c;
                    }
                }
                return {};
            }
            return exec.section(QLatin1Char(' '), 0, 0);
        }
    }
    return {};
}

bool AutostartEntry::write(const QString& program) {
    const QString path = entryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    // The path is quoted as the desktop-entry format asks: backslash and double quote escaped.
    QString quoted = program;
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String("\""), QLatin1String("\\\""));
    QTextStream out(&f);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Torvane Vyn\n"
        << "Exec=\"" << quoted << "\"\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    out.flush();
    return f.commit();
}

bool AutostartEntry::remove() {
    return QFile::remove(entryPath());
}
