// File-system answers that this machine's disks never give, played inside the test program: the
// no-replace rename refused as NFS and FUSE mounts refuse it (EINVAL), and a sync that fails as a
// full or vanished server makes it fail. The program's own definitions of `renameat2` and `fsync`
// stand in front of the C library's for every call in it; with nothing set they pass each call
// on to the kernel unchanged.
#pragma once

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

}  // namespace fsfaults
