#include "drivers/composite/HostIdentifier.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace composite {

namespace {

constexpr char kFileName[] = "host-uuid";

// A file descriptor closed on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string lastError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

HostIdentifierStore::HostIdentifierStore(std::string folder) : folder_(std::move(folder)) {}

std::string HostIdentifierStore::defaultFolder() {
    const char* simbus = std::getenv("TV_USB_SIMBUS");
    const char* dir = std::getenv("TV_HOST_ID_DIR");
    if (simbus && *simbus && dir && *dir) {
        return dir;
    }
    return "/var/lib/torvane-vyn";
}

bool HostIdentifierStore::isWellFormed(std::string_view t) {
    if (t.size() != kHostIdentifierLength || t.front() != '{' || t.back() != '}') {
        return false;
    }
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        const size_t at = i - 1;  // position inside the 36-character UUID
        const bool hyphen = at == 8 || at == 13 || at == 18 || at == 23;
        if (hyphen ? t[i] != '-' : !isHex(t[i])) {
            return false;
        }
    }
    return true;
}

std::string HostIdentifierStore::generate() {
    // The kernel's random UUID; our own version 4 UUID where /proc is not there.
    char text[40] = {};
    if (FILE* f = std::fopen("/proc/sys/kernel/random/uuid", "re")) {
        const size_t n = std::fread(text, 1, 36, f);
        std::fclose(f);
        const std::string candidate = "{" + std::string(text, n) + "}";
        if (isWellFormed(candidate)) {
            return candidate;
        }
    }
    std::random_device random;
    uint8_t b[16];
    for (uint8_t& x : b) {
        x = uint8_t(random());
    }
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return "{" + std::string(text) + "}";
}

std::optional<std::string> HostIdentifierStore::load() const {
    Fd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        return std::nullopt;
    }
    Fd file(::openat(dir.get(), kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    // One byte more than a value, so that a longer file is seen as malformed.
    char buffer[kHostIdentifierLength + 1];
    size_t have = 0;
    while (have < sizeof buffer) {
        const ssize_t n = ::read(file.get(), buffer + have, sizeof buffer - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        have += size_t(n);
    }
    std::string text(buffer, have);
    if (!isWellFormed(text)) {
        return std::nullopt;
    }
    return text;
}

bool HostIdentifierStore::store(const std::string& identifier, std::string* error) const {
    auto fail = [&](const char* what) {
        if (error) {
            *error = lastError(what);
        }
        return false;
    };
    if (!isWellFormed(identifier)) {
        errno = EINVAL;
        return fail("identifier");
    }
    if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) {
        return fail("mkdir");
    }
    Fd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        return fail("open folder");
    }
    // mkstemp works on a path: the temporary name is made here, inside the folder we hold.
    char temp[] = "host-uuid.XXXXXX";
    int created = -1;
    for (int attempt = 0; attempt < 16 && created < 0; ++attempt) {
        std::random_device random;
        for (size_t i = sizeof "host-uuid." - 1; i + 1 < sizeof temp; ++i) {
            temp[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
        }
        created = ::openat(dir.get(), temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (created < 0 && errno != EEXIST) {
            return fail("create");
        }
    }
    Fd file(created);
    if (!file) {
        return fail("create");
    }
    bool ok = ::fchmod(file.get(), 0644) == 0;
    size_t written = 0;
    while (ok && written < identifier.size()) {
        const ssize_t n = ::write(file.get(), identifier.data() + written, identifier.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        written += ok ? size_t(n) : 0;
    }
    ok = ok && ::fsync(file.get()) == 0;
    ok = ok && ::renameat(dir.get(), temp, dir.get(), kFileName) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlinkat(dir.get(), temp, 0);
        errno = saved;
        return fail("write");
    }
    ::fsync(dir.get());
    return true;
}

}  // namespace composite
