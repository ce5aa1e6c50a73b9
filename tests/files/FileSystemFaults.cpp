// The stand-ins of FileSystemFaults.h.
#include "FileSystemFaults.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath,
                         unsigned int flags) __THROW {
    if (flags != 0 && fsfaults::refuseRenameFlags) {
        errno = EINVAL;
        return -1;
    }
    return int(::syscall(SYS_renameat2, oldDir, oldPath, newDir, newPath, flags));
}

extern "C" int fsync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        const int fault =
            S_ISDIR(st.st_mode) ? fsfaults::folderSyncErrno.load() : fsfaults::fileSyncErrno.load();
        if (fault != 0) {
            errno = fault;
            return -1;
        }
    }
    return int(::syscall(SYS_fsync, fd));
}
