// Shared by the uninstaller's tests: a scratch root laid out as an installation under /usr (every
// allow-listed file, links as links), the helper's test build run against it with recording fake
// tools, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/TestSupport.h"
#include "uninstaller/InstalledFiles.h"

namespace uninstalltest {

inline QString readText(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ScratchInstall : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.filePath(QStringLiteral("root"));
        QDir().mkpath(root_);
        // Fake tools that note their arguments, one line per call.
        calls_ = dir_.filePath(QStringLiteral("calls"));
        for (const char* tool : {"systemctl", "udevadm", "dpkg"}) {
            const QString p = dir_.filePath(QString::fromUtf8(tool));
            write(p,
                  QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(QString::fromUtf8(tool), calls_),
                  true);
            ::chmod(p.toUtf8().constData(), 0755);
        }
    }
    QString path(const QString& p) const { return root_ + p; }
    void write(const QString& p, const QString& text, bool absolute = false) {
        const QString full = absolute ? p : path(p);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    // Every allow-listed path, as the installation (and the system afterwards) would have it.
    void layOutInstallation() {
        for (const auto& e : uninstall::installedEntries()) {
            const QString rel = QString::fromStdString(e.path);
            const QString p = rel.startsWith(QLatin1Char('/')) ? rel : QStringLiteral("/usr/") + rel;
            if (e.kind == uninstall::EntryKind::Link) {
                QDir().mkpath(QFileInfo(path(p)).absolutePath());
                ASSERT_TRUE(QFile::link(QStringLiteral("target-of-the-link"), path(p)));
            } else {
                write(p, QStringLiteral("installed"));
            }
        }
    }
    QStringList filesUnder() const {
        QStringList out;
        QDirIterator it(root_, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out << it.next().mid(root_.size());
        }
        out.sort();
        return out;
    }
    QProcessEnvironment helperEnvironment() const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("TV_UNINSTALL_ROOT"), root_);
        env.insert(QStringLiteral("TV_UNINSTALL_PREFIX"), QStringLiteral("/usr"));
        env.insert(QStringLiteral("TV_SYSTEMCTL"), dir_.filePath(QStringLiteral("systemctl")));
        env.insert(QStringLiteral("TV_UDEVADM"), dir_.filePath(QStringLiteral("udevadm")));
        env.insert(QStringLiteral("TV_DPKG"), dir_.filePath(QStringLiteral("dpkg")));
        return env;
    }
    // Runs the helper's test build to its end; its exit code.
    int runHelper(QString* output) const {
        QProcess p;
        p.setProcessEnvironment(helperEnvironment());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QString::fromUtf8(TV_HELPER), {});
        if (!p.waitForFinished(tvtest::kWaitMs)) {
            return -1;
        }
        *output = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QStringList toolCalls() const { return readText(calls_).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    QTemporaryDir dir_;
    QString root_;
    QString calls_;
};

}  // namespace uninstalltest
