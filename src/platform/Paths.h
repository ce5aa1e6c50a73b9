// Where the system keeps its files on Linux, defined once.
// The application's support folder lives under the XDG data folder, its preferences under
// the XDG config folder, system-wide files under /var/lib/torvane. Each base honours its
// environment variable, so tests point them at a temporary folder.
#pragma once

#include <QString>

namespace Paths {

// $XDG_DATA_HOME, else ~/.local/share. Stands for "~/Library/Application Support".
QString dataHome();
// $XDG_CONFIG_HOME, else ~/.config. Stands for "~/Library/Preferences".
QString configHome();
// $XDG_RUNTIME_DIR, else the temporary folder.
QString runtimeDir();
// $TV_SYSTEM_DIR, else /var/lib/torvane. Stands for "/Library/...".
QString systemDir();

// The application's own folder under dataHome(), e.g. appDataDir("TorvaneVyn").
QString appDataDir(const QString& name);
// The preferences folder of the application: configHome()/TorvaneVyn.
QString preferencesDir();
// The user's downloads folder ($XDG_DOWNLOAD_DIR, else ~/Downloads).
QString downloadsDir();

}  // namespace Paths
