// tlmtp: the phone's files through the MTP driver that tluddrv runs. Lists storages and
// objects, fetches and sends a file, deletes an object, and prints the phone's events.
#include <dirent.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/client/MtpClient.h"

namespace {

int usage(FILE* to) {
    std::fprintf(
        to,
        "usage: tlmtp [-s SOCKET] COMMAND\n"
        "  ls [FOLDER]          the objects at the top of every storage, or in FOLDER (a handle)\n"
        "  get HANDLE FILE      copy an object of the phone into FILE\n"
        "  put FILE [FOLDER]    send FILE to the phone (to the top of the first storage, or FOLDER)\n"
        "  rm HANDLE            delete an object of the phone\n"
        "  events [COUNT]       print the phone's events (COUNT of them, or until interrupted)\n"
        "  log-level LEVEL      the driver's log level (99 silent, 1 to 7; only root raises it)\n"
        "  log-type TYPE        the driver's log destination (2 the USB debug channel, else the system log)\n"
        "The socket is the one phone's in $XDG_RUNTIME_DIR/tluddrv unless -s names it.\n");
    return 2;
}

// The only phone's socket in tluddrv's folder.
std::string findSocket() {
    const std::string folder = kit::userClientSocketFolder();
    std::vector<std::string> found;
    if (DIR* d = folder.empty() ? nullptr : opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("mtp-", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".sock") {
                found.push_back(folder + "/" + name);
            }
        }
        closedir(d);
    }
    if (found.size() != 1) {
        std::fprintf(stderr, "tlmtp: %s phone served by tluddrv in %s; name its socket with -s\n",
                     found.empty() ? "no" : "more than one",
                     folder.empty() ? "(no runtime folder)" : folder.c_str());
        return {};
    }
    return found.front();
}

bool number(const char* text, uint32_t* out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (!*text || *end || v > 0xFFFFFFFFul) {
        return false;
    }
    *out = uint32_t(v);
    return true;
}

int failed(const char* what, kit::IOReturn st, const mtpclient::MtpClient& mtp) {
    std::fprintf(stderr, "tlmtp: %s failed (status 0x%08x, response 0x%04x)\n", what, st, mtp.lastResponse());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    std::string socket;
    if (arg + 1 < argc && std::strcmp(argv[arg], "-s") == 0) {
        socket = argv[arg + 1];
        arg += 2;
    }
    if (arg >= argc) {
        return usage(stderr);
    }
    const std::string command = argv[arg++];
    if (command == "--help" || command == "-h") {
        return usage(stdout) - 2;
    }
    if (socket.empty() && (socket = findSocket()).empty()) {
        return 1;
    }
    mtpclient::UserClientConnection connection;
    if (!connection.connect(socket)) {
        std::fprintf(stderr, "tlmtp: cannot connect to %s: %s\n", socket.c_str(), std::strerror(errno));
        return 1;
    }
    mtpclient::MtpClient mtp(connection);
    if (kit::IOReturn st = mtp.open(); st != kit::kIOReturnSuccess) {
        return failed("opening the driver", st, mtp);
    }

    if ((command == "log-level" || command == "log-type") && arg + 1 == argc) {
        uint32_t value = 0;
        if (!number(argv[arg], &value)) {
            return usage(stderr);
        }
        const char* key = command == "log-level" ? "PXLogLevel" : "PXLogType";
        const kit::IOReturn st = connection.setProperties({{key, int64_t(value)}});
        if (st == kit::kIOReturnNotPrivileged) {
            std::fprintf(stderr, "tlmtp: only root may raise the driver's log level\n");
            return 1;
        }
        if (st != kit::kIOReturnSuccess) {
            return failed("setting the driver's log", st, mtp);
        }
        std::printf("%s %u\n", key, unsigned(value));
        connection.close();
        return 0;
    }

    if (command == "events") {
        uint32_t count = 0;
        if (arg < argc && !number(argv[arg], &count)) {
            return usage(stderr);
        }
        if (kit::IOReturn st = connection.registerForEvents(); st != kit::kIOReturnSuccess) {
            return failed("listening for events", st, mtp);
        }
        std::printf("listening\n");
        std::fflush(stdout);
        for (uint32_t seen = 0; count == 0 || seen < count;) {
            auto e = connection.nextEvent(1000);
            if (!e) {
                if (!connection.connected()) {
                    return 1;
                }
                continue;
            }
            if (e->size() < 24) {
                continue;
            }
            auto u32 = [&](size_t at) {
                return uint32_t((*e)[at] | (*e)[at + 1] << 8 | (*e)[at + 2] << 16 |
                                uint32_t((*e)[at + 3]) << 24);
            };
            const unsigned code = unsigned((*e)[6] | (*e)[7] << 8);
            if (code == 0xFFFF) {
                std::printf("stopped\n");
                break;
            }
            std::printf("event 0x%04x %08x %08x %08x\n", code, u32(12), u32(16), u32(20));
            std::fflush(stdout);
            ++seen;
        }
        connection.close();
        return 0;
    }

    if (kit::IOReturn st = mtp.openSession(1); st != kit::kIOReturnSuccess) {
        return failed("opening a session", st, mtp);
    }
    int rc = 0;
    if (command == "ls") {
        uint32_t folder = 0;
        if (arg < argc && !number(argv[arg], &folder)) {
            return usage(stderr);
        }
        std::vector<uint32_t> storages;
        if (kit::IOReturn st = mtp.storageIDs(&storages); st != kit::kIOReturnSuccess) {
            return failed("listing the storages", st, mtp);
        }
        for (uint32_t storage : storages) {
            std::string description;
            uint64_t freeBytes = 0;
            (void)mtp.storageDescription(storage, &description, &freeBytes);
            if (folder == 0) {
                std::printf("storage %08x %s (%" PRIu64 " bytes free)\n", storage, description.c_str(),
                            freeBytes);
            }
            std::vector<mtpclient::ObjectEntry> entries;
            const uint32_t parent = folder ? folder : 0xFFFFFFFF;
            if (kit::IOReturn st = mtp.list(folder ? 0xFFFFFFFF : storage, parent, &entries);
                st != kit::kIOReturnSuccess) {
                rc = failed("listing the objects", st, mtp);
                break;
            }
            for (const auto& e : entries) {
                std::printf("%8u %12" PRIu64 " %s%s\n", e.handle, e.size, e.name.c_str(),
                            e.isFolder() ? "/" : "");
            }
            if (folder) {
                break;
            }
        }
    } else if (command == "get" && arg + 2 == argc) {
        uint32_t handle = 0;
        if (!number(argv[arg], &handle)) {
            return usage(stderr);
        }
        FILE* out = std::fopen(argv[arg + 1], "wb");
        if (!out) {
            std::fprintf(stderr, "tlmtp: cannot write %s: %s\n", argv[arg + 1], std::strerror(errno));
            return 1;
        }
        uint64_t total = 0;
        const kit::IOReturn st = mtp.getObject(handle, [&](const uint8_t* p, size_t n) {
            total += n;
            return std::fwrite(p, 1, n, out) == n;
        });
        const bool closed = std::fclose(out) == 0;
        if (st != kit::kIOReturnSuccess || !closed) {
            std::remove(argv[arg + 1]);
            rc = failed("getting the object", st, mtp);
        } else {
            std::printf("got %" PRIu64 " bytes into %s\n", total, argv[arg + 1]);
        }
    } else if (command == "put" && (arg + 1 == argc || arg + 2 == argc)) {
        uint32_t folder = 0;
        if (arg + 2 == argc && !number(argv[arg + 1], &folder)) {
            return usage(stderr);
        }
        FILE* in = std::fopen(argv[arg], "rb");
        if (!in) {
            std::fprintf(stderr, "tlmtp: cannot read %s: %s\n", argv[arg], std::strerror(errno));
            return 1;
        }
        std::fseek(in, 0, SEEK_END);
        const long size = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
        std::vector<uint32_t> storages;
        kit::IOReturn st = mtp.storageIDs(&storages);
        if (st == kit::kIOReturnSuccess && storages.empty()) {
            st = kit::kIOReturnNotFound;
        }
        uint32_t handle = 0;
        if (st == kit::kIOReturnSuccess) {
            std::string name = argv[arg];
            name = name.substr(name.find_last_of('/') + 1);
            st = mtp.sendObject(
                storages.front(), folder ? folder : 0xFFFFFFFF, name, uint64_t(size),
                [&](uint8_t* p, size_t n) { return std::fread(p, 1, n, in); }, &handle);
        }
        std::fclose(in);
        if (st != kit::kIOReturnSuccess) {
            rc = failed("sending the file", st, mtp);
        } else {
            std::printf("sent %ld bytes as %u\n", size, handle);
        }
    } else if (command == "rm" && arg + 1 == argc) {
        uint32_t handle = 0;
        if (!number(argv[arg], &handle)) {
            return usage(stderr);
        }
        if (kit::IOReturn st = mtp.deleteObject(handle); st != kit::kIOReturnSuccess) {
            rc = failed("deleting the object", st, mtp);
        } else {
            std::printf("deleted %u\n", handle);
        }
    } else {
        rc = usage(stderr);
    }
    mtp.closeSession();
    connection.close();
    return rc;
}
