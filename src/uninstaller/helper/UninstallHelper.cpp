// loomwire-uninstall-helper: the one program the uninstaller runs with administrator rights
// (through pkexec and the polkit action "com.torvane.vyn.uninstall"). It removes the installation
// and nothing else: when the Debian packages are installed it asks the package manager to purge them;
// otherwise it stops the drivers' host and removes, one by one, the paths of its fixed allow-list
// (uninstaller/InstalledFiles.h) under the prefix it was itself installed to, without following
// links and only what belongs to root; then udev and systemd reload.
//
// It takes no arguments and reads no environment. The test build (TV_UNINSTALL_HELPER_TESTBUILD)
// takes a scratch root, the prefix and its tools from the environment, and expects the files to
// belong to the user running it; it is never installed.
//
// Output: one line per path, "removed PATH" or "kept PATH: WHY". Exit status: 0 done; 2 refused
// to run (arguments, not root, not where it was installed); 3 some paths were kept; 4 the package
// manager failed. (pkexec itself uses 126 and 127.)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/RunFixedTool.h"

#include "uninstaller/InstalledFiles.h"
#include "uninstaller/SafeRemove.h"

namespace {

constexpr const char* kSelf = "/lib/torvane-vyn/loomwire-uninstall-helper";
// The installation's Debian packages: the application's first, whose file list says that the
// installation is a package; the library's two go with it (the development files only when there).
constexpr const char* kPackages[] = {"torvane-vyn", "libtl-conn-lib2-2", "libtl-conn-lib2-dev"};

// The package is installed in the root: dpkg's list of its files is there, a file of the owner.
bool packageInstalled(int rootFd, const std::string& package, uid_t owner) {
    const std::string list = "var/lib/dpkg/info/" + package + ".list";
    struct stat st {};
    return fstatat(rootFd, list.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == owner;
}

struct Setup {
    std::string root = "/";
    std::string prefix;
    uid_t owner = 0;
    std::string systemctl = "/usr/bin/systemctl";
    std::string udevadm = "/usr/bin/udevadm";
    std::string dpkg = "/usr/bin/dpkg";
};

// Runs the tool (an empty path stands for a tool this build leaves out); its exit status.
int run(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) {
        return 0;
    }
    return runFixedTool(argv);
}

#ifdef TV_UNINSTALL_HELPER_TESTBUILD
std::string fromEnv(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}
bool setUp(Setup& s) {
    s.root = fromEnv("TV_UNINSTALL_ROOT", "");
    s.prefix = fromEnv("TV_UNINSTALL_PREFIX", "/usr");
    s.owner = getuid();
    s.systemctl = fromEnv("TV_SYSTEMCTL", "");
    s.udevadm = fromEnv("TV_UDEVADM", "");
    s.dpkg = fromEnv("TV_DPKG", "");
    return !s.root.empty();
}
#else
bool setUp(Setup& s) {
    if (geteuid() != 0) {
        std::fprintf(stderr, "loomwire-uninstall-helper: must run as root (through pkexec)\n");
        return false;
    }
    // The prefix is where this program itself was installed, a root-owned place.
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? size_t(n) : 0);
    const size_t tail = std::strlen(kSelf);
    if (path.size() <= tail || path.compare(path.size() - tail, tail, kSelf) != 0 || path[0] != '/') {
        std::fprintf(stderr, "loomwire-uninstall-helper: not in its installed place (%s)\n", path.c_str());
        return false;
    }
    s.prefix = path.substr(0, path.size() - tail);
    return true;
}
#endif

std::string underPrefix(const Setup& s, const std::string& path) {
    return path[0] == '/' ? path : s.prefix + "/" + path;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "loomwire-uninstall-helper takes no arguments\n");
        return 2;
    }
    Setup s;
    if (!setUp(s)) {
        return 2;
    }
    const int rootFd = open(s.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        std::perror("loomwire-uninstall-helper: root");
        return 2;
    }
    if (packageInstalled(rootFd, kPackages[0], s.owner)) {
        // Installed as packages: the package manager removes their files and runs their scripts.
        std::vector<std::string> purge = {s.dpkg, "--purge"};
        for (const char* package : kPackages) {
            if (packageInstalled(rootFd, package, s.owner)) {
                purge.emplace_back(package);
            }
        }
        const int status = run(purge);
        std::printf("%s torvane-vyn\n", status == 0 ? "purged package" : "package manager failed for");
        close(rootFd);
        return status == 0 ? 0 : 4;
    }

    (void)run({s.systemctl, "stop", "tluddrv.service"});
    bool allGone = true;
    for (const auto& entry : uninstall::installedEntries()) {
        const std::string path = underPrefix(s, entry.path);
        const auto outcome = uninstall::removeEntry(rootFd, path, entry.kind, s.owner);
        if (outcome.result == uninstall::RemoveResult::Removed) {
            std::printf("removed %s\n", path.c_str());
        } else if (outcome.result == uninstall::RemoveResult::Kept) {
            std::printf("kept %s: %s\n", path.c_str(), outcome.reason.c_str());
            allGone = false;
        }
    }
    for (const auto& folder : uninstall::installedFolders()) {
        const std::string path = underPrefix(s, folder);
        const auto outcome = uninstall::removeEmptyFolder(rootFd, path, s.owner);
        if (outcome.result == uninstall::RemoveResult::Removed) {
            std::printf("removed %s\n", path.c_str());
        } else if (outcome.result == uninstall::RemoveResult::Kept) {
            std::printf("kept %s: %s\n", path.c_str(), outcome.reason.c_str());
        }
    }
    close(rootFd);
    (void)run({s.udevadm, "control", "--reload"});
    (void)run({s.systemctl, "daemon-reload"});
    std::fflush(stdout);
    return allGone ? 0 : 3;
}
