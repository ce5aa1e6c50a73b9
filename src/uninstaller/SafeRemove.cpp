#include "uninstaller/SafeRemove.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace uninstall {

namespace {

RemoveOutcome kept(std::string reason) {
    return {RemoveResult::Kept, std::move(reason)};
}

std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

// Opens the folder that holds the last component; -1 with `outcome` set when it cannot.
int openParent(int rootFd, const std::vector<std::string>& parts, uid_t owner, RemoveOutcome& outcome) {
    int dir = ::dup(rootFd);
    if (dir < 0) {
        outcome = kept(std::string("dup: ") + std::strerror(errno));
        return -1;
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "..") {
            ::close(dir);
            outcome = kept("a path that climbs");
            return -1;
        }
        const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(dir);
        if (next < 0) {
            outcome = error == ENOENT
                          ? RemoveOutcome{RemoveResult::Absent, {}}
                          : kept("folder " + parts[i] + ": " +
                                 (error == ELOOP || error == ENOTDIR ? std::string("a link or not a folder")
                                                                     : std::strerror(error)));
            return -1;
        }
        struct stat st {};
        if (::fstat(next, &st) != 0 || (st.st_uid != owner && st.st_uid != 0) || (st.st_mode & 022) != 0) {
            ::close(next);
            outcome = kept("folder " + parts[i] + " belongs to someone else or others may write it");
            return -1;
        }
        dir = next;
    }
    return dir;
}

RemoveOutcome removeAt(int rootFd, const std::string& path, uid_t owner, bool folder, EntryKind kind) {
    const std::vector<std::string> parts = componentsOf(path);
    if (parts.empty() || parts.back() == "..") {
        return kept("not a path to remove");
    }
    RemoveOutcome outcome;
    const int dir = openParent(rootFd, parts, owner, outcome);
    if (dir < 0) {
        return outcome;
    }
    const char* name = parts.back().c_str();
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        ::close(dir);
        return error == ENOENT ? RemoveOutcome{RemoveResult::Absent, {}} : kept(std::strerror(error));
    }
    const bool typeOk =
        folder ? S_ISDIR(st.st_mode) : (kind == EntryKind::Link ? S_ISLNK(st.st_mode) : S_ISREG(st.st_mode));
    if (!typeOk) {
        ::close(dir);
        return kept(S_ISLNK(st.st_mode) ? "a link stands in its place" : "not of the installed type");
    }
    if (st.st_uid != owner) {
        ::close(dir);
        return kept("belongs to uid " + std::to_string(st.st_uid));
    }
    const int rc = ::unlinkat(dir, name, folder ? AT_REMOVEDIR : 0);
    const int error = errno;
    ::close(dir);
    if (rc != 0) {
        if (folder && (error == ENOTEMPTY || error == EEXIST)) {
            return {RemoveResult::Absent, "not empty"};
        }
        return kept(std::strerror(error));
    }
    return {RemoveResult::Removed, {}};
}

}  // namespace

RemoveOutcome removeEntry(int rootFd, const std::string& path, EntryKind kind, uid_t owner) {
    return removeAt(rootFd, path, owner, false, kind);
}

RemoveOutcome removeEmptyFolder(int rootFd, const std::string& path, uid_t owner) {
    return removeAt(rootFd, path, owner, true, EntryKind::File);
}

}  // namespace uninstall
