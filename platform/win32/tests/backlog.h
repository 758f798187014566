// A receiver's queue of new peers filled, and a look at what system call a
// thread waits in: for tests of what waits for room at a receiver.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/desktop.h"

namespace bx::testing {

// Connections that fill the queue of new peers of the receiver at `path`,
// which takes none now (held): each made without waiting, until one more
// would have to wait. Empty when the socket refuses otherwise.
inline std::vector<int> FillBacklog(const std::string& path) {
    std::vector<int> fds;
    for (int i = 0; i < 4096; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        if (bx::desktop::ConnectSocket(fd, path) != 0) {
            const int err = errno;
            ::close(fd);
            if (err != EAGAIN) {
                for (int f : fds) ::close(f);
                fds.clear();
            }
            break;
        }
        fds.push_back(fd);
    }
    return fds;
}

// Whether thread `tid` of process `pid` is in the system call `nr`; waits up
// to `ms` for it.
inline bool InSystemCall(pid_t pid, pid_t tid, long nr, int ms = 20000) {
    const std::string file = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall";
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        if (FILE* f = std::fopen(file.c_str(), "r")) {
            long now = -1;
            const int got = std::fscanf(f, "%ld", &now);
            std::fclose(f);
            if (got == 1 && now == nr) return true;
        }
        ::usleep(2000);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

}  // namespace bx::testing
