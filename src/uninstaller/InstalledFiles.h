// What an installation of the system consists of, as the uninstaller's privileged helper removes
// it: the files the install rules lay down under the prefix, the few the system writes elsewhere
// (the udev rule the application's helper copies to /etc, the daemon's registration made by
// hand, the host identifier), and the folders that go once they are empty. The list is the
// helper's allow-list: it removes nothing else, and takes no path from anyone.
#pragma once

#include <string>
#include <vector>

namespace uninstall {

enum class EntryKind { File, Link };

struct InstalledEntry {
    std::string path;  // relative: under the prefix; absolute: as it stands
    EntryKind kind = EntryKind::File;
};

// The installed files and links, in removal order.
const std::vector<InstalledEntry>& installedEntries();
// Folders removed when they are empty, deepest first (relative: under the prefix).
const std::vector<std::string>& installedFolders();

}  // namespace uninstall
