// torvane-vyn-udev-helper: the one program the application runs with administrator rights
// (through pkexec and the polkit action "com.torvane.vyn.install-udev-rule"). It installs the
// staged udev rule that lets the user at the seat open the phone, then reloads udev.
//
// It takes no arguments and reads no environment: every path is fixed, no shell runs, and the
// staged rule is copied only when it is a regular file owned by root that nobody else may
// write, and names the phones' vendor id. The test build (TV_UDEV_HELPER_TESTBUILD) takes its
// three locations from the environment instead; it is never installed.
//
// Exit status: 0 installed; 2 staged rule missing or unreadable; 3 staged rule not owned by
// root or writable by others; 4 staged rule is not ours; 5 the installed rule could not be
// written; 6 udev could not be reloaded. (pkexec itself uses 126 and 127.)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/RunFixedTool.h"

namespace {

constexpr const char* kRuleFile = "70-torvane-vyn.rules";
// The line the rule must hold: the phones' vendor id (CONN_USB_VENDOR_ID).
constexpr const char* kVendorMatch = "ATTR{idVendor}==\"3a5c\"";
constexpr const char* kVendorAttr = "idVendor=3a5c";
constexpr std::size_t kMaxRuleSize = 64 * 1024;

enum Status {
    kOk = 0,
    kStagedMissing = 2,
    kStagedUnsafe = 3,
    kStagedForeign = 4,
    kWriteFailed = 5,
    kReloadFailed = 6
};

#ifdef TV_UDEV_HELPER_TESTBUILD
std::string fromEnv(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}
std::string stagingDir() {
    return fromEnv("TV_DRIVER_STAGING_DIR", TV_PRIVATE_DIR_FULL);
}
std::string rulesDir() {
    return fromEnv("TV_UDEV_RULES_DIR", "/etc/udev/rules.d");
}
std::string udevadm() {
    return fromEnv("TV_UDEVADM", "/usr/bin/udevadm");
}
#else
// The configured installation's folder.
std::string stagingDir() {
    return TV_PRIVATE_DIR_FULL;
}
std::string rulesDir() {
    return "/etc/udev/rules.d";
}
std::string udevadm() {
    return "/usr/bin/udevadm";
}
#endif

int readStagedRule(std::string& content) {
    const std::string path = stagingDir() + "/" + kRuleFile;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "torvane-vyn-udev-helper: cannot open %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return kStagedMissing;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        std::fprintf(stderr, "torvane-vyn-udev-helper: %s is not a regular file\n", path.c_str());
        return kStagedMissing;
    }
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        std::fprintf(stderr, "torvane-vyn-udev-helper: %s must be owned by root and writable by root only\n",
                     path.c_str());
        return kStagedUnsafe;
    }
    if (std::size_t(st.st_size) > kMaxRuleSize) {
        close(fd);
        return kStagedForeign;
    }
    content.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += std::size_t(n);
    }
    close(fd);
    content.resize(got);
    if (content.find(kVendorMatch) == std::string::npos) {
        std::fprintf(stderr, "torvane-vyn-udev-helper: %s does not match the phones' vendor id\n",
                     path.c_str());
        return kStagedForeign;
    }
    return kOk;
}

// Writes the rule beside its final place and renames it there, so udev never reads half a file.
int installRule(const std::string& content) {
    const std::string target = rulesDir() + "/" + kRuleFile;
    const std::string temp = target + ".new";
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "torvane-vyn-udev-helper: cannot create %s: %s\n", temp.c_str(),
                     std::strerror(errno));
        return kWriteFailed;
    }
    std::size_t done = 0;
    bool ok = true;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += std::size_t(n);
    }
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "torvane-vyn-udev-helper: cannot write %s\n", target.c_str());
        unlink(temp.c_str());
        return kWriteFailed;
    }
    return kOk;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: torvane-vyn-udev-helper (no arguments)\n");
        return kStagedMissing;
    }
    umask(022);
    std::string content;
    if (const int st = readStagedRule(content); st != kOk) {
        return st;
    }
    if (const int st = installRule(content); st != kOk) {
        return st;
    }
    if (runFixedTool({udevadm(), "control", "--reload"}) != 0 ||
        runFixedTool({udevadm(), "trigger", "--subsystem-match=usb",
                      std::string("--attr-match=") + kVendorAttr}) != 0) {
        std::fprintf(stderr, "torvane-vyn-udev-helper: udevadm failed\n");
        return kReloadFailed;
    }
    std::printf("torvane-vyn-udev-helper: rule installed\n");
    return kOk;
}
