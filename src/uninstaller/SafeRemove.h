// Removing one installed path without following links: every folder on the way is opened with
// O_NOFOLLOW from a folder standing for "/", must belong to the expected owner (or root) and be
// writable by no one else; the entry itself is looked at without following it and must be of the
// expected type and owner before it is unlinked. A link planted on the way, or in place of a
// file, is never followed; a link that is itself installed is removed as the link it is.
#pragma once

#include <sys/types.h>

#include <string>

#include "uninstaller/InstalledFiles.h"

namespace uninstall {

enum class RemoveResult { Removed, Absent, Kept };

struct RemoveOutcome {
    RemoveResult result = RemoveResult::Absent;
    std::string reason;  // why it was kept
};

// `path` is absolute; `rootFd` is an open folder that stands for "/".
RemoveOutcome removeEntry(int rootFd, const std::string& path, EntryKind kind, uid_t owner);
// Removes the folder when it is empty (a folder that is not is kept, and that is no failure).
RemoveOutcome removeEmptyFolder(int rootFd, const std::string& path, uid_t owner);

}  // namespace uninstall
