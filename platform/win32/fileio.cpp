/*
 * Repeats read and write until the descriptor is at its end or the data is used up, retrying calls
 * that a signal interrupted.
 */
#include "platform/win32/fileio.h"

#include <unistd.h>

#include <cerrno>

namespace bx {

bool ReadAll(int fd, std::string& out) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // Bytes appended before a later read fails stay in `out`.
        out.append(buf, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view data) {
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // Without this, a write that takes nothing would repeat forever.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace bx
