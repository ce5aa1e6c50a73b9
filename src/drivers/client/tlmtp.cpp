// tlmtp: the phone's files through the MTP driver that tluddrv runs. Lists storages and
// objects, fetches and sends a file, deletes an object, and prints the phone's events.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/client/MtpClient.h"

namespace {

// The pieces of a fetch: six of the driver's pool buffers, which its receive ring holds whole
// with room left for the reads it keeps ahead. Fewer, larger pieces mean fewer calls and
// wake-ups on both sides of the socket, and file writes as large.
constexpr uint32_t kGetPieceSize = 6 * 81920;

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

// What the phone's answer means, for the operations tlmtp runs.
const char* responseSentence(uint16_t response) {
    switch (response) {
        case 0x2002:
            return "the phone reported a general error";
        case 0x2003:
            return "the phone has no session open";
        case 0x2005:
            return "the phone does not support this operation";
        case 0x2008:
            return "the phone has no such storage";
        case 0x2009:
            return "the phone has no such object";
        case 0x200C:
            return "the phone's storage is full";
        case 0x200D:
            return "the object is write-protected";
        case 0x200F:
            return "the phone denied access";
        case 0x2019:
            return "the phone is busy";
        case 0x201A:
            return "the phone has no such folder";
        case 0x201F:
            return "the phone cancelled the transfer";
        default:
            return "the phone refused it";
    }
}

// What a driver status means to the user of tlmtp.
const char* statusSentence(kit::IOReturn st, uint16_t response) {
    switch (st) {
        case kit::kIOReturnError:
            return responseSentence(response);
        case kit::kIOReturnNoDevice:
            return "the phone is gone";
        case kit::kIOReturnNotResponding:
            return "the driver did not answer (has tluddrv stopped?)";
        case kit::kIOReturnExclusiveAccess:
            return "another client holds the phone";
        case kit::kIOReturnTimeout:
            return "the phone stopped sending";
        case kit::kIOReturnUnderrun:
            return "the phone sent other than it announced";
        case kit::kIOReturnIOError:
            return "the phone did not answer";
        case kit::kIOUSBPipeStalled:
            return "the phone stalled the transfer";
        case kit::kIOReturnBadMessageID:
            return "the phone answered for another transaction";
        case kit::kIOReturnAborted:
            return "the transfer was cancelled";
        case mtpclient::kUnreadableName:
            return "the phone sent a name or description that could not be read";
        case kit::kIOReturnBadArgument:
            return "the driver refused the request";
        case 0xE3FF82BD:
            return "a cancellation is running";
        default:
            return "the driver reported an error";
    }
}

int failed(const char* what, kit::IOReturn st, const mtpclient::MtpClient& mtp) {
    if (mtp.lastResponse() != 0x2000 && mtp.lastResponse() != 0x2001) {
        std::fprintf(stderr, "tlmtp: %s failed: %s (status 0x%08x, response 0x%04x)\n", what,
                     statusSentence(st, mtp.lastResponse()), st, mtp.lastResponse());
    } else {
        std::fprintf(stderr, "tlmtp: %s failed: %s (status 0x%08x)\n", what, statusSentence(st, 0), st);
    }
    return 1;
}

// A name of the phone as printed: control characters (a terminal's escape sequences among them)
// as \xHH, and the C1 controls as \u0080..\u009f, so that a name never drives the terminal.
std::string shown(const std::string& name) {
    std::string out;
    char code[8];
    for (size_t at = 0; at < name.size(); ++at) {
        const auto c = static_cast<unsigned char>(name[at]);
        const auto next = at + 1 < name.size() ? static_cast<unsigned char>(name[at + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
            std::snprintf(code, sizeof code, "\\u00%02x", next);
            out += code;
            ++at;
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

// Copies the object into FILE.part, made here and nobody else's, and puts it in FILE's place
// only once it is whole: a failed fetch leaves FILE as it was.
int getInto(mtpclient::MtpClient& mtp, uint32_t handle, const std::string& target) {
    const std::string part = target + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "tlmtp: cannot write %s: %s\n", part.c_str(), std::strerror(errno));
        return 1;
    }
    FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        std::fprintf(stderr, "tlmtp: cannot write %s: %s\n", part.c_str(), std::strerror(errno));
        ::close(fd);
        ::unlink(part.c_str());
        return 1;
    }
    // Each piece goes to the file in one write, straight from the reply: a buffer in between
    // would only copy it once more.
    std::setvbuf(out, nullptr, _IONBF, 0);
    uint64_t total = 0;
    int writeError = 0;
    const kit::IOReturn st = mtp.getObject(
        handle,
        [&](const uint8_t* p, size_t n) {
            total += n;
            if (std::fwrite(p, 1, n, out) != n) {
                writeError = errno;
                return false;
            }
            return true;
        },
        kGetPieceSize);
    if (st == kit::kIOReturnSuccess && (std::fflush(out) != 0 || ::fsync(fileno(out)) != 0)) {
        writeError = errno;
    }
    if (std::fclose(out) != 0 && !writeError) {
        writeError = errno;
    }
    if (st == kit::kIOReturnSuccess && !writeError && std::rename(part.c_str(), target.c_str()) != 0) {
        writeError = errno;
    }
    if (writeError) {
        ::unlink(part.c_str());
        std::fprintf(stderr, "tlmtp: cannot write %s: %s\n", target.c_str(), std::strerror(writeError));
        return 1;
    }
    if (st != kit::kIOReturnSuccess) {
        ::unlink(part.c_str());
        return failed("getting the object", st, mtp);
    }
    std::printf("got %" PRIu64 " bytes into %s\n", total, target.c_str());
    return 0;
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
                std::printf("storage %08x %s (%" PRIu64 " bytes free)\n", storage, shown(description).c_str(),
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
                std::printf("%8u %12" PRIu64 " %s%s\n", e.handle, e.size, shown(e.name).c_str(),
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
        rc = getInto(mtp, handle, argv[arg + 1]);
    } else if (command == "put" && (arg + 1 == argc || arg + 2 == argc)) {
        uint32_t folder = 0;
        if (arg + 2 == argc && !number(argv[arg + 1], &folder)) {
            return usage(stderr);
        }
        std::string name = argv[arg];
        name = name.substr(name.find_last_of('/') + 1);
        if (const auto units = mtpclient::toUnits(name); !units) {
            std::fprintf(stderr, "tlmtp: the name %s is not UTF-8, which the phone's names are\n",
                         shown(name).c_str());
            return 1;
        } else if (units->size() / 2 > mtpclient::kMaxNameUnits) {
            std::fprintf(stderr,
                         "tlmtp: the name %s is too long for the phone: %zu UTF-16 units, at most %zu\n",
                         shown(name).c_str(), units->size() / 2 - 1, mtpclient::kMaxNameUnits - 1);
            return 1;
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
