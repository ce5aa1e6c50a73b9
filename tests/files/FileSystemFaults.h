// File-system answers that this machine's disks never give, played inside the test program: the
// no-replace rename refused as NFS and FUSE mounts refuse it (EINVAL), and a sync that fails as a
// full or vanished server makes it fail. The program's own definitions of `renameat2` and `fsync`
// stand in front of the C library's for every call in it; with nothing set they pass each call
// on to the kernel unchanged. A full disk is played by a file-size limit (`FullDiskAt`), which
// needs no stand-in.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <atomic>

namespace fsfaults {

// `renameat2` with any flag answers EINVAL.
inline std::atomic<bool> refuseRenameFlags{false};
// `fsync` of a regular file / of a folder answers this errno (0: passes).
inline std::atomic<int> fileSyncErrno{0};
inline std::atomic<int> folderSyncErrno{0};

// Restores every answer when it goes out of scope.
struct Reset {
    ~Reset() {
        refuseRenameFlags = false;
        fileSyncErrno = 0;
        folderSyncErrno = 0;
    }
};

// A file-size limit plays the full disk for as long as it lives: a write past `bytes` fails with
// EFBIG instead of a signal, in every thread of the program.
class FullDiskAt {
public:
    explicit FullDiskAt(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDiskAt() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    FullDiskAt(const FullDiskAt&) = delete;
    FullDiskAt& operator=(const FullDiskAt&) = delete;

private:
    struct rlimit old_ {};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace fsfaults
