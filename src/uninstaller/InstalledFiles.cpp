#include "uninstaller/InstalledFiles.h"

// GNUInstallDirs' folders of this build, relative to the prefix.
#ifndef TV_INSTALL_BINDIR
#error \
    "TV_INSTALL_BINDIR, TV_INSTALL_LIBDIR, TV_INSTALL_INCLUDEDIR and TV_INSTALL_DATADIR come from the build"
#endif

namespace uninstall {

namespace {

const std::string kBin = TV_INSTALL_BINDIR;
const std::string kLib = TV_INSTALL_LIBDIR;
const std::string kInclude = TV_INSTALL_INCLUDEDIR;
const std::string kData = TV_INSTALL_DATADIR;
// The Debian packages an installation is made of; each has its documents.
constexpr const char* kPackages[] = {"torvane-vyn", "libtl-conn-lib2-2", "libtl-conn-lib2-dev"};

std::vector<InstalledEntry> makeEntries() {
    using K = EntryKind;
    std::vector<InstalledEntry> e = {
        {kBin + "/torvane-vyn", K::File},
        {kBin + "/tlmtp", K::File},
        {"lib/torvane-vyn/tl_conn_service2", K::File},
        {"lib/torvane-vyn/tluddrv", K::File},
        {"lib/torvane-vyn/libtv_crypto.so", K::File},
        {"lib/torvane-vyn/libtv_glview.so", K::File},
        {"lib/torvane-vyn/libtv_media.so", K::File},
        {"lib/torvane-vyn/torvane-vyn-udev-helper", K::File},
        {"lib/torvane-vyn/70-torvane-vyn.rules", K::File},
        {"lib/torvane-vyn/tv-reserve-ports", K::File},
        {kLib + "/libtl_conn_lib2.so", K::Link},
        {kLib + "/libtl_conn_lib2.so.2", K::Link},
        {kLib + "/libtl_conn_lib2.so.2.6.9", K::File},
        {kLib + "/pkgconfig/tl_conn_lib2.pc", K::File},
        {kInclude + "/tl_conn_lib2/tl_conn_lib2.h", K::File},
        {kInclude + "/tl_conn_lib2/conn/conn_types.h", K::File},
        {"lib/udev/rules.d/70-torvane-vyn.rules", K::File},
        {"lib/systemd/user/default.target.wants/tl_conn_service2.service", K::Link},
        {"lib/systemd/user/tl_conn_service2.service", K::File},
        {"lib/systemd/user/default.target.wants/tluddrv-mtp.service", K::Link},
        {"lib/systemd/user/tluddrv-mtp.service", K::File},
        {"lib/systemd/system/tluddrv.service", K::File},
        {"lib/systemd/system/sysinit.target.wants/tv-reserve-ports.service", K::Link},
        {"lib/systemd/system/tv-reserve-ports.service", K::File},
        {kData + "/applications/torvane-vyn.desktop", K::File},
        {kData + "/applications/loomwire-uninstall.desktop", K::File},
        {"share/polkit-1/actions/com.torvane.vyn.install-udev-rule.policy", K::File},
        {"share/polkit-1/actions/com.torvane.vyn.uninstall.policy", K::File},
        {kData + "/torvane-vyn/torvane-vyn-autostart.desktop", K::File},
    };
    for (const char* page : {"man1/torvane-vyn.1.gz", "man1/tlmtp.1.gz", "man1/loomwire-uninstall.1.gz",
                             "man8/tl_conn_service2.8.gz", "man8/tluddrv.8.gz"}) {
        e.push_back({kData + "/man/" + page, K::File});
    }
    for (const char* package : kPackages) {
        for (const char* doc : {"/copyright", "/changelog.gz"}) {
            e.push_back({kData + "/doc/" + package + doc, K::File});
        }
    }
    // The one package with lintian overrides (each with its reason).
    e.push_back({kData + "/lintian/overrides/libtl-conn-lib2-2", K::File});
    for (const char* size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
        e.push_back({kData + "/icons/hicolor/" + size + "/apps/torvane-vyn.png", K::File});
    }
    // Written outside the prefix: by the application's udev helper, by a registration made by
    // hand, and by the composite driver.
    e.push_back({"/etc/udev/rules.d/70-torvane-vyn.rules", K::File});
    e.push_back({"/etc/systemd/user/default.target.wants/tl_conn_service2.service", K::Link});
    e.push_back({"/var/lib/torvane-vyn/host-uuid", K::File});
    // The uninstaller goes last: it is what is running.
    e.push_back({kBin + "/loomwire-uninstall", K::File});
    e.push_back({"lib/torvane-vyn/loomwire-uninstall-helper", K::File});
    return e;
}

}  // namespace

const std::vector<InstalledEntry>& installedEntries() {
    static const std::vector<InstalledEntry> entries = makeEntries();
    return entries;
}

const std::vector<std::string>& installedFolders() {
    static const std::vector<std::string> folders = {
        "lib/torvane-vyn",
        kInclude + "/tl_conn_lib2/conn",
        kInclude + "/tl_conn_lib2",
        kData + "/torvane-vyn",
        "/var/lib/torvane-vyn",
        kData + "/doc/torvane-vyn",
        kData + "/doc/libtl-conn-lib2-2",
        kData + "/doc/libtl-conn-lib2-dev",
    };
    return folders;
}

}  // namespace uninstall
