// How the privileged helpers run a system tool: a fixed path, arguments as given (no shell), and
// an environment of a fixed PATH only, so nothing of the caller's environment reaches the tool.
// Header-only: the helpers are small programs that link nothing else of ours.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

// The tool's exit status, or -1 when it could not be started or ended by a signal.
inline int runFixedTool(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        char* env[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
        execve(args[0], args.data(), env);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
