// Preloaded into the tests of the tsan build (cmake/TvHelpers.cmake). Qt starts a child process
// with clone(CLONE_VM | CLONE_VFORK): the child runs on the parent's memory, out of
// ThreadSanitizer's sight, and afterwards TSan no longer sees the lock operations of the thread
// that started it, so every later hand-off under a lock on that thread reads as a race. This
// turns that one kind of clone into a fork, which TSan follows; everything else goes to the C
// library's clone unchanged. Built without TSan so that it can be preloaded into any child.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

typedef int (*CloneFn)(int (*)(void*), void*, int, void*, ...);

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list ap;
    va_start(ap, arg);
    pid_t* parentTid = va_arg(ap, pid_t*);
    void* tls = va_arg(ap, void*);
    pid_t* childTid = va_arg(ap, pid_t*);
    va_end(ap);

    const int vforkLike = CLONE_VM | CLONE_VFORK;
    if ((flags & vforkLike) == vforkLike && (flags & CLONE_THREAD) == 0 && (flags & 0xff) == SIGCHLD) {
        int pidfd = -1;
        pid_t pid = fork();
        if (pid == 0) {
            _exit(fn(arg));
        }
        if (pid > 0 && (flags & CLONE_PIDFD) != 0) {
            // The caller waits on the child through the descriptor clone would have returned.
            pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
            if (pidfd < 0) {
                kill(pid, SIGKILL);
                return -1;
            }
            *(int*)parentTid = pidfd;
        }
        return pid;
    }
    static CloneFn next;
    if (next == NULL) {
        next = (CloneFn)dlsym(RTLD_NEXT, "clone");
    }
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
