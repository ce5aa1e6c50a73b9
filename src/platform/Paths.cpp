#include "platform/Paths.h"

#include <QDir>

namespace {

QString envOr(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    // XDG says a relative value is invalid and must be ignored.
    return !value.isEmpty() && QDir::isAbsolutePath(value) ? value : fallback;
}

}  // namespace

namespace Paths {

QString dataHome() {
    return envOr("XDG_DATA_HOME", QDir::homePath() + "/.local/share");
}

QString configHome() {
    return envOr("XDG_CONFIG_HOME", QDir::homePath() + "/.config");
}

QString runtimeDir() {
    return envOr("XDG_RUNTIME_DIR", QDir::tempPath());
}

QString systemDir() {
    return envOr("TV_SYSTEM_DIR", QStringLiteral("/var/lib/torvane"));
}

QString appDataDir(const QString& name) {
    return dataHome() + '/' + name;
}

QString preferencesDir() {
    return configHome() + QStringLiteral("/TorvaneVyn");
}

QString downloadsDir() {
    return envOr("XDG_DOWNLOAD_DIR", QDir::homePath() + "/Downloads");
}

}  // namespace Paths
